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

#include "transforms/ntt/ntt_column_drivers.h"
#include "transforms/ntt/ntt_direct_forwarders.h"
#include "transforms/ntt/ntt_family_drivers.h"
#include "transforms/ntt/ntt_operation_paths.h"
#include "transforms/ntt/ntt_pass_drivers.h"
#include "transforms/ntt/ntt_schedule.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt32/ntt32_column_transform.h"
#include "transforms/ntt32/ntt32_conv_entries.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt32/ntt32_passes.h"
#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_stage_kernels.h"
#include "transforms/ntt32/ntt32_tables.h"
#include "transforms/ntt32/ntt32_twiddle_records.h"

namespace kvp {

struct TableRecord;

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

// The direct bodies are the row bodies, the runs the fused convolution
// entries over the slice's work area (the spare block unused; the pair's two
// scratches of 2^a f vectors fit the work area: a run of two operands goes
// whole only below ck'); the column groups are the recursive column
// transform's tops (first = block i0, stored = y, stride = di, column = the
// work area, row = the input stage's scratch, the output stage's inverse);
// a stepping record's jump is the step between groups; every other member
// forwards to the 32-bit NTT's own code.
struct Ntt32Family : NttFamilyBase<Ntt32Family, Ntt32Tables, Ntt32FamilyLayout, uint32_t, Ntt32TwiddleRow,
                                   Ntt32TwiddleRecord, Ntt32RunPlan, Ntt32EntrySteps>,
                     NttSteppedAdvanceOf<&Ntt32TwiddleRecord::stepping, ntt32_twist_jump>,
                     NttColumnGroupsOf<ntt32_recursive_fwd_top, ntt32_recursive_inv_top>,
                     NttGenericStagesOf<ntt32_module, Ntt32RunPlan, ntt32_stage_kernels>,
                     NttNoBottoms {
    // A stored row is one block of every prime (n e vectors of eight lanes);
    // the column limit is the levels whose every prime fits the work area.
    static NttFigures figures(const Layout& l) {
        return NttFigures{l.outer_levels, l.block_levels < 0 ? 0u : uint32_t(l.block_levels), l.body_levels, l.levels,
                          l.split_levels, l.compact_row_bytes, 8 * l.work_area_vectors, 8 * l.row_stride,
                          l.twiddle_rows, 8 * (l.work_area_vectors - l.row_units), l.kernel_levels, l.kernel_length};
    }

    // ---- twiddles and passes: s = 0 the offset form, s < 0 the same
    // column again, s > 0 columns 2^s apart; cyclic false, the odd records.
    // A stored row is a block of every prime, so strides count blocks. ----
    template <bool Inverse>
    static void fill(TwiddleTable& table, TwiddleState* rows, const Tables& tables, const Layout& layout, bool cyclic,
                     uint32_t I, uint32_t a, uint64_t e, int32_t s) {
        if (cyclic)
            (Inverse ? ntt32_twist_inv_step : ntt32_twist_fwd_step)(table, rows, tables, layout, I, a, e, s);
        else
            (Inverse ? ntt32_twist_inv_odd_step : ntt32_twist_fwd_odd_step)(table, rows, tables, layout, I, a, e, s);
    }
    template <bool Inverse>
    static void top_pass(const Tables& tables, const Layout& layout, uint32_t a, uint32_t* column, void* first,
                         uint64_t stride, const TwiddleTable& table) {
        const Ntt32PassSet& set = ntt32_passes();
        (Inverse ? set.pass_inv_top : set.pass_fwd_top)(tables, layout, a, column, as_work(first), stride, table);
    }
    // ---- the transform class's driver set ----
    // The plan of the row's shape over the built pair, which must be the one
    // the class sized its plan, regions and level split from. A shape with
    // no kernel class is not available yet; the odd transform of a row of
    // the pair's largest point levels stops (its twists would read level
    // constants above the built ones).
    static void prepare(const NttRun& run);
    // Refuses, not available yet, a split path that needs a pass the pass
    // set lacks.
    static void check_split(const Layout& layout, uint32_t operands);
    // Some kernel class is installed and the pass set is complete.
    static bool ready();
    // The pass set is complete.
    static bool runs_large();
};

// Instantiated once, with the driver set (ntt32_drivers.cpp).
KVP_NTT_SCHEDULE_OF(extern, Ntt32Family);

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
