// The direct bodies of a family of the shared schedule (ntt_schedule.h) as
// members of its tables, declared once here: a family's Tables derive from
// NttDirectTables over themselves, their layout and Work, and the family
// from NttDirectForwarders over the same, so that neither writes the eight
// again. The members are built from the shared bodies (ntt_direct_bodies.h)
// where a family names its traits.
#pragma once

#include <cstdint>

namespace kvp {

class InputStage;
class OutputStage;

// A transform of 2^levels blocks a prime done whole in the column buffer,
// work row i holding block i of every prime, the second operand of a
// product in the rows 2^levels on; the row scratch (at least one work row)
// is the stages' scratch and the kernels' spare block. Each takes the
// layout, the levels, its stages (input stages before the output stage), the
// column buffer and the row scratch, then its stored areas of 2^levels
// stored rows. A body with a result returns the OR of the output stage's
// check values. Fewer than 4 levels stop as an invalid call. Each ends with
// a store fence, so what it wrote may be read by any thread once it returns.
template <class Tables, class Layout, class Work>
struct NttDirectTables {
    void forward_rows(const Layout& layout, uint32_t levels, InputStage& input, Work* column, Work* row,
                      void* spectrum) const;
    uint64_t inverse_fsqr_rows(const Layout& layout, uint32_t levels, OutputStage& output, Work* column, Work* row,
                               const void* spectrum) const;
    uint64_t inverse_fmul_rows(const Layout& layout, uint32_t levels, OutputStage& output, Work* column, Work* row,
                               const void* spectrum_a, const void* spectrum_b) const;
    uint64_t sqr_rows(const Layout& layout, uint32_t levels, InputStage& input, OutputStage& output, Work* column,
                      Work* row) const;
    uint64_t sqr_keep_rows(const Layout& layout, uint32_t levels, InputStage& input, OutputStage& output,
                           Work* column, Work* row, void* kept) const;
    // Times the spectrum a keeping body left.
    uint64_t mul_spectrum_rows(const Layout& layout, uint32_t levels, InputStage& input, OutputStage& output,
                               Work* column, Work* row, const void* spectrum) const;
    // Only A's rows reach the output stage.
    uint64_t mul_rows(const Layout& layout, uint32_t levels, InputStage& input_a, InputStage& input_b,
                      OutputStage& output, Work* column, Work* row) const;
    // B's spectrum is kept in kept_b.
    uint64_t mul_keep_rows(const Layout& layout, uint32_t levels, InputStage& input_a, InputStage& input_b,
                           OutputStage& output, Work* column, Work* row, void* kept_b) const;
};

// A family's direct bodies, its tables' members. Layout may be a family
// layout derived from the one the tables take.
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
    static uint64_t mul_spectrum_rows(const Tables& t, const Layout& l, uint32_t levels, InputStage& input,
                                      OutputStage& output, Work* column, Work* row, const void* spectrum) {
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
