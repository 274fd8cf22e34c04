// The far-memory passes' way into Code 17: the shared far kernel
// (transforms/ntt/ntt_family_swap_kernel.h) over C17Family, the module's
// generic input stage over a batch's words and the shared far carry stage
// (transforms/ntt/swap_carry_stage.h) as the carry stage of each output
// call. Its six operations run on slot 0's slices of the sections through
// the same drivers as the in-memory passes, so a batch works as the
// in-memory transform does. A point is one packed row (a block of every
// prime), a word-side point one row's words. Nothing hands it to the far
// transform yet: Code 17 has no far arithmetic of its own.
#pragma once

#include <cstdint>

#include "transforms/c17/c17_family.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/ntt/ntt_family_swap_kernel.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt/swap_carry_stage.h"

namespace kvp {

class C17Task final : public NttFamilySwapKernel<C17Family, SwapCarryStage> {
public:
    // `sections` are the workspace of `tasks` workers; `stage_plan`, the
    // stages' plan over `plan`, must outlive the task; `extra` is the
    // caller's, held for it.
    C17Task(const C17Tables& tables, const C17Plan& plan, bool cyclic, const NttSections<C17Family>& sections,
            uint64_t tasks, const StagePlan& stage_plan, void* extra = nullptr);

    const StagePlan& stage_plan() const { return stage_plan_; }
    void* extra() const { return extra_; }

private:
    InputStage* make_input(InputStageStorage& storage, const uint32_t* words, uint64_t blocks) const override;
    SwapCarryStage* make_carry_stage(OutputStageStorage& storage, uint32_t scale_index, uint32_t base_k,
                                     uint32_t memory_k, uint32_t cap, void* carry_rows) const override;
    uint64_t words_per_block() const override { return stage_plan_.block_bits / 32; }
    CarryEntryFormat entry_format() const override;
    uint32_t task_levels() const override { return task_levels_; }

    const StagePlan& stage_plan_;
    uint32_t task_levels_;
    void* extra_;
};

}  // namespace kvp
