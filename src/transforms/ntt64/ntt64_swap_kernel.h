// The far-memory passes' way into the 64-bit NTT: the shared far kernel of
// a family with its module's generic stages (ntt_module_swap_kernel.h) over
// Ntt64Family, behind the shared far drivers (ntt_family_swap_drivers.h). A
// point is one stored row (a block of every prime), a word-side point one
// block's words.
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_module_swap_kernel.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_drivers.h"

namespace kvp {

class Ntt64SwapKernel final : public NttModuleSwapKernel<Ntt64Family> {
public:
    Ntt64SwapKernel(const Ntt64Tables& tables, const Ntt64FamilyLayout& layout, bool cyclic,
                    const NttSections<Ntt64Family>& sections, uint64_t tasks, const StagePlan& plan,
                    void* extra = nullptr);
    // The far drivers' kernel over an operation's plan, on its layout's tasks.
    Ntt64SwapKernel(const Ntt64RunPlan& plan, bool cyclic, const NttSections<Ntt64Family>& sections);
};

// The 64-bit NTT's far arithmetic for NttSwapTransform.
const NttSwapDrivers* ntt64_swap_drivers();

}  // namespace kvp
