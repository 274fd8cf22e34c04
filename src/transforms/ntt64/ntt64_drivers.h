// The 64-bit NTT as a family of the shared schedule
// (transforms/ntt/ntt_schedule.h) and the driver set of its transform class:
// its descriptor Ntt64Tables, the layout of the parameters with the class's
// level split, 64-bit lanes in the data buffer (column slice) and the row
// scratch (row slice), 288-byte twiddle records as its twiddle states; the
// record builders as fillers, the top passes, the gather and scatter of one
// group as the column groups, the fused convolution entries as the row runs'
// entries (no bottoms) and the row bodies as the direct bodies. The generic
// stages run on its stage kernels. NttOperationPaths<Ntt64Family> is the
// 64-bit NTT's eight operations at any size and task count.
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_schedule.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/ntt64/ntt64_twiddle_rows.h"

namespace kvp {

// The layout of the parameters and the class's split of its outer levels:
// L = outer_levels, of which the column phases take split_levels.
struct Ntt64FamilyLayout : Ntt64Layout {
    uint32_t outer_levels = 0;
    uint32_t split_levels = 0;
};

// What prepare leaves in an operation's module plan.
struct Ntt64RunPlan {
    const Ntt64Tables* tables;
    Ntt64FamilyLayout layout;
    StagePlan stage_plan;
};

struct Ntt64Family {
    using Tables = Ntt64Tables;
    using Layout = Ntt64FamilyLayout;
    using Work = uint64_t;
    using TwiddleState = Ntt64TwiddleRow;
    using TwiddleTable = Ntt64TwiddleRowTable;
    using RunPlan = Ntt64RunPlan;
    using Slice = NttSlice<Ntt64Family>;

    static uint32_t column_levels(const Layout& l) { return l.buffer_levels; }
    static uint32_t direct_levels(const Layout& l) { return l.row_levels; }
    static uint32_t fused_levels(const Layout& l) { return l.incache_levels; }
    static uint32_t outer_levels(const Layout& l) { return l.outer_levels; }
    static uint32_t split_levels(const Layout& l) { return l.split_levels; }
    static uint64_t stored_row_bytes(const Layout& l) { return l.stored_row_bytes; }
    // Vectors are four lanes.
    static uint64_t column_slice(const Layout& l) { return 4 * l.buffer_vectors; }
    static uint64_t row_slice(const Layout& l) { return 4 * l.row_stride; }
    static uint64_t twiddle_slice(const Layout& l) { return l.twiddle_records; }
    static uint64_t* spare_block(const Layout& l, uint64_t* column) {
        return column + 4 * (l.buffer_vectors - l.block_stride);
    }

    // ---- twiddles and passes ----
    // s < 0 holds the records at their column; cyclic false, the twisted
    // records of the column phases.
    template <bool Inverse>
    static void fill(TwiddleTable& table, TwiddleState* rows, const Tables& tables, const Layout& layout, bool cyclic,
                     uint32_t I, uint32_t a, uint64_t e, int32_t s);
    static void advance(const TwiddleTable& table, const Tables& tables);
    template <bool Inverse>
    static void top_pass(const Tables& tables, const Layout& layout, uint32_t a, uint64_t* column, void* first,
                         uint64_t stride, const TwiddleTable& table);
    static void input_group(const Tables& tables, const Layout& layout, bool cyclic, InputStage& input, uint64_t first,
                            uint32_t c, uint64_t* column, uint64_t* row, void* stored, uint64_t stride,
                            TwiddleTable& table);
    static uint64_t output_group(const Tables& tables, const Layout& layout, bool cyclic, OutputStage& output,
                                 uint64_t first, uint32_t c, uint64_t* column, uint64_t* row, void* stored,
                                 uint64_t stride, TwiddleTable& table);

    // ---- runs: the fused convolution entries; no bottoms ----
    static void forward_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* s);
    static void inverse_fsqr_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* d,
                                   const void* s);
    static void inverse_fmul_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* a_area,
                                   const void* b);
    static void sqr_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* d);
    static void sqr_keep_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* d, void* k);
    // The spare block is the slice's row.
    static void mul_spectrum_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* d,
                                   const void* k);
    static void mul_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* a_area, void* b);
    static void mul_keep_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* a_area, void* b);
    static bool forward_bottom(const Tables&, const Layout&, uint32_t, uint64_t, uint64_t*, void*) { return false; }
    static bool inverse_fsqr_bottom(const Tables&, const Layout&, uint32_t, uint64_t, uint64_t*, void*,
                                    const void*) {
        return false;
    }
    static bool inverse_fmul_bottom(const Tables&, const Layout&, uint32_t, uint64_t, uint64_t*, void*,
                                    const void*) {
        return false;
    }

    // ---- direct bodies: the row bodies ----
    static void forward_rows(const Tables& t, const Layout& l, uint32_t levels, InputStage& input, uint64_t* column,
                             uint64_t* row, void* spectrum) {
        t.forward_rows(l, input, levels, column, row, spectrum);
    }
    static uint64_t inverse_fsqr_rows(const Tables& t, const Layout& l, uint32_t levels, OutputStage& output,
                                      uint64_t* column, uint64_t* row, const void* spectrum) {
        return t.inverse_fsqr_rows(l, output, levels, column, row, spectrum);
    }
    static uint64_t inverse_fmul_rows(const Tables& t, const Layout& l, uint32_t levels, OutputStage& output,
                                      uint64_t* column, uint64_t* row, const void* spectrum_a,
                                      const void* spectrum_b) {
        return t.inverse_fmul_rows(l, output, levels, column, row, spectrum_a, spectrum_b);
    }
    static uint64_t sqr_rows(const Tables& t, const Layout& l, uint32_t levels, InputStage& input,
                             OutputStage& output, uint64_t* column, uint64_t* row) {
        return t.sqr_rows(l, output, levels, column, row, input);
    }
    static uint64_t sqr_keep_rows(const Tables& t, const Layout& l, uint32_t levels, InputStage& input,
                                  OutputStage& output, uint64_t* column, uint64_t* row, void* kept) {
        return t.sqr_keep_rows(l, output, levels, column, row, input, kept);
    }
    static uint64_t mul_spectrum_rows(const Tables& t, const Layout& l, uint32_t levels, InputStage& input,
                                      OutputStage& output, uint64_t* column, uint64_t* row, const void* spectrum) {
        return t.mul_stored_b_rows(l, output, levels, column, row, input, spectrum);
    }
    static uint64_t mul_rows(const Tables& t, const Layout& l, uint32_t levels, InputStage& input_a,
                             InputStage& input_b, OutputStage& output, uint64_t* column, uint64_t* row) {
        return t.mul_rows(l, output, levels, column, row, input_a, input_b);
    }
    static uint64_t mul_keep_rows(const Tables& t, const Layout& l, uint32_t levels, InputStage& input_a,
                                  InputStage& input_b, OutputStage& output, uint64_t* column, uint64_t* row,
                                  void* kept_b) {
        return t.mul_keep_rows(l, output, levels, column, row, input_a, kept_b, input_b);
    }

    // ---- the transform class's driver set ----
    static const StageKernels* kernels(int32_t mode);
    // The layout of the parameters over the built descriptor must be the one
    // the class sized its plan and regions from.
    static void prepare(const NttRun& run);
    static InputStage* input_stage(InputStageStorage& storage, const RunPlan& plan, const uint32_t* words,
                                   uint64_t length);
    static OutputStageViews output_stage(OutputStageStorage& storage, const RunPlan& plan, uint32_t scale_index,
                                         uint32_t memory_k, void* carries, uint32_t carry_k,
                                         const OutputWindow& window, bool streaming);
};

const NttDrivers* ntt64_ntt_drivers();

}  // namespace kvp
