/*
 * Binds the shared far-memory kernel to this transform's module; the constructors only forward
 * their arguments, and the arithmetic stays in the base class.
 */
#include "transforms/ntt64/ntt64_swap_kernel.h"

#include "transforms/ntt/ntt_family_swap_drivers.h"
#include "transforms/ntt64/ntt64_module.h"

namespace kvp {

Ntt64SwapKernel::Ntt64SwapKernel(const Ntt64Tables& tables, const Ntt64FamilyLayout& layout, bool cyclic,
                                 const NttSections<Ntt64Family>& sections, uint64_t tasks, const StagePlan& plan,
                                 void* extra)
    : NttModuleSwapKernel(ntt64_module, tables, layout, cyclic, sections, tasks, plan, extra) {}

// Dereferences plan.tables, which must therefore be set, and leaves extra null.
Ntt64SwapKernel::Ntt64SwapKernel(const Ntt64RunPlan& plan, bool cyclic, const NttSections<Ntt64Family>& sections)
    : Ntt64SwapKernel(*plan.tables, plan.layout, cyclic, sections, plan.layout.tasks, plan.stage_plan) {}

// One driver object serves all callers, who must not free it.
const NttSwapDrivers* ntt64_swap_drivers() {
    static const NttFamilySwapDrivers<Ntt64Family, Ntt64SwapKernel> drivers;
    return &drivers;
}

}  // namespace kvp
