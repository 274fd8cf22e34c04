#include "transforms/c17/c17_task.h"

#include <algorithm>
#include <bit>

#include "transforms/c17/c17_module.h"
#include "transforms/ntt/carry_buffer.h"

namespace kvp {

C17Task::C17Task(const C17Tables& tables, const C17Plan& plan, bool cyclic, const NttSections<C17Family>& sections,
                 uint64_t tasks, const StagePlan& stage_plan, void* extra)
    : NttFamilySwapKernel(tables, plan, cyclic, sections, std::max<uint64_t>(tasks, 1)),
      stage_plan_(stage_plan),
      task_levels_(uint32_t(std::bit_width(std::max<uint64_t>(tasks, 1) - 1))),
      extra_(extra) {}

InputStage* C17Task::make_input(InputStageStorage& storage, const uint32_t* words, uint64_t blocks) const {
    return make_input_stage(c17_module, storage, &tables(), &stage_plan_, words, blocks * words_per_block());
}

SwapCarryStage* C17Task::make_carry_stage(OutputStageStorage& storage, uint32_t scale_index, uint32_t base_k,
                                          uint32_t memory_k, uint32_t cap, void* carry_rows) const {
    return make_swap_carry_stage(c17_module, storage, &tables(), &stage_plan_, scale_index, base_k, memory_k, cap,
                                 carry_rows);
}

CarryEntryFormat C17Task::entry_format() const { return carry_entry_format(c17_module, tables().prime_count); }

}  // namespace kvp
