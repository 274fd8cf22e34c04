// The far kernel of a family whose stages are its module's generic ones:
// the shared far kernel (ntt_family_swap_kernel.h) over F, the module's
// generic input stage over a batch's words and the shared far carry stage
// (swap_carry_stage.h) as the carry stage of each output call, with words
// per block from the stages' plan. A module's instance only names the
// module and its family.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "transforms/module_descriptor.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/ntt_family_swap_kernel.h"
#include "transforms/ntt/ntt_schedule.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt/swap_carry_stage.h"

namespace kvp {

template <class F>
class NttModuleSwapKernel : public NttFamilySwapKernel<F, SwapCarryStage> {
    using Base = NttFamilySwapKernel<F, SwapCarryStage>;

public:
    // `sections` are the workspace of `tasks` workers; `plan`, the stages'
    // plan over the layout, must outlive the kernel; `extra` is the
    // caller's, held for it.
    NttModuleSwapKernel(const ModuleDescriptor& module, const NttTables<F>& tables, const NttLayout<F>& layout,
                        bool cyclic, const NttSections<F>& sections, uint64_t tasks, const StagePlan& plan,
                        void* extra = nullptr)
        : Base(tables, layout, cyclic, sections, std::max<uint64_t>(tasks, 1)),
          module_(module),
          plan_(plan),
          task_levels_(uint32_t(std::bit_width(std::max<uint64_t>(tasks, 1) - 1))),
          extra_(extra) {}

    const StagePlan& plan() const { return plan_; }
    void* extra() const { return extra_; }

private:
    InputStage* make_input(InputStageStorage& storage, const uint32_t* words, uint64_t blocks) const override {
        return make_input_stage(module_, storage, &this->tables(), &plan_, words, blocks * words_per_block());
    }
    SwapCarryStage* make_carry_stage(OutputStageStorage& storage, uint32_t scale_index, uint32_t base_k,
                                     uint32_t memory_k, uint32_t cap, void* carry_rows) const override {
        return make_swap_carry_stage(module_, storage, &this->tables(), &plan_, scale_index, base_k, memory_k, cap,
                                     carry_rows);
    }
    uint64_t words_per_block() const override { return plan_.block_bits / 32; }
    CarryEntryFormat entry_format() const override {
        return carry_entry_format(module_, this->tables().prime_count);
    }
    uint32_t task_levels() const override { return task_levels_; }

    const ModuleDescriptor& module_;
    const StagePlan& plan_;
    uint32_t task_levels_;
    void* extra_;
};

}  // namespace kvp
