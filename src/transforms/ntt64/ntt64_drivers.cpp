#include "transforms/ntt64/ntt64_drivers.h"

#include <cstdint>
#include <new>

#include "core/assertion.h"
#include "multiply/param_record.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_stage_kernels.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/pending_algorithm.h"

namespace kvp {

namespace {

// What prepare leaves in an operation's module plan.
struct Ntt64RunPlan {
    const Ntt64Tables* tables;
    Ntt64Layout layout;
    StagePlan stage_plan;
};

static_assert(sizeof(Ntt64RunPlan) <= ntt_module_plan_bytes);

const Ntt64RunPlan& plan_of(const NttRun& run) { return *static_cast<const Ntt64RunPlan*>(run.module_plan); }
uint64_t* data_of(const NttRun& run) { return static_cast<uint64_t*>(run.region1); }
uint64_t* row_of(const NttRun& run) { return static_cast<uint64_t*>(run.region2); }

// What has no pass to run it yet: the class's own test of the direct path
// (all rows, twice as many for two operands, in one data buffer) decides.
void need_rows(const NttRun& run, bool two_operands) {
    if (!run.cyclic || ntt_operation_large(*run.plan, run.levels, two_operands))
        throw_not_available(ntt64_module.tag, ntt64_module.name);
}

class Ntt64Drivers final : public NttDrivers {
public:
    const StageKernels* kernels(int32_t mode) const override { return ntt64_stage_kernels(mode); }
    bool runs_large() const override { return false; }

    // The layout of the parameters over the built descriptor must be the one
    // the class sized its plan and regions from.
    void prepare(const NttRun& run) const override {
        const ParamRecord& p = *run.params;
        const Ntt64Tables& tables = ntt64_descriptor(run.table_block, p.p, p.m);
        auto* plan = new (run.module_plan) Ntt64RunPlan{&tables, Ntt64Layout{}, StagePlan{}};
        const Ntt64LayoutTables shape{tables.prime_count, tables.base, tables.table_levels.vector_levels,
                                      tables.table_levels.scalar_levels, tables.prime_count_log2,
                                      tables.prime_records != nullptr};
        Ntt64Layout& l = plan->layout;
        l.init(shape, p.pbk, p.bk, p.ck);
        const NttPlan& n = *run.plan;
        if (l.kernel_levels != n.kernel_levels || l.buffer_levels != n.outer_levels ||
            l.incache_levels != n.body_levels || l.kernel_length != n.kernel_length || l.block_stride != n.row_units ||
            l.stored_row_bytes != n.block_bytes || l.buffer_vectors != n.work_rows || l.twiddle_records != n.row_count)
            invalid_function_parameters();
        Ntt64WorkLayout work;
        work.setup(l, uint32_t(p.k), run.tasks);
        if (work.outer_levels != run.levels || work.gather_levels != run.split_levels || work.task_count != run.tasks)
            invalid_function_parameters();
        plan->stage_plan = ntt64_stage_plan(l, ntt64_stage_kernels(p.p));
    }

    InputStage* input_stage(InputStageStorage& storage, const NttRun& run, const uint32_t* words,
                            uint64_t length) const override {
        const Ntt64RunPlan& plan = plan_of(run);
        return make_input_stage(ntt64_module, storage, plan.tables, &plan.stage_plan, words, length);
    }
    OutputStageViews output_stage(OutputStageStorage& storage, const NttRun& run, uint32_t scale_index,
                                  uint32_t memory_k, void* carries, uint32_t carry_k, const OutputWindow& window,
                                  bool streaming) const override {
        const Ntt64RunPlan& plan = plan_of(run);
        return make_output_stage(ntt64_module, storage, plan.tables, &plan.stage_plan, scale_index, memory_k,
                                 carries, carry_k, window, streaming ? 1 : 0);
    }

    // ---- the row bodies ----
    void forward_rows(const NttRun& run, InputStage& in, void* spectrum) const override {
        const Ntt64RunPlan& p = plan_of(run);
        p.tables->forward_rows(p.layout, in, run.levels, data_of(run), row_of(run), spectrum);
    }
    uint64_t inverse_fsqr_rows(const NttRun& run, OutputStage& out, const void* spectrum) const override {
        const Ntt64RunPlan& p = plan_of(run);
        return p.tables->inverse_fsqr_rows(p.layout, out, run.levels, data_of(run), row_of(run), spectrum);
    }
    uint64_t inverse_fmul_rows(const NttRun& run, OutputStage& out, void* work,
                               const void* spectrum) const override {
        const Ntt64RunPlan& p = plan_of(run);
        return p.tables->inverse_fmul_rows(p.layout, out, run.levels, data_of(run), row_of(run), work, spectrum);
    }
    uint64_t sqr_rows(const NttRun& run, OutputStage& out, InputStage& in) const override {
        const Ntt64RunPlan& p = plan_of(run);
        return p.tables->sqr_rows(p.layout, out, run.levels, data_of(run), row_of(run), in);
    }
    uint64_t sqr_keep_rows(const NttRun& run, OutputStage& out, InputStage& in, void* spectrum) const override {
        const Ntt64RunPlan& p = plan_of(run);
        return p.tables->sqr_keep_rows(p.layout, out, run.levels, data_of(run), row_of(run), in, spectrum);
    }
    uint64_t mul_spectrum_rows(const NttRun& run, OutputStage& out, InputStage& in,
                               const void* spectrum) const override {
        const Ntt64RunPlan& p = plan_of(run);
        return p.tables->mul_stored_b_rows(p.layout, out, run.levels, data_of(run), row_of(run), in, spectrum);
    }
    uint64_t mul_rows(const NttRun& run, OutputStage& out, InputStage& a, InputStage& b) const override {
        const Ntt64RunPlan& p = plan_of(run);
        return p.tables->mul_rows(p.layout, out, run.levels, data_of(run), row_of(run), a, b);
    }
    uint64_t mul_keep_rows(const NttRun& run, OutputStage& out, InputStage& a, void* spectrum,
                           InputStage& b) const override {
        const Ntt64RunPlan& p = plan_of(run);
        return p.tables->mul_keep_rows(p.layout, out, run.levels, data_of(run), row_of(run), a, spectrum, b);
    }

    // ---- what the class hands to a driver: the row body on this thread ----
    void forward(const NttRun& run, InputStage& in, void* spectrum) const override {
        need_rows(run, false);
        forward_rows(run, in, spectrum);
    }
    uint64_t inverse_fsqr(const NttRun& run, OutputStage& out, void*, const void* spectrum) const override {
        need_rows(run, false);
        return inverse_fsqr_rows(run, out, spectrum);
    }
    uint64_t inverse_fmul(const NttRun& run, OutputStage& out, void* work, const void* spectrum) const override {
        need_rows(run, false);
        return inverse_fmul_rows(run, out, work, spectrum);
    }
    uint64_t sqr(const NttRun& run, OutputStage& out, void*, InputStage& in) const override {
        need_rows(run, false);
        return sqr_rows(run, out, in);
    }
    uint64_t sqr_keep(const NttRun& run, OutputStage& out, void*, InputStage& in, void* spectrum) const override {
        need_rows(run, false);
        return sqr_keep_rows(run, out, in, spectrum);
    }
    uint64_t mul_spectrum(const NttRun& run, OutputStage& out, void*, InputStage& in,
                          const void* spectrum) const override {
        need_rows(run, false);
        return mul_spectrum_rows(run, out, in, spectrum);
    }
    uint64_t mul(const NttRun& run, OutputStage& out, void*, InputStage& a, void*, InputStage& b) const override {
        need_rows(run, true);
        return mul_rows(run, out, a, b);
    }
    uint64_t mul_keep(const NttRun& run, OutputStage& out, void*, InputStage& a, void* spectrum,
                      InputStage& b) const override {
        need_rows(run, true);
        return mul_keep_rows(run, out, a, spectrum, b);
    }
};

}  // namespace

const NttDrivers* ntt64_ntt_drivers() {
    static const Ntt64Drivers drivers;
    return &drivers;
}

}  // namespace kvp
