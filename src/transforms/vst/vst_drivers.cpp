/*
 * Connects the generic transform driver interface to the functions reached through this
 * transform's table record. For each run, prepare must come first: it builds the layout and stores
 * it with the table pointer in the run's module plan, which the stage builders and the transform
 * methods then read. The whole-transform methods pass on the cyclic flag, the column, row and
 * twiddle sections, the parallelizer and the task count. Their _rows counterparts pass the run's
 * level count with only the column and row areas. The driver object itself holds no state.
 */
#include "transforms/vst/vst_drivers.h"

#include <new>

#include "core/assertion.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt/stages.h"
#include "transforms/vst/vst_layout.h"
#include "transforms/vst/vst_sections.h"
#include "transforms/vst/vst_stages.h"
#include "transforms/vst/vst_tables.h"

namespace kvp {

namespace {

// What prepare leaves in the run's module plan.
struct VstRunPlan {
    // Borrowed from the run's table block, so that block has to stay in place as long as the plan
    // is used.
    const VstTables* tables;
    VstLayout layout;
};
// The plan is built by placement new in a buffer of fixed size, so a field added to VstLayout that
// outgrows the buffer stops the build here instead of overwriting what follows it at run time.
static_assert(sizeof(VstRunPlan) <= ntt_module_plan_bytes);

// Valid only after prepare has built the plan in this run; the cast itself checks nothing.
const VstRunPlan& plan_of(const NttRun& run) { return *static_cast<const VstRunPlan*>(run.module_plan); }

class VstDrivers final : public NttDrivers {
public:
    // The level argument is ignored and the answer is null for every level, because the passes
    // here are reached through the table record and not through stage kernels.
    const StageKernels* kernels(int32_t) const override { return nullptr; }

    // The layout takes the class's level choice, so that the stages, the
    // carry section and the drivers agree on it; the built tables must hold
    // those levels.
    void prepare(const NttRun& run) const override {
        const ParamRecord& p = *run.params;
        const VstTables& tables = vst_table_record(run.table_block, p.p, p.m);
        VstRunPlan* plan = new (run.module_plan) VstRunPlan{&tables, VstLayout{}};
        const VstTableLimits limits = vst_table_limits(tables);
        // init has to precede complete, which reads the kernel length, block stride and column
        // levels set here. Levels of 0 in the run's plan select the defaults of the base and of
        // the table descriptor.
        plan->layout.init(limits, int32_t(run.plan->kernel_levels), int32_t(run.plan->body_levels),
                          int32_t(run.plan->outer_levels));
        VstParams params;
        // Only the ParamRecord part is copied from the run; anything VstParams adds keeps its
        // default.
        static_cast<ParamRecord&>(params) = p;
        plan->layout.complete(params, limits, run.tasks);
        // complete limits the task count to 2^(outer_levels - split_levels), so a run that asks
        // for more is rejected here. With 10 outer and 7 split levels, 16 requested tasks come
        // back as 8, and 8 != 16 stops the call. The comparison matters because the caller's
        // regions and the layout must agree on these three numbers.
        const VstLayout& l = plan->layout;
        if (l.outer_levels != run.levels || l.split_levels != run.split_levels || l.tasks != run.tasks)
            invalid_function_parameters();
    }

    // The stage is built in the caller's storage, which therefore has to outlive every use of the
    // returned pointer.
    InputStage* input_stage(InputStageStorage& storage, const NttRun& run, const uint32_t* words,
                            uint64_t length) const override {
        const VstRunPlan& plan = plan_of(run);
        return make_input_stage_vst(storage, *plan.tables, plan.layout, words, length);
    }

    OutputStageViews output_stage(OutputStageStorage& storage, const NttRun& run, uint32_t scale_index,
                                  uint32_t memory_k, void* carries, uint32_t carry_k, const OutputWindow& window,
                                  bool streaming) const override {
        const VstRunPlan& plan = plan_of(run);
        VstOutputStage* stage = make_output_stage_vst(storage, *plan.tables, plan.layout, scale_index, memory_k,
                                                      carries, carry_k, window, streaming);
        // Both views point to the one stage object in the caller's storage, so what is done
        // through one is seen through the other.
        return OutputStageViews{stage, stage};
    }

    void forward(const NttRun& run, InputStage& in, void* spectrum) const override {
        const VstRunPlan& p = plan_of(run);
        p.tables->forward(p.layout, run.cyclic, in, sections(run), spectrum, *run.parallelizer, run.tasks);
    }
    void forward_rows(const NttRun& run, InputStage& in, void* spectrum) const override {
        const VstRunPlan& p = plan_of(run);
        p.tables->forward_rows(p.layout, run.levels, in, column(run), row(run), spectrum);
    }
    // The spectrum is read-only here, so the pass is given a separate work area. The result is the
    // table function's own return value, handed through unchanged, as in the other methods that
    // return a number.
    uint64_t inverse_fsqr(const NttRun& run, OutputStage& out, void* work, const void* spectrum) const override {
        const VstRunPlan& p = plan_of(run);
        return p.tables->inverse_fsqr(p.layout, run.cyclic, out, sections(run), work, spectrum, *run.parallelizer,
                                      run.tasks);
    }
    uint64_t inverse_fsqr_rows(const NttRun& run, OutputStage& out, const void* spectrum) const override {
        const VstRunPlan& p = plan_of(run);
        return p.tables->inverse_fsqr_rows(p.layout, run.levels, out, column(run), row(run), spectrum);
    }
    uint64_t inverse_fmul(const NttRun& run, OutputStage& out, void* work, const void* spectrum) const override {
        const VstRunPlan& p = plan_of(run);
        return p.tables->inverse_fmul(p.layout, run.cyclic, out, sections(run), work, spectrum, *run.parallelizer,
                                      run.tasks);
    }
    uint64_t inverse_fmul_rows(const NttRun& run, OutputStage& out, void* work, const void* spectrum) const override {
        const VstRunPlan& p = plan_of(run);
        return p.tables->inverse_fmul_rows(p.layout, run.levels, out, column(run), row(run), work, spectrum);
    }
    // The interface names the output before the input, while the table functions take inputs
    // first; the methods below reorder them the same way.
    uint64_t sqr(const NttRun& run, OutputStage& out, void* spectrum, InputStage& in) const override {
        const VstRunPlan& p = plan_of(run);
        return p.tables->sqr(p.layout, run.cyclic, in, out, sections(run), spectrum, *run.parallelizer, run.tasks);
    }
    uint64_t sqr_rows(const NttRun& run, OutputStage& out, InputStage& in) const override {
        const VstRunPlan& p = plan_of(run);
        return p.tables->sqr_rows(p.layout, run.levels, in, out, column(run), row(run));
    }
    // Both work and spectrum are plain void pointers, so exchanging them in this call would
    // compile without a warning and put the kept spectrum in the work area. The same holds for mul
    // and mul_keep.
    uint64_t sqr_keep(const NttRun& run, OutputStage& out, void* work, InputStage& in, void* spectrum) const override {
        const VstRunPlan& p = plan_of(run);
        return p.tables->sqr_keep(p.layout, run.cyclic, in, out, sections(run), work, spectrum, *run.parallelizer,
                                  run.tasks);
    }
    uint64_t sqr_keep_rows(const NttRun& run, OutputStage& out, InputStage& in, void* spectrum) const override {
        const VstRunPlan& p = plan_of(run);
        return p.tables->sqr_keep_rows(p.layout, run.levels, in, out, column(run), row(run), spectrum);
    }
    uint64_t mul_spectrum(const NttRun& run, OutputStage& out, void* work, InputStage& in,
                          const void* spectrum) const override {
        const VstRunPlan& p = plan_of(run);
        return p.tables->mul_spectrum(p.layout, run.cyclic, in, out, sections(run), work, spectrum,
                                      *run.parallelizer, run.tasks);
    }
    uint64_t mul_spectrum_rows(const NttRun& run, OutputStage& out, InputStage& in,
                               const void* spectrum) const override {
        const VstRunPlan& p = plan_of(run);
        return p.tables->mul_spectrum_rows(p.layout, run.levels, in, out, column(run), row(run), spectrum);
    }
    uint64_t mul(const NttRun& run, OutputStage& out, void* work, InputStage& a, void* spectrum,
                 InputStage& b) const override {
        const VstRunPlan& p = plan_of(run);
        return p.tables->mul(p.layout, run.cyclic, a, b, out, sections(run), work, spectrum, *run.parallelizer,
                             run.tasks);
    }
    // No spectrum or work buffer is passed, so the column and row areas are the only memory this
    // method hands over besides the stages.
    uint64_t mul_rows(const NttRun& run, OutputStage& out, InputStage& a, InputStage& b) const override {
        const VstRunPlan& p = plan_of(run);
        return p.tables->mul_rows(p.layout, run.levels, a, b, out, column(run), row(run));
    }
    uint64_t mul_keep(const NttRun& run, OutputStage& out, void* work, InputStage& a, void* spectrum,
                      InputStage& b) const override {
        const VstRunPlan& p = plan_of(run);
        return p.tables->mul_keep(p.layout, run.cyclic, a, b, out, sections(run), work, spectrum, *run.parallelizer,
                                  run.tasks);
    }
    uint64_t mul_keep_rows(const NttRun& run, OutputStage& out, InputStage& a, void* spectrum,
                           InputStage& b) const override {
        const VstRunPlan& p = plan_of(run);
        return p.tables->mul_keep_rows(p.layout, run.levels, a, b, out, column(run), row(run), spectrum);
    }

private:
    // Regions 1, 2 and 3 of the class are the column, row and twiddle
    // sections, one slice per task each.
    static VstSections sections(const NttRun& run) {
        // The order column, row, twiddle follows the fields of VstSections. The pointers are the
        // starts of the regions, with no task offset added here.
        return VstSections{column(run), row(run), static_cast<RowTwiddleState*>(run.region3)};
    }
    static double* column(const NttRun& run) { return static_cast<double*>(run.region1); }
    static double* row(const NttRun& run) { return static_cast<double*>(run.region2); }
};

}  // namespace

// One shared object serves all runs. Its initialization is thread-safe as a function-local static,
// its methods are const, and callers must not delete it.
const NttDrivers* vst_ntt_drivers() {
    static const VstDrivers drivers;
    return &drivers;
}

}  // namespace kvp
