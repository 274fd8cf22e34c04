/*
 * Joins Code 17 to the shared far drivers. The run-plan constructor unpacks tables (which must not
 * be null), layout, task count and stage plan for the full one.
 */
#include "transforms/c17/c17_task.h"

#include "transforms/c17/c17_module.h"
#include "transforms/ntt/ntt_family_swap_drivers.h"

namespace kvp {

C17Task::C17Task(const C17Tables& tables, const C17Plan& plan, bool cyclic, const NttSections<C17Family>& sections,
                 uint64_t tasks, const StagePlan& stage_plan, void* extra)
    : NttModuleSwapKernel(c17_module, tables, plan, cyclic, sections, tasks, stage_plan, extra) {}

C17Task::C17Task(const C17RunPlan& plan, bool cyclic, const NttSections<C17Family>& sections)
    : C17Task(*plan.tables, plan.layout, cyclic, sections, plan.layout.tasks, plan.stage_plan) {}

const NttSwapDrivers* c17_swap_drivers() {
    // Built on the first call and kept until exit, so the pointer stays valid.
    static const NttFamilySwapDrivers<C17Family, C17Task> drivers;
    return &drivers;
}

}  // namespace kvp
