#include "transforms/c17/c17_task.h"

#include "transforms/c17/c17_module.h"

namespace kvp {

C17Task::C17Task(const C17Tables& tables, const C17Plan& plan, bool cyclic, const NttSections<C17Family>& sections,
                 uint64_t tasks, const StagePlan& stage_plan, void* extra)
    : NttModuleSwapKernel(c17_module, tables, plan, cyclic, sections, tasks, stage_plan, extra) {}

}  // namespace kvp
