// The driver set through which a family's transform class runs, written
// once over the family (ntt_schedule.h): prepare builds the family's RunPlan
// (its tables and layout for this operation) in the run's module plan, the
// stages are the family's or, where it builds none, the generic ones on its
// kernels, and every operation runs the family's direct body or the
// operation paths of NttOperationPaths. Regions 1, 2 and 3 of the transform
// class are the column, row and twiddle sections, one slice per task each.
// Also the base, the run plan and the schedule's instances most families
// build on.
//
// A family registers one object of this class (ntt_family_drivers) as its
// module's drivers. A family that declares ready() or runs_large() answers
// those questions itself; otherwise the set's defaults hold. A family that
// lays its runs out (F::lay_out, alike for the in-memory and far classes)
// builds its plan in prepare through ntt_lay_out_run and checks its split
// with ntt_split_as_run, or through ntt_lay_out_planned_run, which checks
// the plan's fields as well.
#pragma once

#include <cstdint>
#include <new>

#include "core/assertion.h"
#include "core/raise.h"
#include "multiply/param_record.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/ntt_conv_entry.h"
#include "transforms/ntt/ntt_direct_forwarders.h"
#include "transforms/ntt/ntt_operation_paths.h"
#include "transforms/ntt/ntt_schedule.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt/stages.h"

namespace kvp {

// What a family writes alike over its own types: the six types and their
// casts, the figures' forwarders, its tables' members as the direct bodies
// and its entry steps' entries as the runs.
template <class Family, class Tables, class Layout, class Work, class TwiddleState, class TwiddleTable,
          class RunPlan, class EntrySteps>
struct NttFamilyBase : NttFamilyTypes<Tables, Layout, Work, TwiddleState, TwiddleTable, RunPlan>,
                       NttFigureForwarders<Layout, Work, Family>,
                       NttDirectForwarders<Tables, Layout, Work>,
                       NttEntryRuns<EntrySteps> {};

// A family's top passes where they are its functions Forward and Inverse on
// the schedule's arguments, the stored rows read as its lanes.
template <auto Forward, auto Inverse>
struct NttTopPassesOf {
    template <bool Inv, class T, class L, class W, class Table>
    static void top_pass(const T& t, const L& l, uint32_t a, W* column, void* first, uint64_t stride,
                         const Table& table) {
        (Inv ? Inverse : Forward)(t, l, a, column, static_cast<W*>(first), stride, table);
    }
};

// A family's column groups where they are its functions Input and Output on
// the schedule's arguments, the stored rows read as its lanes.
template <auto Input, auto Output>
struct NttColumnGroupsOf {
    template <class T, class L, class W, class Table>
    static void input_group(const T& t, const L& l, bool cyclic, InputStage& input, uint64_t first, uint32_t c,
                            W* column, W* row, void* stored, uint64_t stride, Table& table) {
        Input(t, l, cyclic, input, first, c, column, row, static_cast<W*>(stored), stride, table);
    }
    template <class T, class L, class W, class Table>
    static uint64_t output_group(const T& t, const L& l, bool cyclic, OutputStage& output, uint64_t first,
                                 uint32_t c, W* column, W* row, void* stored, uint64_t stride, Table& table) {
        return Output(t, l, cyclic, output, first, c, column, row, static_cast<W*>(stored), stride, table);
    }
};

// A family's twiddle fillers where they are its stepped forms, plain and
// twisted (those of the column phases of a negacyclic transform), each way.
template <auto Forward, auto Inverse, auto TwistedForward, auto TwistedInverse>
struct NttSteppedFillersOf {
    template <bool Inv, class Table, class State, class T, class L>
    static void fill(Table& table, State* rows, const T& tables, const L& layout, bool cyclic, uint32_t I, uint32_t a,
                     uint64_t e, int32_t s) {
        const auto filler = cyclic ? (Inv ? Inverse : Forward) : (Inv ? TwistedInverse : TwistedForward);
        filler(table, rows, tables, layout, I, a, e, s);
    }
};

// A family's step between groups where it is its function Step, taken only
// by tables whose flag Stepping is set: records built without a step have
// none to apply.
template <auto Stepping, auto Step>
struct NttSteppedAdvanceOf {
    template <class Table, class T>
    static void advance(const Table& table, const T& tables) {
        if (table.*Stepping) Step(table, tables);
    }
};

// A family's stages where they are its module's generic ones over the run
// plan's tables and stage plan, on its stage kernels Kernels of a mode.
template <const ModuleDescriptor& Module, class RunPlan, auto Kernels>
struct NttGenericStagesOf : NttModuleStages<Module, RunPlan> {
    static const StageKernels* kernels(int32_t mode) { return Kernels(mode); }
};

// The plan prepare leaves in the run where it is the tables, the layout and
// the stage plan of the module's generic stages.
template <class Tables, class Layout>
struct NttStagedRunPlan {
    const Tables* tables;
    Layout layout;
    StagePlan stage_plan;
};

// The schedule's drivers of family F: declared where its header names it
// (prefix `extern`), defined once in its own file (no prefix).
#define KVP_NTT_SCHEDULE_OF(prefix, F)                 \
    prefix template struct NttTopDrivers<F, false>;    \
    prefix template struct NttTopDrivers<F, true>;     \
    prefix template struct NttColumnDrivers<F, false>; \
    prefix template struct NttColumnDrivers<F, true>;  \
    prefix template struct NttOperationPaths<F>

// The in-cache and outer levels a run lays its row out with: the row's own
// (bk, ck), or for a row without levels of its own (ck = 0) those the class
// made its plan with, which the built tables may exceed.
struct NttRunLevels {
    uint32_t body;
    uint32_t outer;
};

inline NttRunLevels ntt_run_levels(const ParamRecord& row, const NttPlan& plan) {
    return row.ck != 0 ? NttRunLevels{uint32_t(row.bk), uint32_t(row.ck)}
                       : NttRunLevels{plan.body_levels, plan.outer_levels};
}

// A run with nothing to run on: "<name> is not available yet.", raised as
// the module's.
[[noreturn]] inline void ntt_not_available(const ModuleDescriptor& module) {
    throw_not_available(module.tag, module.name);
}

// F's plan of the run, laid out in the run's module plan.
template <class F>
const typename F::RunPlan& ntt_lay_out_run(const NttRun& run) {
    auto* plan = new (run.module_plan) typename F::RunPlan{};
    F::lay_out(*plan, run.table_block, *run.params, *run.plan, run.tasks);
    return *plan;
}

// Whether a layout on `tasks` tasks splits as the class sized its regions.
template <class F>
bool ntt_split_as_run(const typename F::Layout& layout, uint64_t tasks, const NttRun& run) {
    return F::outer_levels(layout) == run.levels && F::split_levels(layout) == run.split_levels && tasks == run.tasks;
}

// Whether a layout is the one the class sized its plan and regions from:
// its figures give the plan's kernel, outer and in-cache levels and stored
// rows, and a task's work area, work block and twiddle rows (a vector is
// 32 bytes of the family's elements).
template <class F>
bool ntt_layout_as_planned(const typename F::Layout& layout, const NttPlan& plan) {
    const NttFigures f = F::figures(layout);
    constexpr uint64_t lanes = 32 / sizeof(NttWork<F>);
    return f.kernel_levels == plan.kernel_levels && f.kernel_length == plan.kernel_length &&
           f.column_levels == plan.outer_levels && f.fused_levels == plan.body_levels &&
           f.stored_row_bytes == plan.block_bytes && f.column_slice == lanes * plan.work_rows &&
           f.column_slice - f.spare_offset == lanes * plan.row_units && f.twiddle_slice == plan.row_count;
}

// F's plan of the run as ntt_lay_out_run lays it out, which must be the one
// the class sized its plan, regions, level split and tasks from; any other
// stops the program as an invalid call.
template <class F>
const typename F::RunPlan& ntt_lay_out_planned_run(const NttRun& run) {
    const typename F::RunPlan& plan = ntt_lay_out_run<F>(run);
    if (!ntt_layout_as_planned<F>(plan.layout, *run.plan) || !ntt_split_as_run<F>(plan.layout, plan.layout.tasks, run))
        invalid_function_parameters();
    return plan;
}

template <class F>
class NttFamilyDrivers final : public NttDrivers {
public:
    using Plan = typename F::RunPlan;
    using Paths = NttOperationPaths<F>;
    static_assert(sizeof(Plan) <= ntt_module_plan_bytes);
    static_assert(alignof(Plan) <= 64);

    const StageKernels* kernels(int32_t mode) const override { return F::kernels(mode); }

    bool runs_large() const override {
        if constexpr (requires { F::runs_large(); })
            return F::runs_large();
        else
            return NttDrivers::runs_large();
    }
    bool ready() const override {
        if constexpr (requires { F::ready(); })
            return F::ready();
        else
            return NttDrivers::ready();
    }

    void prepare(const NttRun& run) const override { F::prepare(run); }

    InputStage* input_stage(InputStageStorage& storage, const NttRun& run, const uint32_t* words,
                            uint64_t length) const override {
        return F::input_stage(storage, plan_of(run), words, length);
    }

    OutputStageViews output_stage(OutputStageStorage& storage, const NttRun& run, uint32_t scale_index,
                                  uint32_t memory_k, void* carries, uint32_t carry_k, const OutputWindow& window,
                                  bool streaming) const override {
        return F::output_stage(storage, plan_of(run), scale_index, memory_k, carries, carry_k, window, streaming);
    }

    void forward(const NttRun& run, InputStage& in, void* spectrum) const override {
        const Plan& p = plan_of(run);
        Paths::forward(*p.tables, p.layout, run.cyclic, in, sections(run), spectrum, run.parallelizer, run.tasks);
    }
    void forward_rows(const NttRun& run, InputStage& in, void* spectrum) const override {
        const Plan& p = plan_of(run);
        F::forward_rows(*p.tables, p.layout, run.levels, in, column(run), row(run), spectrum);
    }
    uint64_t inverse_fsqr(const NttRun& run, OutputStage& out, void* work, const void* spectrum) const override {
        const Plan& p = plan_of(run);
        return Paths::inverse_fsqr(*p.tables, p.layout, run.cyclic, out, sections(run), work, spectrum,
                                   run.parallelizer, run.tasks);
    }
    uint64_t inverse_fsqr_rows(const NttRun& run, OutputStage& out, const void* spectrum) const override {
        const Plan& p = plan_of(run);
        return F::inverse_fsqr_rows(*p.tables, p.layout, run.levels, out, column(run), row(run), spectrum);
    }
    uint64_t inverse_fmul(const NttRun& run, OutputStage& out, void* work, const void* spectrum) const override {
        const Plan& p = plan_of(run);
        return Paths::inverse_fmul(*p.tables, p.layout, run.cyclic, out, sections(run), work, spectrum,
                                   run.parallelizer, run.tasks);
    }
    uint64_t inverse_fmul_rows(const NttRun& run, OutputStage& out, void* work, const void* spectrum) const override {
        const Plan& p = plan_of(run);
        return F::inverse_fmul_rows(*p.tables, p.layout, run.levels, out, column(run), row(run), work, spectrum);
    }
    uint64_t sqr(const NttRun& run, OutputStage& out, void* spectrum, InputStage& in) const override {
        const Plan& p = plan_of(run);
        return Paths::sqr(*p.tables, p.layout, run.cyclic, in, out, sections(run), spectrum, run.parallelizer,
                          run.tasks);
    }
    uint64_t sqr_rows(const NttRun& run, OutputStage& out, InputStage& in) const override {
        const Plan& p = plan_of(run);
        return F::sqr_rows(*p.tables, p.layout, run.levels, in, out, column(run), row(run));
    }
    uint64_t sqr_keep(const NttRun& run, OutputStage& out, void* work, InputStage& in, void* spectrum) const override {
        const Plan& p = plan_of(run);
        return Paths::sqr_keep(*p.tables, p.layout, run.cyclic, in, out, sections(run), work, spectrum,
                               run.parallelizer, run.tasks);
    }
    uint64_t sqr_keep_rows(const NttRun& run, OutputStage& out, InputStage& in, void* spectrum) const override {
        const Plan& p = plan_of(run);
        return F::sqr_keep_rows(*p.tables, p.layout, run.levels, in, out, column(run), row(run), spectrum);
    }
    uint64_t mul_spectrum(const NttRun& run, OutputStage& out, void* work, InputStage& in,
                          const void* spectrum) const override {
        const Plan& p = plan_of(run);
        return Paths::mul_spectrum(*p.tables, p.layout, run.cyclic, in, out, sections(run), work, spectrum,
                                   run.parallelizer, run.tasks);
    }
    uint64_t mul_spectrum_rows(const NttRun& run, OutputStage& out, InputStage& in,
                               const void* spectrum) const override {
        const Plan& p = plan_of(run);
        return F::mul_spectrum_rows(*p.tables, p.layout, run.levels, in, out, column(run), row(run), spectrum);
    }
    uint64_t mul(const NttRun& run, OutputStage& out, void* work, InputStage& a, void* spectrum,
                 InputStage& b) const override {
        const Plan& p = plan_of(run);
        return Paths::mul(*p.tables, p.layout, run.cyclic, a, b, out, sections(run), work, spectrum,
                          run.parallelizer, run.tasks);
    }
    uint64_t mul_rows(const NttRun& run, OutputStage& out, InputStage& a, InputStage& b) const override {
        const Plan& p = plan_of(run);
        return F::mul_rows(*p.tables, p.layout, run.levels, a, b, out, column(run), row(run));
    }
    uint64_t mul_keep(const NttRun& run, OutputStage& out, void* work, InputStage& a, void* spectrum,
                      InputStage& b) const override {
        const Plan& p = plan_of(run);
        return Paths::mul_keep(*p.tables, p.layout, run.cyclic, a, b, out, sections(run), work, spectrum,
                               run.parallelizer, run.tasks);
    }
    uint64_t mul_keep_rows(const NttRun& run, OutputStage& out, InputStage& a, void* spectrum,
                           InputStage& b) const override {
        const Plan& p = plan_of(run);
        return F::mul_keep_rows(*p.tables, p.layout, run.levels, a, b, out, column(run), row(run), spectrum);
    }

    static const Plan& plan_of(const NttRun& run) { return *static_cast<const Plan*>(run.module_plan); }
    static NttSections<F> sections(const NttRun& run) {
        return NttSections<F>{column(run), row(run), static_cast<NttTwiddleState<F>*>(run.region3)};
    }
    static NttWork<F>* column(const NttRun& run) { return static_cast<NttWork<F>*>(run.region1); }
    static NttWork<F>* row(const NttRun& run) { return static_cast<NttWork<F>*>(run.region2); }
};

// F's driver set, one object for the whole run.
template <class F>
const NttDrivers* ntt_family_drivers() {
    static const NttFamilyDrivers<F> drivers;
    return &drivers;
}

}  // namespace kvp
