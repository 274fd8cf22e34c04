#include "transforms/c17/c17_drivers.h"

#include <cstdint>
#include <new>

#include "core/assertion.h"
#include "multiply/param_record.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/c17_stage_kernels.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt/stages.h"
#include "transforms/pending_algorithm.h"

namespace kvp {

static_assert(sizeof(C17RunPlan) <= ntt_module_plan_bytes);
static_assert(alignof(C17RunPlan) <= 64);

namespace {

[[noreturn]] void c17_not_available() { throw_not_available(c17_module.tag, c17_module.name); }

int64_t* c17_work_rows(const NttRun& run) { return static_cast<int64_t*>(run.region1); }
int64_t* c17_stage_row(const NttRun& run) { return static_cast<int64_t*>(run.region2); }

// The class sized its regions and chose body or driver from its own plan:
// the one built here must be the same, field by field, and its spectrum
// block must hold a packed row.
bool c17_plan_matches(const C17Plan& c, uint32_t primes, const NttPlan& n, const NttRun& run) {
    return c.row_log == n.kernel_levels && c.row_points == n.kernel_length && c.row_vecs_pad == n.row_units &&
           c.packed_row_bytes <= n.block_bytes && c.outer_log == n.outer_levels && c.fused_log == n.body_levels &&
           c.scratch_vecs == n.work_rows && c.context_entries == n.row_count && c.single_log == n.block_levels &&
           c.row_bits == n.block_bits && c.row_bytes == n.task_block_bytes && c.rows_log == run.levels &&
           c.top_split == run.split_levels && c.tasks == run.tasks &&
           ntt_stage_region_bytes(n) >= c.row_bytes &&
           ntt_stage_region_bytes(n) >= c17_stage_scratch_bytes(primes, c.row_points);
}

}  // namespace

const C17RunPlan& c17_run_plan(const NttRun& run) { return *static_cast<const C17RunPlan*>(run.module_plan); }

const StageKernels* C17Drivers::kernels(int32_t mode) const { return c17_stage_kernels(mode); }

bool C17Drivers::ready() const {
    bool some = false;
    for (const C17Kernel* kernel : c17_kernel_table) {
        if (kernel == nullptr) continue;
        if (!c17_kernel_runs(kernel)) return false;
        some = true;
    }
    return some;
}

void C17Drivers::prepare(const NttRun& run) const {
    const ParamRecord& p = *run.params;
    const NttPlan& n = *run.plan;
    // No kernel of the class's length, or one that is a length only:
    // nothing to run, whatever the tables hold.
    if (!c17_kernel_runs(c17_kernel_lookup(p.m, int32_t(n.kernel_levels)))) c17_not_available();
    const C17Tables& tables = c17_descriptor_at(run.table_block, p.p, p.m);
    auto* own = new (run.module_plan) C17RunPlan{&tables, C17Plan{}, StagePlan{}};
    C17Plan& plan = own->plan;
    // A row without levels of its own takes those the class sized its
    // regions with; the built descriptor's levels are those of the rows its
    // table block was marked for, and setup stops when they fall short.
    const bool hinted = p.ck != 0;
    C17Plan::setup(plan, tables, uint32_t(p.pbk), hinted ? uint32_t(p.bk) : n.body_levels,
                   hinted ? uint32_t(p.ck) : n.outer_levels);
    plan.set_row_fields(tables.prime_count);
    plan.set_tasks(uint32_t(p.k), run.tasks);
    if (!c17_plan_matches(plan, tables.prime_count, n, run)) invalid_function_parameters();
    // Only the one-task bodies exist: more than one task, the weighted
    // transform and rows past one pass wait for the passes.
    if (run.tasks >= 2 || !run.cyclic || ntt_operation_large(n, run.levels, false)) c17_not_available();
    own->stage_plan = c17_stage_plan(plan, c17_stage_kernels(p.p));
}

InputStage* C17Drivers::input_stage(InputStageStorage& storage, const NttRun& run, const uint32_t* words,
                                    uint64_t length) const {
    const C17RunPlan& p = c17_run_plan(run);
    return make_input_stage(c17_module, storage, p.tables, &p.stage_plan, words, length);
}

OutputStageViews C17Drivers::output_stage(OutputStageStorage& storage, const NttRun& run, uint32_t scale_index,
                                          uint32_t memory_k, void* carries, uint32_t carry_k,
                                          const OutputWindow& window, bool streaming) const {
    const C17RunPlan& p = c17_run_plan(run);
    return make_output_stage(c17_module, storage, p.tables, &p.stage_plan, scale_index, memory_k, carries, carry_k,
                             window, streaming ? 1 : 0);
}

// ---- the parallel and split forms: not yet ----

void C17Drivers::forward(const NttRun&, InputStage&, void*) const { c17_not_available(); }
uint64_t C17Drivers::inverse_fsqr(const NttRun&, OutputStage&, void*, const void*) const { c17_not_available(); }
uint64_t C17Drivers::inverse_fmul(const NttRun&, OutputStage&, void*, const void*) const { c17_not_available(); }
uint64_t C17Drivers::sqr(const NttRun&, OutputStage&, void*, InputStage&) const { c17_not_available(); }
uint64_t C17Drivers::sqr_keep(const NttRun&, OutputStage&, void*, InputStage&, void*) const { c17_not_available(); }
uint64_t C17Drivers::mul_spectrum(const NttRun&, OutputStage&, void*, InputStage&, const void*) const {
    c17_not_available();
}
uint64_t C17Drivers::mul(const NttRun&, OutputStage&, void*, InputStage&, void*, InputStage&) const {
    c17_not_available();
}
uint64_t C17Drivers::mul_keep(const NttRun&, OutputStage&, void*, InputStage&, void*, InputStage&) const {
    c17_not_available();
}

// ---- the one-task bodies ----

void C17Drivers::forward_rows(const NttRun& run, InputStage& in, void* spectrum) const {
    const C17RunPlan& p = c17_run_plan(run);
    p.tables->forward_rows(p.plan, run.levels, in, c17_work_rows(run), c17_stage_row(run), spectrum);
}

uint64_t C17Drivers::inverse_fsqr_rows(const NttRun& run, OutputStage& out, const void* spectrum) const {
    const C17RunPlan& p = c17_run_plan(run);
    return p.tables->inverse_fsqr_rows(p.plan, run.levels, out, c17_work_rows(run), c17_stage_row(run), spectrum);
}

uint64_t C17Drivers::inverse_fmul_rows(const NttRun& run, OutputStage& out, void* work, const void* spectrum) const {
    const C17RunPlan& p = c17_run_plan(run);
    return p.tables->inverse_fmul_rows(p.plan, run.levels, out, c17_work_rows(run), c17_stage_row(run), work,
                                       spectrum);
}

uint64_t C17Drivers::sqr_rows(const NttRun& run, OutputStage& out, InputStage& in) const {
    const C17RunPlan& p = c17_run_plan(run);
    return p.tables->sqr_rows(p.plan, run.levels, in, out, c17_work_rows(run), c17_stage_row(run));
}

uint64_t C17Drivers::sqr_keep_rows(const NttRun& run, OutputStage& out, InputStage& in, void* spectrum) const {
    const C17RunPlan& p = c17_run_plan(run);
    return p.tables->sqr_keep_rows(p.plan, run.levels, in, out, c17_work_rows(run), c17_stage_row(run), spectrum);
}

uint64_t C17Drivers::mul_spectrum_rows(const NttRun& run, OutputStage& out, InputStage& in,
                                       const void* spectrum) const {
    const C17RunPlan& p = c17_run_plan(run);
    return p.tables->mul_spectrum_rows(p.plan, run.levels, in, out, c17_work_rows(run), c17_stage_row(run),
                                       spectrum);
}

uint64_t C17Drivers::mul_rows(const NttRun& run, OutputStage& out, InputStage& a, InputStage& b) const {
    const C17RunPlan& p = c17_run_plan(run);
    return p.tables->mul_rows(p.plan, run.levels, a, b, out, c17_work_rows(run), c17_stage_row(run));
}

// The spectrum kept is b's, the framework's second operand.
uint64_t C17Drivers::mul_keep_rows(const NttRun& run, OutputStage& out, InputStage& a, void* spectrum,
                                   InputStage& b) const {
    const C17RunPlan& p = c17_run_plan(run);
    return p.tables->mul_keep_rows(p.plan, run.levels, a, b, out, c17_work_rows(run), c17_stage_row(run), spectrum);
}

const NttDrivers* c17_ntt_drivers() {
    static const C17Drivers drivers;
    return &drivers;
}

}  // namespace kvp
