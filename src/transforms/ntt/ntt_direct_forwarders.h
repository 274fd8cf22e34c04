// The direct bodies a family of the shared schedule (ntt_schedule.h) hands
// straight to its tables: a family whose Tables hold the eight row bodies,
// each taking the layout, the levels, its stages, the column buffer and the
// row scratch, then its stored areas, derives from NttDirectForwarders over
// its Tables, Layout and Work and writes none of them itself.
#pragma once

#include <cstdint>

#include "transforms/ntt/stages.h"

namespace kvp {

template <class Tables, class Layout, class Work>
struct NttDirectForwarders {
    static void forward_rows(const Tables& t, const Layout& l, uint32_t levels, InputStage& input, Work* column,
                             Work* row, void* spectrum) {
        t.forward_rows(l, levels, input, column, row, spectrum);
    }
    static uint64_t inverse_fsqr_rows(const Tables& t, const Layout& l, uint32_t levels, OutputStage& output,
                                      Work* column, Work* row, const void* spectrum) {
        return t.inverse_fsqr_rows(l, levels, output, column, row, spectrum);
    }
    static uint64_t inverse_fmul_rows(const Tables& t, const Layout& l, uint32_t levels, OutputStage& output,
                                      Work* column, Work* row, const void* spectrum_a, const void* spectrum_b) {
        return t.inverse_fmul_rows(l, levels, output, column, row, spectrum_a, spectrum_b);
    }
    static uint64_t sqr_rows(const Tables& t, const Layout& l, uint32_t levels, InputStage& input,
                             OutputStage& output, Work* column, Work* row) {
        return t.sqr_rows(l, levels, input, output, column, row);
    }
    static uint64_t sqr_keep_rows(const Tables& t, const Layout& l, uint32_t levels, InputStage& input,
                                  OutputStage& output, Work* column, Work* row, void* kept) {
        return t.sqr_keep_rows(l, levels, input, output, column, row, kept);
    }
    // The 64-bit NTT's tables call this body mul_stored_b_rows.
    static uint64_t mul_spectrum_rows(const Tables& t, const Layout& l, uint32_t levels, InputStage& input,
                                      OutputStage& output, Work* column, Work* row, const void* spectrum) {
        if constexpr (requires { t.mul_stored_b_rows(l, levels, input, output, column, row, spectrum); })
            return t.mul_stored_b_rows(l, levels, input, output, column, row, spectrum);
        else
            return t.mul_spectrum_rows(l, levels, input, output, column, row, spectrum);
    }
    static uint64_t mul_rows(const Tables& t, const Layout& l, uint32_t levels, InputStage& input_a,
                             InputStage& input_b, OutputStage& output, Work* column, Work* row) {
        return t.mul_rows(l, levels, input_a, input_b, output, column, row);
    }
    static uint64_t mul_keep_rows(const Tables& t, const Layout& l, uint32_t levels, InputStage& input_a,
                                  InputStage& input_b, OutputStage& output, Work* column, Work* row, void* kept_b) {
        return t.mul_keep_rows(l, levels, input_a, input_b, output, column, row, kept_b);
    }
};

}  // namespace kvp
