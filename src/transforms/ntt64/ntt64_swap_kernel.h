// The far-memory passes' way into the 64-bit NTT: the shared far kernel
// (transforms/ntt/ntt_family_swap_kernel.h) over Ntt64Family, the module's
// generic input stage over a batch's words and the shared far carry stage
// (transforms/ntt/swap_carry_stage.h) as the carry stage of each output
// call. A point is one stored row (a block of every prime), a word-side
// point one block's words.
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_family_swap_kernel.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt/swap_carry_stage.h"
#include "transforms/ntt64/ntt64_drivers.h"

namespace kvp {

class Ntt64SwapKernel final : public NttFamilySwapKernel<Ntt64Family, SwapCarryStage> {
public:
    // `sections` are the workspace of `tasks` workers; `plan`, the stages'
    // plan over the layout, must outlive the kernel; `extra` is the
    // caller's, held for it.
    Ntt64SwapKernel(const Ntt64Tables& tables, const Ntt64FamilyLayout& layout, bool cyclic,
                    const NttSections<Ntt64Family>& sections, uint64_t tasks, const StagePlan& plan,
                    void* extra = nullptr);

    const StagePlan& plan() const { return plan_; }
    void* extra() const { return extra_; }

private:
    InputStage* make_input(InputStageStorage& storage, const uint32_t* words, uint64_t blocks) const override;
    SwapCarryStage* make_carry_stage(OutputStageStorage& storage, uint32_t scale_index, uint32_t base_k,
                                     uint32_t memory_k, uint32_t cap, void* carry_rows) const override;
    uint64_t words_per_block() const override { return plan_.block_bits / 32; }
    CarryEntryFormat entry_format() const override;
    uint32_t task_levels() const override { return task_levels_; }

    const StagePlan& plan_;
    uint32_t task_levels_;
    void* extra_;
};

}  // namespace kvp
