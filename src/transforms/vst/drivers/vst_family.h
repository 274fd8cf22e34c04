// The Vector Transform as a family of the shared schedule
// (transforms/ntt/ntt_schedule.h): its descriptor VstTables and layout
// VstLayout, doubles in the column and row slices, RowTwiddleState
// twiddles, the packed rows as its stored rows; its top passes, fused column
// groups, in-cache run and convolution entries, bottom steps and direct
// bodies. The schedule's drivers are instantiated for it once
// (vst_schedule.cpp); NttTopDrivers<VstFamily, Inverse>,
// NttColumnDrivers<VstFamily, Inverse> and NttOperationPaths<VstFamily> are
// the Vector Transform's top-pass drivers, column phases and operations at
// any size, NttRowDrivers<NttSqrRows<VstFamily>> and the like its row
// drivers.
#pragma once

#include <cstdint>

#include "core/assertion.h"
#include "transforms/ntt/ntt_direct_forwarders.h"
#include "transforms/ntt/ntt_family_drivers.h"
#include "transforms/ntt/ntt_operation_paths.h"
#include "transforms/ntt/ntt_schedule.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt/stages.h"
#include "transforms/vst/drivers/vst_stages.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/passes/vst_bottom_steps.h"
#include "transforms/vst/passes/vst_conv_entries.h"
#include "transforms/vst/passes/vst_fused_blocks.h"
#include "transforms/vst/passes/vst_row_twiddles.h"
#include "transforms/vst/passes/vst_run_entries.h"
#include "transforms/vst/passes/vst_top_passes.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {

// What the driver set leaves in an operation's module plan.
struct VstRunPlan {
    const VstTables* tables;
    VstLayout layout;
};

// The direct bodies are the tables' own, the fillers the stepping forms,
// the column groups the fused ones, the runs the shared entries (the spare
// block is the slice's row).
struct VstFamily : NttFamilyBase<VstFamily, VstTables, VstLayout, double, RowTwiddleState, RowTwiddleTable,
                                 VstRunPlan, VstEntrySteps>,
                   NttSteppedFillersOf<vst_fill_rows_stepping_fwd, vst_fill_rows_stepping_inv,
                                       vst_fill_rows_twisted_stepping_fwd, vst_fill_rows_twisted_stepping_inv>,
                   NttTopPassesOf<vst_pass_fwd_top, vst_pass_inv_top>,
                   NttColumnGroupsOf<vst_fused_dispatch_fwd, vst_fused_dispatch_inv> {
    // Vectors are four doubles.
    static NttFigures figures(const VstLayout& l) {
        return NttFigures{l.column_levels, l.direct_levels, l.fused_levels, l.outer_levels, l.split_levels,
                          l.packed_row_bytes, 4 * l.column_buffer, 4 * l.work_row_stride, l.twiddle_rows,
                          4 * (l.column_buffer - l.kernel_stride), l.kernel_levels, l.kernel_length};
    }

    // ---- twiddles ----
    static void advance(const RowTwiddleTable& table, const VstTables& tables) {
        RowTwiddleTable::advance(table, tables);
    }


    // ---- runs: the bottom steps ----
    static bool forward_bottom(const VstTables& t, const VstLayout& l, uint32_t a, uint64_t n, double* w, void* s) {
        return vst_bottom_fwd(t, l, a, n, w, s);
    }
    static bool inverse_fsqr_bottom(const VstTables& t, const VstLayout& l, uint32_t a, uint64_t n, double* w,
                                    void* d, const void* s) {
        return vst_bottom_sqr_inv(t, l, a, n, w, d, s);
    }
    static bool inverse_fmul_bottom(const VstTables& t, const VstLayout& l, uint32_t a, uint64_t n, double* w,
                                    void* a_area, const void* b) {
        return vst_bottom_mul_inv(t, l, a, n, w, a_area, b);
    }

    // ---- the transform class's driver set ----
    // The stages are the Vector Transform's own.
    static const StageKernels* kernels(int32_t) { return nullptr; }

    // The layout takes the class's level choice, so that the stages, the
    // carry section and the drivers agree on it; built tables must hold
    // those levels. The in-memory and far transform classes lay out alike.
    static void lay_out(VstRunPlan& plan, const void* block, const ParamRecord& p, const NttPlan& levels,
                        uint64_t tasks) {
        const VstTables& tables = vst_table_record(block, p.p, p.m);
        plan = VstRunPlan{&tables, VstLayout{}};
        const VstTableLimits limits = vst_table_limits(tables);
        plan.layout.init(limits, int32_t(levels.kernel_levels), int32_t(levels.body_levels),
                         int32_t(levels.outer_levels));
        plan.layout.complete(p, limits, tasks);
    }
    // A row at its primes' root order runs cyclic only.
    static void check_far(const VstRunPlan& plan, const ParamRecord& p, bool twisted) {
        vst_check_twist(*plan.tables, p.k, !twisted);
    }
    static void prepare(const NttRun& run) {
        const VstRunPlan& plan = ntt_lay_out_run<VstFamily>(run);
        check_far(plan, *run.params, !run.cyclic);
        if (!ntt_split_as_run<VstFamily>(plan.layout, plan.layout.tasks, run)) invalid_function_parameters();
    }

    static InputStage* input_stage(InputStageStorage& storage, const VstRunPlan& plan, const uint32_t* words,
                                   uint64_t length) {
        return make_input_stage_vst(storage, *plan.tables, plan.layout, words, length);
    }

    static OutputStageViews output_stage(OutputStageStorage& storage, const VstRunPlan& plan, uint32_t scale_index,
                                         uint32_t memory_k, void* carries, uint32_t carry_k,
                                         const OutputWindow& window, bool streaming) {
        VstOutputStage* stage = make_output_stage_vst(storage, *plan.tables, plan.layout, scale_index, memory_k,
                                                      carries, carry_k, window, streaming);
        return OutputStageViews{stage, stage};
    }
};

KVP_NTT_SCHEDULE_OF(extern, VstFamily);

}  // namespace kvp
