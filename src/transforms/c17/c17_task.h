// The far-memory passes' way into Code 17: the shared far kernel of a
// family with its module's generic stages (ntt_module_swap_kernel.h) over
// C17Family, behind the shared far drivers (ntt_family_swap_drivers.h). Its
// six operations run on slot 0's slices of the sections through the same
// drivers as the in-memory passes, so a batch works as the in-memory
// transform does. A point is one packed row (a block of every prime), a
// word-side point one row's words.
#pragma once

#include <cstdint>

#include "transforms/c17/c17_family.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/ntt/ntt_module_swap_kernel.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "transforms/ntt/stages.h"

namespace kvp {

class C17Task final : public NttModuleSwapKernel<C17Family> {
public:
    C17Task(const C17Tables& tables, const C17Plan& plan, bool cyclic, const NttSections<C17Family>& sections,
            uint64_t tasks, const StagePlan& stage_plan, void* extra = nullptr);
    // The far drivers' kernel over an operation's plan, on its tasks.
    C17Task(const C17RunPlan& plan, bool cyclic, const NttSections<C17Family>& sections);
};

// Code 17's far arithmetic for NttSwapTransform.
const NttSwapDrivers* c17_swap_drivers();

}  // namespace kvp
