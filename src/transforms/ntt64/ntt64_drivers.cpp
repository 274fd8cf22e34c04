/*
 * Turns an operation's parameters into the plan the shared schedule runs from: descriptor, layout,
 * level split, then stage plan, each built from what precedes it. It also holds the instantiation
 * of that schedule and hands out its driver set.
 */
#include "transforms/ntt64/ntt64_drivers.h"

#include <cstdint>
#include <tuple>

#include "core/assertion.h"
#include "multiply/param_record.h"
#include "transforms/ntt/ntt_family_drivers.h"
#include "transforms/ntt/ntt_plan_levels.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_stage_kernels.h"

namespace kvp {

// ---- the transform class's driver set ----

void Ntt64Family::lay_out(Ntt64RunPlan& plan, const void* block, const ParamRecord& p, const NttPlan&,
                          uint64_t tasks) {
    // The plan keeps this descriptor's address, so the descriptor must outlive the plan.
    const Ntt64Tables& tables = ntt64_descriptor(block, p.p, p.m);
    plan = Ntt64RunPlan{&tables, Ntt64FamilyLayout{}, StagePlan{}};
    const Ntt64LayoutTables shape{tables.prime_count, tables.base, tables.table_levels.vector_levels,
                                  tables.table_levels.scalar_levels, tables.prime_count_log2,
                                  tables.prime_records != nullptr};
    Ntt64FamilyLayout& l = plan.layout;
    l.init(shape, p.pbk, p.bk, p.ck);
    // Runs after init because it reads the kernel and row levels from the layout. The task count
    // stored is the split's result, not the argument.
    std::tie(l.outer_levels, l.split_levels, std::ignore, l.tasks) =
        ntt_level_split(uint32_t(p.k), l.kernel_levels, l.row_levels, tasks).fields();
    plan.stage_plan = ntt64_stage_plan(l, ntt64_stage_kernels(p.p));
}

void Ntt64Family::prepare(const NttRun& run) { ntt_lay_out_planned_run<Ntt64Family>(run); }

KVP_NTT_SCHEDULE_OF(, Ntt64Family);

const NttDrivers* ntt64_ntt_drivers() { return ntt_family_drivers<Ntt64Family>(); }

}  // namespace kvp
