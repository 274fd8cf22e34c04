/*
 * Builds the input and output stages of a transform pass in caller storage and does their block
 * work. The factories check the mode, then the plan, and only then construct a kernel-driven or a
 * kernel-free stage. With kernels, source words are staged in scratch and converted to points on
 * the way in; on the way out points are scaled, recombined into rows in scratch and summed into
 * words. The output window decides which words are stored, and a block's carry goes through its
 * entry in the carry buffer. The finishes work on that same buffer, so they must follow the block
 * writes.
 */
#include "transforms/ntt/stages.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/assertion.h"
#include "core/fatal.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/carry_buffer.h"

namespace kvp {

namespace {

// The words of block `block` that the source holds: 0 when the block starts
// at or past its end.
uint64_t words_in_source(uint64_t block, uint64_t words_per_block, uint64_t source_length) {
    // Tested before multiplying, so a huge block number cannot overflow block * words_per_block.
    // With 8-word blocks and 20 source words the bound is 20 / 8 + 1 = 3: block 2 begins at 16 and
    // has 4 words, block 3 has none.
    if (block >= source_length / words_per_block + 1) return 0;
    const uint64_t begin = block * words_per_block;
    // A source that ends exactly on a block boundary still gets here with an empty block: for 16
    // words in blocks of 8, block 2 passes the bound above but begins at 16.
    return begin >= source_length ? 0 : std::min(words_per_block, source_length - begin);
}

// Copies the available words of a block reaching past the source end into
// the points area and clears the rest of the block there.
void stage_partial_block(void* points, const uint32_t* words, uint64_t available, uint64_t words_per_block) {
    auto* staged = static_cast<uint32_t*>(points);
    std::memcpy(staged, words, available * 4);
    std::memset(staged + available, 0, (words_per_block - available) * 4);
}

// Holds a reference into the plan's kernels, so the plan's kernel table must outlive the stage.
class KernelInputStage final : public InputStage {
public:
    KernelInputStage(const void* mode_record, const StagePlan* plan, const uint32_t* source, uint64_t source_length,
                     bool reads_ahead)
        : InputStage(mode_record, plan, source, source_length), kernels_(*plan->kernels), reads_ahead_(reads_ahead) {}

    // Points and scratch must be separate areas: conversion reads the staged words from scratch
    // while it fills the points. Scratch needs read_block_scratch_bytes of room.
    int32_t read_block(void* points, uint64_t block, void* scratch, uint64_t next_block) override {
        const uint64_t available = words_in_source(block, words_per_block, source_length);
        if (available == 0) {
            std::memset(points, 0, plan->point_bytes);
            return 1;
        }
        const uint32_t* words = source + block * words_per_block;
        // The kernels read a full block, so a short one is first padded with zeros. The points
        // area can hold the padded copy because its contents are not needed until convert_block
        // writes them, and by then the words have been staged in scratch.
        if (available < words_per_block) {
            stage_partial_block(points, words, available, words_per_block);
            words = static_cast<const uint32_t*>(points);
        }
        auto* staged = static_cast<uint32_t*>(scratch);
        kernels_.stage_block(*this, staged, words);
        const uint32_t* next = nullptr;
        // Only a block that lies wholly inside the source is offered for reading ahead; a partial
        // one would let the kernel run past the source end. The pointer is a hint about the next
        // call and does not change which block is converted now.
        if (reads_ahead_ && next_block != no_next_block &&
            words_in_source(next_block, words_per_block, source_length) == words_per_block)
            next = source + next_block * words_per_block;
        kernels_.convert_block(*this, points, staged, next);
        return 0;
    }
    void convert_block(void* points, const uint32_t* staged, const uint32_t* next) override {
        kernels_.convert_block(*this, points, staged, next);
    }
    void copy_block(uint32_t* destination, const uint32_t* source_words) override {
        kernels_.stage_block(*this, destination, source_words);
    }

private:
    const StageKernels& kernels_;
    bool reads_ahead_;
};

// Needs no scratch and ignores the next block; converting and copying are empty.
class KernelFreeInputStage final : public InputStage {
public:
    KernelFreeInputStage(const void* mode_record, const StagePlan* plan, const uint32_t* source,
                         uint64_t source_length)
        : InputStage(mode_record, plan, source, source_length) {}

    // Writes to the points only when the source does not fill the block. For a whole block it
    // returns 0 and leaves the points untouched, so a caller must not expect the source words
    // there.
    int32_t read_block(void* points, uint64_t block, void*, uint64_t) override {
        const uint64_t available = words_in_source(block, words_per_block, source_length);
        if (available == 0) {
            std::memset(points, 0, plan->point_bytes);
            return 1;
        }
        if (available < words_per_block)
            stage_partial_block(points, source + block * words_per_block, available, words_per_block);
        return 0;
    }
    void convert_block(void*, const uint32_t*, const uint32_t*) override {}
    void copy_block(uint32_t*, const uint32_t*) override {}
};

// The output stage of every family; the family shows only in the carry
// entry's format and in the kernels.
class CarryOutputStage : public OutputStage, public CarryFinisher {
public:
    CarryOutputStage(const void* mode_record, const StagePlan* plan, uint32_t primes, uint32_t scale_index,
                     uint8_t streaming_stores, const CarryBufferB& carries, const OutputWindow& window)
        : OutputStage(mode_record, plan),
          CarryFinisher(scale_index, streaming_stores),
          carries_(carries),
          window_(window),
          kernels_(*plan->kernels),
          primes_(primes) {}

    // Empty because the stage owns nothing: entries, window words and plan all belong to the
    // caller.
    void release() override {}
    uint8_t finish_linear(Parallelizer& parallelizer, uint64_t tasks) override {
        carries_.finish_linear(words_per_block, window_, &parallelizer, tasks);
        return 0;
    }
    uint8_t finish_cyclic(Parallelizer& parallelizer, uint64_t tasks) override {
        carries_.finish_cyclic(words_per_block, window_, &parallelizer, tasks);
        return 0;
    }
    // The one finish with a result to report; the linear and cyclic ones return 0 whatever the
    // carries do.
    uint8_t finish_negacyclic(Parallelizer& parallelizer, uint64_t tasks) override {
        return carries_.finish_negacyclic(words_per_block, window_, parallelizer, tasks);
    }

protected:
    // Works in place, one prime at a time, so calling it twice on the same points would apply the
    // constant twice.
    void scale(void* points) const {
        for (uint32_t prime = 0; prime < primes_; ++prime) kernels_.scale_prime(*this, points, prime, scale_index);
    }
    uint64_t block_begin(uint64_t block) const { return block * words_per_block; }
    // The part [lo, hi) of product words [begin, begin + words_per_block)
    // that the window stores; lo == hi when none.
    void window_part(uint64_t begin, uint64_t& lo, uint64_t& hi) const {
        // With 8-word blocks and a window of [20, 100), the block at 16 gives [20, 24). The block
        // at 0 gives lo = 20 and hi = 8, which the last step turns into the empty part [20, 20).
        lo = std::max(begin, window_.first);
        hi = std::min(begin + words_per_block, window_.end);
        if (hi < lo) hi = lo;
    }
    // The two offsets differ because the window's storage starts at product word window_.first and
    // the block's at begin. For a window from 20 and a block at 16, words + 4 is copied to the
    // window's word 0.
    void store_part(const uint32_t* words, uint64_t begin) const {
        uint64_t lo, hi;
        window_part(begin, lo, hi);
        if (hi > lo) std::memcpy(window_.words + (lo - window_.first), words + (lo - begin), (hi - lo) * 4);
    }

    // Copies, so the caller's OutputWindow object need not outlive the constructor, though the
    // words it points at must outlive the stage.
    CarryBufferB carries_;
    OutputWindow window_;
    const StageKernels& kernels_;
    uint32_t primes_;
};

class KernelOutputStage final : public CarryOutputStage {
public:
    using CarryOutputStage::CarryOutputStage;

    // A block wholly before the window is still scaled, recombined and summed, because its carry
    // out belongs to the words that follow; only the storing is skipped. A block at or past the
    // end returns before its carry entry is touched.
    uint64_t write_block(void* points, uint64_t block, void* scratch) override {
        const uint64_t begin = block_begin(block);
        if (begin >= window_.end) return 0;
        scale(points);
        auto* rows = static_cast<unsigned char*>(scratch);
        const uint64_t flag = kernels_.recombine_block(*this, rows, points);
        // The points are spent: the words take their place, so the scratch
        // holds the rows alone.
        auto* words = static_cast<uint32_t*>(points);
        // Without entries a block's carry out goes nowhere.
        alignas(8) unsigned char lone_entry[64] = {};
        void* entry = carries_.entries() != nullptr ? carries_.entry_for_block(block) : lone_entry;
        // The early return guarantees begin < window_.end, so the subtraction cannot wrap. The
        // whole block then fits and can be summed straight into the window.
        if (begin >= window_.first && window_.end - begin >= words_per_block) {
            uint32_t* destination = window_.words + (begin - window_.first);
            // Non-temporal stores need an aligned destination, and not every kernel set has
            // store_block. The sums are formed in the points area first and then stored in one go;
            // otherwise sum_rows writes the window directly.
            if (streaming_stores == 1 && kernels_.store_block != nullptr &&
                reinterpret_cast<uintptr_t>(destination) % 32 == 0) {
                kernels_.sum_rows(*this, words, rows, entry);
                kernels_.store_block(*this, destination, words);
            } else {
                kernels_.sum_rows(*this, destination, rows, entry);
            }
        } else {
            // The block crosses a window edge or lies before the window, so the full block is
            // summed in the points area and only the part inside is copied out.
            kernels_.sum_rows(*this, words, rows, entry);
            store_part(words, begin);
        }
        return flag;
    }
    uint64_t recombine_block(void* rows, const void* points) override {
        return kernels_.recombine_block(*this, rows, points);
    }
    // Unlike write_block this does not test the alignment: when the kernels have store_block, the
    // caller must pass a destination aligned for it.
    void copy_block(uint32_t* destination, const uint32_t* words) override {
        if (kernels_.store_block != nullptr)
            kernels_.store_block(*this, destination, words);
        else
            std::memcpy(destination, words, words_per_block * 4);
    }
    void sum_rows(uint32_t* words, const void* rows, void* entry) override {
        kernels_.sum_rows(*this, words, rows, entry);
    }
};

// Scales the points and copies the part of a block that straddles a window
// edge; there is nothing to recombine or sum.
class KernelFreeOutputStage final : public CarryOutputStage {
public:
    using CarryOutputStage::CarryOutputStage;

    // A block wholly inside the window is scaled but not copied: its result stays in the points,
    // and the caller has to account for that. Scaling still goes through scale_prime, so even
    // these modes need a kernel table.
    uint64_t write_block(void* points, uint64_t block, void*) override {
        const uint64_t begin = block_begin(block);
        if (begin >= window_.end) return 0;
        scale(points);
        const bool inside = begin >= window_.first && window_.end - begin >= words_per_block;
        if (!inside) store_part(static_cast<const uint32_t*>(points), begin);
        return 0;
    }
    uint64_t recombine_block(void*, const void*) override { return 0; }
    void copy_block(uint32_t*, const uint32_t*) override {}
    void sum_rows(uint32_t*, const void*, void*) override {}
};

// The stages are placed into fixed byte arrays, so a class that outgrows its storage must stop the
// build instead of overrunning the caller's local.
static_assert(sizeof(KernelInputStage) <= sizeof(InputStageStorage));
static_assert(sizeof(KernelFreeInputStage) <= sizeof(InputStageStorage));
static_assert(sizeof(KernelOutputStage) <= sizeof(OutputStageStorage));
static_assert(sizeof(KernelFreeOutputStage) <= sizeof(OutputStageStorage));

}  // namespace

// The result points into storage, so it lives no longer than that and must not be deleted. The
// checks come first because the constructors dereference the plan and its kernels.
InputStage* make_input_stage(const ModuleDescriptor& module, InputStageStorage& storage, const void* mode_record,
                             const StagePlan* plan, const uint32_t* source, uint64_t source_length) {
    const StageFamily& family = module.stages;
    const int32_t mode = checked_stage_mode(family, mode_record);
    check_stage_plan(plan, mode);
    if (stage_mode_kernel_free(family, mode))
        return new (storage.bytes) KernelFreeInputStage(mode_record, plan, source, source_length);
    return new (storage.bytes) KernelInputStage(mode_record, plan, source, source_length, family.reads_ahead);
}

OutputStageViews make_output_stage(const ModuleDescriptor& module, OutputStageStorage& storage,
                                   const void* mode_record, const StagePlan* plan, uint32_t scale_index,
                                   uint32_t memory_k, void* entries, uint32_t carry_k, const OutputWindow& window,
                                   uint8_t streaming_stores) {
    const StageFamily& family = module.stages;
    const int32_t mode = checked_stage_mode(family, mode_record);
    check_stage_plan(plan, mode);
    // The mode serves both as the key for the entry format and, below, as the number of primes to
    // scale.
    const CarryEntryFormat format = carry_entry_format(module, uint32_t(mode));
    // The limb form stops with its own report; the word forms' owners
    // promise the order, which the block addressing relies on.
    if (!format.limbs && memory_k < carry_k) invalid_function_parameters();
    const CarryBufferB carries(memory_k, entries, carry_k, format);
    CarryOutputStage* stage;
    if (stage_mode_kernel_free(family, mode))
        stage = new (storage.bytes) KernelFreeOutputStage(mode_record, plan, uint32_t(mode), scale_index,
                                                          streaming_stores, carries, window);
    else
        stage = new (storage.bytes)
            KernelOutputStage(mode_record, plan, uint32_t(mode), scale_index, streaming_stores, carries, window);
    // Both views are the same object seen through its two bases. Their addresses may differ, so
    // one must not be cast to the other.
    return {stage, stage};
}

bool stage_mode_kernel_free(const StageFamily& family, int32_t mode) {
    // Zero means the family has no kernel-free modes. With kernel_free_from = 6, modes 6 and up
    // are kernel-free and mode 5 is not.
    return family.kernel_free_from != 0 && mode >= family.kernel_free_from;
}

int32_t checked_stage_mode(const StageFamily& family, const void* mode_record) {
    int32_t mode;
    // Copied bytewise, so the record needs no particular type or alignment, only four readable
    // bytes at its start.
    std::memcpy(&mode, mode_record, sizeof(mode));
    if (mode < family.min_mode || mode > family.max_mode) fatal_error("Invalid Mode");
    return mode;
}

void check_stage_plan(const StagePlan* plan, int32_t mode) {
    // The null tests must stay ahead of the reads they guard. A zero block_bits would make
    // words_per_block zero and words_in_source divide by it. The point area must hold a block of
    // words because padded input and finished output are both placed there: 256 bits need at least
    // 32 bytes.
    if (plan == nullptr || plan->kernels == nullptr || plan->kernels->mode != mode || plan->block_bits == 0 ||
        plan->block_bits % 32 != 0 || plan->point_bytes < plan->block_bits / 8)
        invalid_function_parameters();
}

// Keeps the pointers as given, so record, plan and source must stay valid while the stage is used.
// The plan must already be checked: 256 block bits give 8 words, and a remainder would be lost
// silently.
InputStage::InputStage(const void* mode_record, const StagePlan* plan, const uint32_t* source, uint64_t source_length)
    : mode_record(mode_record),
      plan(plan),
      words_per_block(plan->block_bits / 32),
      source(source),
      source_length(source_length) {}

OutputStage::OutputStage(const void* mode_record, const StagePlan* plan)
    : mode_record(mode_record), plan(plan), words_per_block(plan->block_bits / 32) {}

// With 256 block bits and staged_bytes 0 this is 32 bytes; with staged_bytes 64 the wider staged
// layout wins.
uint64_t read_block_scratch_bytes(const StagePlan& plan) { return std::max(plan.block_bits / 8, plan.staged_bytes); }

uint64_t write_block_scratch_bytes(const StagePlan& plan) { return plan.row_bytes; }

}  // namespace kvp
