// The carry stage of a far transform: the output stage of one buffer of a
// far product. Every row of the buffer is written whole into the buffer's
// destination (row j at word j * words_per_block); the carries stay in a
// CarryBufferB whose 2^carry_k sub-blocks form groups of 2^group_k.
// merge_groups settles each group's words in the destination and leaves one
// carry per group in the group's first entry; the hand-over then gives those
// group carries to a consumer (far memory for save_carries), and after the
// last buffer one far finish injects the product's group carries.
//
// The far side (SwapCarryGroups) is every family's; SwapCarryStage runs it
// over a family's StageKernels, a family with stages of its own derives its
// carry stage from SwapCarryGroups beside them.
#pragma once

#include <cstdint>

#include "numbers/swap_carries.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt/swap_carry_finish.h"

namespace kvp {

class FarMemory;
struct ModuleDescriptor;

// Takes the group carries a carry stage hands over: `count` records of
// `record_bytes` each, one after the other; a and b come unchanged from the
// hand-over's caller. What it returns the hand-over returns.
class SwapCarryConsumer {
public:
    virtual uint64_t take_carries(const void* records, uint64_t a, uint64_t record_bytes, uint64_t b,
                                  uint64_t count) = 0;

protected:
    ~SwapCarryConsumer() = default;
};

// The levels of a carry stage over 2^memory_k rows whose product is finished
// in 2^base_k parts, with at most `cap` group levels: group_k =
// min(memory_k - base_k, cap) with the difference unsigned (memory_k below
// base_k gives the cap, which the carry buffer's order then refuses), and
// carry_k = base_k + group_k.
struct SwapCarryLevels {
    uint32_t group_k;
    uint32_t carry_k;
};
SwapCarryLevels swap_carry_levels(uint32_t base_k, uint32_t memory_k, uint32_t cap);

// The far side of a carry stage, over the stage's carry buffer. One buffer
// goes: set_destination, its rows written, merge_groups, then at most one
// hand-over; a hand-over that does not follow a merge_groups of the same
// buffer is an invalid call (its records would not be group carries).
class SwapCarryGroups {
public:
    // Points the stage at a buffer's words; returns its carry buffer.
    CarryBufferB& set_destination(uint32_t* words);
    uint32_t group_k() const { return group_k_; }
    uint64_t group_size(uint64_t n) const { return swap_group_size(n, group_k_); }
    void release() {}
    // The whole product: 2^base_k parts of words_per_block *
    // 2^(product_k - base_k) words, stored in `window`.
    void set_far_output(uint32_t product_k, uint32_t base_k, const SwapWindow& window);

    // Each group's words carry-complete in the destination, its carry in
    // its first entry, the other entries zero (nothing for group_k 0).
    void merge_groups();
    // Compacts the group carries in place (entry i * 2^group_k into entry i,
    // in increasing i) and hands the 2^(carry_k - group_k) of them to the
    // consumer. The entries serve no further rows until they are cleared.
    uint64_t hand_over_carries(SwapCarryConsumer& consumer, uint64_t a, uint64_t b);
    // The hand-over to far memory: group carry i at offset + i * stride.
    void save_carries(FarMemory& far, uint64_t offset, uint64_t stride);

    int32_t finish_linear(const SwapScanContext& scratch) const;
    int32_t finish_cyclic(const SwapScanContext& scratch) const;
    uint8_t finish_negacyclic(const SwapScanContext& scratch) const;

protected:
    // `carries` is the stage's own buffer; it may be built after this base.
    SwapCarryGroups(CarryBufferB& carries, uint64_t words_per_block, SwapCarryLevels levels, uint32_t base_k);
    ~SwapCarryGroups() = default;

    uint32_t* destination() const { return destination_; }

private:
    SwapCarryFinish far_finish() const;

    CarryBufferB* buffer_;
    uint64_t words_per_block_;
    uint32_t* destination_ = nullptr;
    uint32_t group_k_;
    uint32_t product_k_ = 0;
    uint32_t base_k_;
    bool merged_ = false;
    SwapWindow far_window_;
};

// The carry stage of a family that runs the generic stages: each row scaled,
// recombined and summed with its sub-block's entry by the family's kernels,
// its words stored with ordinary stores.
class SwapCarryStage final : public OutputStage, public SwapCarryGroups {
public:
    SwapCarryStage(const void* mode_record, const StagePlan* plan, uint32_t primes, uint32_t scale_index,
                   uint32_t memory_k, void* entries, CarryEntryFormat format, SwapCarryLevels levels,
                   uint32_t base_k);

    // Row `block` (points scaled in place) to destination + block *
    // words_per_block; returns the recombination flag. A row outside the
    // buffer's 2^memory_k rows, or one written before set_destination, is an
    // invalid call.
    uint64_t write_block(void* points, uint64_t block, void* scratch) override;
    uint64_t recombine_block(void* rows, const void* points) override;
    void copy_block(uint32_t* destination, const uint32_t* words) override;
    void sum_rows(uint32_t* words, const void* rows, void* entry) override;

    uint32_t scale_index() const { return scale_index_; }
    const CarryBufferB& carries() const { return carries_; }
    CarryBufferB& carries() { return carries_; }

private:
    const StageKernels& kernels_;
    uint32_t primes_;
    uint32_t scale_index_;
    CarryBufferB carries_;
};

// The carry stage of a module's mode in the caller's storage, with
// swap_carry_levels(base_k, memory_k, cap); entries (null: none) are
// cleared. A mode outside the family's range stops with "Invalid Mode", then
// carry_k > memory_k with "CarryBufferB(): memory_k < carry_k". A mode
// without kernels has no carry stage (an invalid call).
SwapCarryStage* make_swap_carry_stage(const ModuleDescriptor& module, OutputStageStorage& storage,
                                      const void* mode_record, const StagePlan* plan, uint32_t scale_index,
                                      uint32_t base_k, uint32_t memory_k, uint32_t cap, void* entries);

}  // namespace kvp
