// The 32-bit NTT as a family of the shared schedule
// (transforms/ntt/ntt_schedule.h) and the driver set of its transform class:
// its tables Ntt32Tables, its plan with the class's level split, 32-bit
// lanes in the work area (column slice) and the block row (row slice),
// 288-byte twist entries as its twiddle states; the twist builders as
// fillers, the pass set's strided passes as top passes, the recursive
// column transform's tops as the column groups, the tables' fused
// convolution entries as the runs' entries (no bottoms) and the row bodies
// as the direct bodies. Its own stages run on its stage kernels. A split
// path that needs a pass the pass set lacks raises "32-bit NTT is not
// available yet." before it starts.
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_direct_forwarders.h"
#include "transforms/ntt/ntt_schedule.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_stage_kernels.h"
#include "transforms/ntt32/ntt32_tables.h"

namespace kvp {

class NttDrivers;
struct NttPlan;
struct NttRun;
struct ParamRecord;
struct TableRecord;
struct Ntt32TwiddleRow;
struct Ntt32TwiddleRecord;

// The plan and the class's split of its outer levels: L = levels, of which
// the column phases take split_levels. Ntt32Plan::outer_levels is ck', the
// levels of one strided pass, not L.
struct Ntt32FamilyLayout : Ntt32Plan {
    uint32_t levels = 0;
    uint32_t split_levels = 0;
};

// What prepare leaves in an operation's module plan, the stage layout the
// stage plan points at included.
struct Ntt32RunPlan {
    const Ntt32Tables* tables;
    Ntt32FamilyLayout layout;
    StagePlan stage_plan;
    Ntt32StageLayout stage_layout;
};

// The direct bodies are the row bodies.
struct Ntt32Family : NttDirectForwarders<Ntt32Tables, Ntt32FamilyLayout, uint32_t> {
    using Tables = Ntt32Tables;
    using Layout = Ntt32FamilyLayout;
    using Work = uint32_t;
    using TwiddleState = Ntt32TwiddleRow;
    using TwiddleTable = Ntt32TwiddleRecord;
    using RunPlan = Ntt32RunPlan;
    using Slice = NttSlice<Ntt32Family>;

    static uint32_t column_levels(const Layout& l) { return l.outer_levels; }
    static uint32_t direct_levels(const Layout& l) { return l.block_levels < 0 ? 0 : uint32_t(l.block_levels); }
    static uint32_t fused_levels(const Layout& l) { return l.body_levels; }
    static uint32_t outer_levels(const Layout& l) { return l.levels; }
    static uint32_t split_levels(const Layout& l) { return l.split_levels; }
    static uint64_t stored_row_bytes(const Layout& l) { return l.compact_row_bytes; }
    // Vectors are eight lanes; a slice's twiddle states are n << ck' entries.
    static uint64_t column_slice(const Layout& l) { return 8 * l.work_area_vectors; }
    static uint64_t row_slice(const Layout& l) { return 8 * l.row_stride; }
    static uint64_t twiddle_slice(const Layout& l) { return l.twiddle_rows; }
    static uint32_t* spare_block(const Layout& l, uint32_t* column) {
        return column + 8 * (l.work_area_vectors - l.row_units);
    }

    // ---- twiddles and passes ----
    // s = 0 the offset form, s < 0 the same column again, s > 0 columns 2^s
    // apart; cyclic false, the odd (negacyclic) records.
    template <bool Inverse>
    static void fill(TwiddleTable& table, TwiddleState* rows, const Tables& tables, const Layout& layout, bool cyclic,
                     uint32_t I, uint32_t a, uint64_t e, int32_t s);
    static void advance(const TwiddleTable& table, const Tables& tables);
    template <bool Inverse>
    static void top_pass(const Tables& tables, const Layout& layout, uint32_t a, uint32_t* column, void* first,
                         uint64_t stride, const TwiddleTable& table);
    static void input_group(const Tables& tables, const Layout& layout, bool cyclic, InputStage& input, uint64_t first,
                            uint32_t c, uint32_t* column, uint32_t* row, void* stored, uint64_t stride,
                            TwiddleTable& table);
    // The row is the output stage's scratch.
    static uint64_t output_group(const Tables& tables, const Layout& layout, bool cyclic, OutputStage& output,
                                 uint64_t first, uint32_t c, uint32_t* column, uint32_t* row, void* stored,
                                 uint64_t stride, TwiddleTable& table);

    // ---- runs: the fused convolution entries over the slice's work area;
    // no bottoms ----
    static void forward_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* s);
    static void inverse_fsqr_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* d,
                                   const void* s);
    static void inverse_fmul_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* x,
                                   const void* g);
    static void sqr_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* d);
    static void sqr_keep_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* d, void* k);
    // The entry needs no spare block beside its work area.
    static void mul_spectrum_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* d,
                                   const void* k);
    static void mul_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* x, void* y);
    static void mul_keep_entry(const Tables& t, const Layout& l, uint32_t a, const Slice& w, void* x, void* y);
    static bool forward_bottom(const Tables&, const Layout&, uint32_t, uint64_t, uint32_t*, void*) { return false; }
    static bool inverse_fsqr_bottom(const Tables&, const Layout&, uint32_t, uint64_t, uint32_t*, void*, const void*) {
        return false;
    }
    static bool inverse_fmul_bottom(const Tables&, const Layout&, uint32_t, uint64_t, uint32_t*, void*, const void*) {
        return false;
    }

    // ---- the transform class's driver set ----
    static const StageKernels* kernels(int32_t mode);
    // The plan of the row's shape over the built pair, which must be the one
    // the class sized its plan, regions and level split from. A shape with
    // no kernel class is not available yet; the odd transform of a row of
    // the pair's largest point levels stops (its twists would read level
    // constants above the built ones).
    static void prepare(const NttRun& run);
    static InputStage* input_stage(InputStageStorage& storage, const RunPlan& plan, const uint32_t* words,
                                   uint64_t length);
    static OutputStageViews output_stage(OutputStageStorage& storage, const RunPlan& plan, uint32_t scale_index,
                                         uint32_t memory_k, void* carries, uint32_t carry_k,
                                         const OutputWindow& window, bool streaming);
    // Refuses, not available yet, a split path that needs a pass the pass
    // set lacks.
    static void check_split(const Layout& layout, uint32_t operands);
    // Some kernel class is installed and the pass set is complete.
    static bool ready();
    // The pass set is complete.
    static bool runs_large();
};

// The split path needs a pass of the set: column groups of 4 or more
// levels, or runs that do not go to their entry whole (two operands: also
// runs of column_levels levels).
bool ntt32_split_needs_passes(const Ntt32FamilyLayout& layout, uint32_t operands);

const NttDrivers* ntt32_ntt_drivers();

// The shared plan formulas, except that a row without levels of its own
// takes its pair's default levels rather than the static record's. The
// module's tables are only ever built for a product table's capacity, and
// hold the defaults of every default row they serve, where the static
// record holds the largest levels of all the pair's rows.
void ntt32_transform_plan_setup(NttPlan& plan, const TableRecord& record, const ParamRecord& params);

}  // namespace kvp
