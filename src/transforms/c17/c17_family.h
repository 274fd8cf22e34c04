// Code 17 as a family of the shared schedule (transforms/ntt/ntt_schedule.h):
// its descriptor C17Tables and plan C17Plan, 64-bit lanes in the work area
// (column slice) and the stage row (row slice), running twiddle entries as
// its twiddle states under a C17TwiddleContext; the packed rows are its
// stored rows. The outer transform is the top pass, the stage-side outer
// layer the column groups, the in-cache block operations the runs' entries
// and their leaves of 2 and 3 levels the bottoms; the tables' one-task
// bodies are the direct bodies. The schedule's drivers are instantiated for
// it once (c17_schedule.cpp); NttFamilyDrivers<C17Family> is Code 17's
// driver set at every size and task count.
#pragma once

#include <cstdint>

#include "transforms/c17/c17_module.h"
#include "transforms/c17/c17_outer_load.h"
#include "transforms/c17/c17_stage_kernels.h"
#include "transforms/c17/fused/c17_fused.h"
#include "transforms/c17/layers/c17_outer.h"
#include "transforms/c17/layers/c17_twiddle_contexts.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/ntt/ntt_direct_forwarders.h"
#include "transforms/ntt/ntt_family_drivers.h"
#include "transforms/ntt/ntt_operation_paths.h"
#include "transforms/ntt/ntt_schedule.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt/stages.h"

namespace kvp {

// What prepare leaves in an operation's module plan.
using C17RunPlan = NttStagedRunPlan<C17Tables, C17Plan>;

// The runs' entries are the in-cache block operations; their temp point is
// the slice's row: the stage row on one task, the column slice's spare block
// in the parallel forms.
struct C17Family : NttFamilyBase<C17Family, C17Tables, C17Plan, int64_t, C17TwiddleEntry, C17TwiddleContext,
                                 C17RunPlan, C17EntrySteps>,
                   NttGenericStagesOf<c17_module, C17RunPlan, c17_stage_kernels> {
    // Vectors are four lanes: the work area of 2^outer_log + 1 working
    // rows, one working row of stage scratch, a context's entries; the spare
    // block is the work area's last point slot, past every block an entry of
    // at most outer_log levels works in.
    static NttFigures figures(const C17Plan& l) {
        return NttFigures{l.outer_log, l.single_log, l.fused_log, l.rows_log, l.top_split, l.packed_row_bytes,
                          4 * l.scratch_vecs, 4 * l.row_stride2, l.context_entries,
                          4 * (l.scratch_vecs - l.prime_stride), l.row_log, l.row_points};
    }

    // ---- twiddles and passes ----
    // s = 0 the plain context; s >= 1 or s = -1 the stepped one. cyclic
    // false, the twisted contexts of the column phases.
    template <bool Inverse>
    static void fill(C17TwiddleContext& table, C17TwiddleEntry* states, const C17Tables& tables,
                     const C17Plan& layout, bool cyclic, uint32_t I, uint32_t a, uint64_t e, int32_t s) {
        if (s == 0) {
            C17TwiddleBuilder* build = cyclic ? (Inverse ? c17_twiddles_inv : c17_twiddles_fwd)
                                              : (Inverse ? c17_twiddles_inv_twisted : c17_twiddles_fwd_twisted);
            build(table, states, tables, layout, int32_t(I), int32_t(a), e);
            return;
        }
        C17SteppedTwiddleBuilder* build =
            cyclic ? (Inverse ? c17_twiddles_inv_stepped : c17_twiddles_fwd_stepped)
                   : (Inverse ? c17_twiddles_inv_twisted_stepped : c17_twiddles_fwd_twisted_stepped);
        build(table, states, tables, layout, int32_t(I), int32_t(a), e, s);
    }
    static void advance(const C17TwiddleContext& table, const C17Tables& tables) {
        c17_advance_context(table, tables);
    }

    template <bool Inverse>
    static void top_pass(const C17Tables& tables, const C17Plan& layout, uint32_t a, int64_t* column, void* first,
                         uint64_t stride, const C17TwiddleContext& table) {
        (Inverse ? C17Outer::inverse : C17Outer::forward)(&tables, &layout, a, column, as_work(first),
                                                          stride, &table);
    }
    static void input_group(const C17Tables& tables, const C17Plan& layout, bool cyclic, InputStage& input,
                            uint64_t first, uint32_t c, int64_t* column, int64_t* row, void* stored, uint64_t stride,
                            C17TwiddleContext& table) {
        C17Outer::forward_load(&tables, &layout, cyclic ? 1 : 0, input, first, c, column, row,
                               as_work(stored), stride, table);
    }
    static uint64_t output_group(const C17Tables& tables, const C17Plan& layout, bool cyclic, OutputStage& output,
                                 uint64_t first, uint32_t c, int64_t* column, int64_t* row, void* stored,
                                 uint64_t stride, C17TwiddleContext& table) {
        return C17Outer::inverse_store(&tables, &layout, cyclic ? 1 : 0, output, first, c, column, row,
                                       as_work(stored), stride, table);
    }

    // ---- runs: the in-cache block operations' leaves as the bottoms ----
    static bool forward_bottom(const C17Tables& t, const C17Plan& l, uint32_t a, uint64_t n, int64_t* w, void* s) {
        return C17Fused::forward_leaf(&t, &l, int32_t(a), n, w, as_work(s));
    }
    static bool inverse_fsqr_bottom(const C17Tables& t, const C17Plan& l, uint32_t a, uint64_t n, int64_t* w,
                                    void* d, const void* s) {
        return C17Fused::square_inverse_leaf(&t, &l, int32_t(a), n, w, as_work(d), as_work(s));
    }
    static bool inverse_fmul_bottom(const C17Tables& t, const C17Plan& l, uint32_t a, uint64_t n, int64_t* w,
                                    void* a_area, const void* b) {
        return C17Fused::multiply_inverse_leaf(&t, &l, int32_t(a), n, w, as_work(a_area), as_work(b));
    }

    // The outer transform and the stage-side groups take two levels at
    // least: a split path whose column phases, run entries or top passes
    // would take fewer (split levels below 2, fused levels below 3, outer
    // levels below 4) is refused before it starts.
    static void check_split(const C17Plan& layout, uint32_t operands);

    // ---- the transform classes' driver sets ----
    // Some kernel is in the table and every kernel in it runs.
    static bool ready();
    static bool runs_large() { return true; }
    // The plan of the row and tasks over the descriptor of (mode, base) in
    // `block`, with its stage plan, as the in-memory and far transform
    // classes run it: a row without levels of its own takes the class's.
    static void lay_out(C17RunPlan& plan, const void* block, const ParamRecord& params, const NttPlan& levels,
                        uint64_t tasks);
    // The plan of the row over the built descriptor, which must be the one
    // the class sized its plan and regions from. A row without a running
    // kernel of its length is not available; the twisted transform of a row
    // at its set's top level is refused (its primes have no root of twice
    // that order).
    static void prepare(const NttRun& run);
    // The same refusals of a far operation on a laid-out plan.
    static void check_far(const C17RunPlan& plan, const ParamRecord& params, bool twisted);
};

KVP_NTT_SCHEDULE_OF(extern, C17Family);

}  // namespace kvp
