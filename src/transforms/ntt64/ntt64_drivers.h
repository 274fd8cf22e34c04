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

#include "transforms/ntt/ntt_direct_forwarders.h"
#include "transforms/ntt/ntt_operation_paths.h"
#include "transforms/ntt/ntt_schedule.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/ntt64/ntt64_twiddle_rows.h"

namespace kvp {

// The layout of the parameters and the class's split of its outer levels:
// L = outer_levels, of which the column phases take split_levels, on
// `tasks` tasks.
struct Ntt64FamilyLayout : Ntt64Layout {
    uint32_t outer_levels = 0;
    uint32_t split_levels = 0;
    uint64_t tasks = 0;
};

// What prepare leaves in an operation's module plan.
struct Ntt64RunPlan {
    const Ntt64Tables* tables;
    Ntt64FamilyLayout layout;
    StagePlan stage_plan;
};

// The direct bodies are the row bodies.
struct Ntt64Family : NttFamilyTypes<Ntt64Tables, Ntt64FamilyLayout, uint64_t, Ntt64TwiddleRow, Ntt64TwiddleRowTable,
                                    Ntt64RunPlan>,
                     NttDirectForwarders<Ntt64Tables, Ntt64FamilyLayout, uint64_t>,
                     NttModuleStages<ntt64_module, Ntt64RunPlan> {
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

    // ---- the transform classes' driver sets ----
    static const StageKernels* kernels(int32_t mode);
    // The plan of the parameters and tasks over the descriptor of (mode,
    // base) in `block`, as the in-memory and far transform classes run it.
    static void lay_out(Ntt64RunPlan& plan, const void* block, const ParamRecord& params, const NttPlan& levels,
                        uint64_t tasks);
    // The layout of the parameters over the built descriptor must be the one
    // the class sized its plan and regions from.
    static void prepare(const NttRun& run);
};

// Instantiated once, with the driver set (ntt64_drivers.cpp).
extern template struct NttTopDrivers<Ntt64Family, false>;
extern template struct NttTopDrivers<Ntt64Family, true>;
extern template struct NttColumnDrivers<Ntt64Family, false>;
extern template struct NttColumnDrivers<Ntt64Family, true>;
extern template struct NttOperationPaths<Ntt64Family>;

const NttDrivers* ntt64_ntt_drivers();

}  // namespace kvp
