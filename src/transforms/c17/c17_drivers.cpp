#include "transforms/c17/c17_drivers.h"

#include <cstdint>

#include "core/assertion.h"
#include "core/raise.h"
#include "multiply/param_record.h"
#include "transforms/c17/c17_family.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/c17_stage_kernels.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/ntt/ntt_family_drivers.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt/stages.h"

namespace kvp {

namespace {

// The class also chose body or driver from its own plan: the one built
// here has its block levels, bits and bytes, and one task's stage region
// holds a working row and the stages' scratch.
bool c17_plan_matches(const C17Plan& c, uint32_t primes, const NttPlan& n) {
    return c.single_log == n.block_levels && c.row_bits == n.block_bits && c.row_bytes == n.task_block_bytes &&
           ntt_stage_region_bytes(n) >= c.row_bytes &&
           ntt_stage_region_bytes(n) >= c17_stage_scratch_bytes(primes, c.row_points);
}

// The twisted transform of 2^(rows_log + row_log) points needs roots of
// twice that order; at the set's top level its primes have none.
bool c17_twist_fits(const C17Plan& plan, const C17Tables& tables) {
    return plan.rows_log + plan.row_log + 1 <= tables.prime_set->max_log;
}

}  // namespace

const C17RunPlan& c17_run_plan(const NttRun& run) { return NttFamilyDrivers<C17Family>::plan_of(run); }

// A run of 3 levels that does not go whole would split off a top pass of
// one level; with fused levels of 3 and outer levels of 4 or more every run
// of 3 levels goes whole, and every larger one splits off 2 or more.
void C17Family::check_split(const C17Plan& layout, uint32_t) {
    if (layout.top_split < 2 || layout.fused_log < 3 || layout.outer_log < 4)
        throw_invalid_parameters(c17_module.tag, "The row's levels are too few for its split path.");
}

bool C17Family::ready() {
    bool some = false;
    for (const C17Kernel* kernel : c17_kernel_table) {
        if (kernel == nullptr) continue;
        if (!c17_kernel_runs(kernel)) return false;
        some = true;
    }
    return some;
}

void C17Family::lay_out(C17RunPlan& own, const void* block, const ParamRecord& p, const NttPlan& n,
                        uint64_t tasks) {
    const C17Tables& tables = c17_descriptor_at(block, p.p, p.m);
    own = C17RunPlan{&tables, C17Plan{}, StagePlan{}};
    C17Plan& plan = own.layout;
    // The built descriptor's levels are those of the rows its table block
    // was marked for, and setup stops when they fall short.
    const NttRunLevels levels = ntt_run_levels(p, n);
    C17Plan::setup(plan, tables, uint32_t(p.pbk), levels.body, levels.outer);
    plan.set_row_fields(tables.prime_count);
    plan.set_tasks(uint32_t(p.k), tasks);
    own.stage_plan = c17_stage_plan(plan, c17_stage_kernels(p.p));
}

void C17Family::prepare(const NttRun& run) {
    const ParamRecord& p = *run.params;
    const NttPlan& n = *run.plan;
    // No kernel of the class's length, or one that is a length only:
    // nothing to run, whatever the tables hold.
    if (!c17_kernel_runs(c17_kernel_lookup(p.m, int32_t(n.kernel_levels)))) ntt_not_available(c17_module);
    const C17RunPlan& own = ntt_lay_out_planned_run<C17Family>(run);
    if (!c17_plan_matches(own.layout, own.tables->prime_count, n)) invalid_function_parameters();
    // Refused here, before any stage or phase, rather than stopped by the
    // twisted context builders of the column phases.
    if (!run.cyclic) check_far(own, p, true);
}

void C17Family::check_far(const C17RunPlan& plan, const ParamRecord&, bool twisted) {
    if (!c17_kernel_runs(plan.layout.kernel)) ntt_not_available(c17_module);
    if (twisted && !c17_twist_fits(plan.layout, *plan.tables))
        throw_top_level_twist(c17_module.tag);
}

const NttDrivers* c17_ntt_drivers() { return ntt_family_drivers<C17Family>(); }

}  // namespace kvp
