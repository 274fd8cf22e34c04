/*
 * Writes the rows of one buffer of a far product, reduces their carries to one per group and
 * passes these to a consumer or, for the whole product, to SwapCarryFinish. SwapCarryStage does
 * the row work through its family's kernels, while SwapCarryGroups does the merging, hand-over and
 * finish. Both work on the same carry buffer, and merged_ ties each hand-over to a preceding
 * merge.
 */
#include "transforms/ntt/swap_carry_stage.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/assertion.h"
#include "core/fatal.h"
#include "farmemory/far_memory.h"
#include "transforms/module_descriptor.h"

namespace kvp {

// With base_k 3, memory_k 8 and cap 4 the groups get min(5, 4) = 4 levels and carry_k is 7. With
// memory_k 2 the difference wraps to a huge value, the cap wins, and carry_k 7 exceeds memory_k,
// which make_swap_carry_stage refuses.
SwapCarryLevels swap_carry_levels(uint32_t base_k, uint32_t memory_k, uint32_t cap) {
    const uint32_t group_k = std::min(memory_k - base_k, cap);
    return SwapCarryLevels{group_k, base_k + group_k};
}

// Only the address of `carries` may be used here: in SwapCarryStage it is a member, constructed
// after this base.
SwapCarryGroups::SwapCarryGroups(CarryBufferB& carries, uint64_t words_per_block, SwapCarryLevels levels,
                                 uint32_t base_k)
    : buffer_(&carries), words_per_block_(words_per_block), group_k_(levels.group_k), base_k_(base_k) {}

CarryBufferB& SwapCarryGroups::set_destination(uint32_t* words) {
    destination_ = words;
    // A merge of the previous buffer must not license a hand-over of this one.
    merged_ = false;
    return *buffer_;
}

void SwapCarryGroups::set_far_output(uint32_t product_k, uint32_t base_k, const SwapWindow& window) {
    product_k_ = product_k;
    base_k_ = base_k;
    far_window_ = window;
}

void SwapCarryGroups::merge_groups() {
    if (group_k_ != 0) buffer_->merge_groups(group_k_, words_per_block_, destination_);
    merged_ = true;
}

uint64_t SwapCarryGroups::hand_over_carries(SwapCarryConsumer& consumer, uint64_t a, uint64_t b) {
    if (!merged_) invalid_function_parameters();
    // Cleared before compaction, so a second hand-over of the same buffer is refused instead of
    // compacting packed entries again.
    merged_ = false;
    const CarryBufferB& carries = *buffer_;
    const uint64_t n = uint64_t(1) << (carries.carry_k() - group_k_);
    const uint64_t bytes = carries.format().bytes();
    // With carry_k 4 and group_k 2, entries 4, 8 and 12 move to 1, 2 and 3. Going upwards, a
    // target lies below every source still to be read, so no group carry is lost.
    for (uint64_t i = 1; i < n; ++i) std::memcpy(carries.entry(i), carries.entry(i << group_k_), bytes);
    return consumer.take_carries(carries.entries(), a, bytes, b, n);
}

namespace {

class FarMemoryCarries final : public SwapCarryConsumer {
public:
    explicit FarMemoryCarries(FarMemory& far) : far_(far) {}
    uint64_t take_carries(const void* records, uint64_t offset, uint64_t record_bytes, uint64_t stride,
                          uint64_t count) override {
        far_.scatter(records, offset, record_bytes, stride, count);
        return 0;
    }

private:
    FarMemory& far_;
};

}  // namespace

void SwapCarryGroups::save_carries(FarMemory& far, uint64_t offset, uint64_t stride) {
    FarMemoryCarries consumer(far);
    hand_over_carries(consumer, offset, stride);
}

// Fills SwapCarryFinish by field order, so the two must change together. `low` is left null, which
// keeps the linear pass on plain injections. Group carry i is read at entry i * 2^group_k, not in
// the packed layout a hand-over leaves, and set_far_output must have run first.
SwapCarryFinish SwapCarryGroups::far_finish() const {
    return SwapCarryFinish{buffer_->entries(), buffer_->format(), group_k_, product_k_, base_k_, words_per_block_,
                           far_window_};
}

int32_t SwapCarryGroups::finish_linear(const SwapScanContext& scratch) const {
    return far_finish().finish_linear(scratch);
}

int32_t SwapCarryGroups::finish_cyclic(const SwapScanContext& scratch) const {
    return far_finish().finish_cyclic(scratch);
}

uint8_t SwapCarryGroups::finish_negacyclic(const SwapScanContext& scratch) const {
    return far_finish().finish_negacyclic(scratch);
}

SwapCarryStage::SwapCarryStage(const void* mode_record, const StagePlan* plan, uint32_t primes, uint32_t scale_index,
                               uint32_t memory_k, void* entries, CarryEntryFormat format, SwapCarryLevels levels,
                               uint32_t base_k)
    : OutputStage(mode_record, plan),
      SwapCarryGroups(carries_, plan->block_bits / 32, levels, base_k),
      kernels_(*plan->kernels),
      primes_(primes),
      scale_index_(scale_index),
      carries_(memory_k, entries, levels.carry_k, format) {}

uint64_t SwapCarryStage::write_block(void* points, uint64_t block, void* scratch) {
    if (destination() == nullptr || block >= uint64_t(1) << carries_.memory_k()) invalid_function_parameters();
    for (uint32_t prime = 0; prime < primes_; ++prime) kernels_.scale_prime(*this, points, prime, scale_index_);
    const uint64_t flag = kernels_.recombine_block(*this, scratch, points);
    // Without entries a row's carry out goes nowhere.
    alignas(8) unsigned char lone_entry[64] = {};
    // lone_entry starts at zero on each call, so without a carry buffer no carry links one row to
    // another.
    void* entry = carries_.entries() != nullptr ? carries_.entry_for_block(block) : lone_entry;
    kernels_.sum_rows(*this, destination() + block * words_per_block, scratch, entry);
    return flag;
}

uint64_t SwapCarryStage::recombine_block(void* rows, const void* points) {
    return kernels_.recombine_block(*this, rows, points);
}

void SwapCarryStage::copy_block(uint32_t* destination, const uint32_t* words) {
    std::memcpy(destination, words, words_per_block * 4);
}

void SwapCarryStage::sum_rows(uint32_t* words, const void* rows, void* entry) {
    kernels_.sum_rows(*this, words, rows, entry);
}

// The stage is constructed inside an OutputStageStorage, so a larger one would overrun it.
static_assert(sizeof(SwapCarryStage) <= sizeof(OutputStageStorage));

SwapCarryStage* make_swap_carry_stage(const ModuleDescriptor& module, OutputStageStorage& storage,
                                      const void* mode_record, const StagePlan* plan, uint32_t scale_index,
                                      uint32_t base_k, uint32_t memory_k, uint32_t cap, void* entries) {
    const StageFamily& family = module.stages;
    const int32_t mode = checked_stage_mode(family, mode_record);
    check_stage_plan(plan, mode);
    if (stage_mode_kernel_free(family, mode)) invalid_function_parameters();
    const SwapCarryLevels levels = swap_carry_levels(base_k, memory_k, cap);
    // Before the entries are cleared: 2^carry_k of them would overrun what
    // the buffer's rows need, and the blocks' entry index would shift by a
    // negative count.
    if (levels.carry_k > memory_k) fatal_error("CarryBufferB(): memory_k < carry_k");
    // The checked mode number is also passed as the prime count that write_block loops over. The
    // stage lives in the caller's storage and is valid only as long as that is.
    return new (storage.bytes) SwapCarryStage(mode_record, plan, uint32_t(mode), scale_index, memory_k, entries,
                                              carry_entry_format(module, uint32_t(mode)), levels, base_k);
}

}  // namespace kvp
