#include "transforms/ntt64/ntt64_swap_kernel.h"

#include <algorithm>
#include <bit>

#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt64/ntt64_module.h"

namespace kvp {

Ntt64SwapKernel::Ntt64SwapKernel(const Ntt64Tables& tables, const Ntt64FamilyLayout& layout, bool cyclic,
                                 const NttSections<Ntt64Family>& sections, uint64_t tasks, const StagePlan& plan,
                                 void* extra)
    : NttFamilySwapKernel(tables, layout, cyclic, sections, std::max<uint64_t>(tasks, 1)),
      plan_(plan),
      task_levels_(uint32_t(std::bit_width(std::max<uint64_t>(tasks, 1) - 1))),
      extra_(extra) {}

InputStage* Ntt64SwapKernel::make_input(InputStageStorage& storage, const uint32_t* words, uint64_t blocks) const {
    return make_input_stage(ntt64_module, storage, &tables(), &plan_, words, blocks * words_per_block());
}

SwapCarryStage* Ntt64SwapKernel::make_carry_stage(OutputStageStorage& storage, uint32_t scale_index, uint32_t base_k,
                                                  uint32_t memory_k, uint32_t cap, void* carry_rows) const {
    return make_swap_carry_stage(ntt64_module, storage, &tables(), &plan_, scale_index, base_k, memory_k, cap,
                                 carry_rows);
}

CarryEntryFormat Ntt64SwapKernel::entry_format() const {
    return carry_entry_format(ntt64_module, tables().prime_count);
}

}  // namespace kvp
