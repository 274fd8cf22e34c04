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
#include "transforms/ntt/ntt_family_drivers.h"
#include "transforms/ntt/ntt_operation_paths.h"
#include "transforms/ntt/ntt_schedule.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_conv_entries.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_pass_drivers.h"
#include "transforms/ntt64/ntt64_stage_kernels.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/ntt64/ntt64_top_passes.h"
#include "transforms/ntt64/ntt64_twiddle_records.h"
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
using Ntt64RunPlan = NttStagedRunPlan<Ntt64Tables, Ntt64FamilyLayout>;

// The direct bodies are the row bodies, the fillers the record builders'
// stepped forms (s < 0 holds the records at their column; cyclic false, the
// twisted records of the column phases), the top passes its own, the column
// groups the gather and scatter of one group, the runs the fused convolution
// entries (the spare block is the slice's row).
struct Ntt64Family : NttFamilyBase<Ntt64Family, Ntt64Tables, Ntt64FamilyLayout, uint64_t, Ntt64TwiddleRow,
                                   Ntt64TwiddleRowTable, Ntt64RunPlan, Ntt64EntrySteps>,
                     NttSteppedFillersOf<ntt64_twiddles_fwd_stepped, ntt64_twiddles_inv_stepped,
                                         ntt64_twiddles_fwd_twisted_stepped, ntt64_twiddles_inv_twisted_stepped>,
                     NttSteppedAdvanceOf<&Ntt64TwiddleRowTable::skip_enabled, ntt64_twiddles_advance>,
                     NttTopPassesOf<ntt64_pass_fwd_top, ntt64_pass_inv_top>,
                     NttColumnGroupsOf<ntt64_gather_rows, ntt64_scatter_rows>,
                     NttGenericStagesOf<ntt64_module, Ntt64RunPlan, ntt64_stage_kernels>,
                     NttNoBottoms {
    // Vectors are four lanes.
    static NttFigures figures(const Layout& l) {
        return NttFigures{l.buffer_levels, l.row_levels, l.incache_levels, l.outer_levels, l.split_levels,
                          l.stored_row_bytes, 4 * l.buffer_vectors, 4 * l.row_stride, l.twiddle_records,
                          4 * (l.buffer_vectors - l.block_stride), l.kernel_levels, l.kernel_length};
    }

    // ---- the transform classes' driver sets ----
    // The plan of the parameters and tasks over the descriptor of (mode,
    // base) in `block`, as the in-memory and far transform classes run it.
    static void lay_out(Ntt64RunPlan& plan, const void* block, const ParamRecord& params, const NttPlan& levels,
                        uint64_t tasks);
    // The layout of the parameters over the built descriptor must be the one
    // the class sized its plan and regions from.
    static void prepare(const NttRun& run);
};

// Instantiated once, with the driver set (ntt64_drivers.cpp).
KVP_NTT_SCHEDULE_OF(extern, Ntt64Family);

const NttDrivers* ntt64_ntt_drivers();

}  // namespace kvp
