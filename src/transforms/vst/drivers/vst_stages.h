// The Vector Transform's stage objects: the bridge between 32-bit word
// operands and the working rows of a transform (one block of every prime,
// block_stride vectors apart). Input stages turn block i of an operand
// (words i * W to i * W + W - 1, W = 3 * (n - 1) * L / 4) into residues of
// every prime; output stages scale, reconstruct, carry and pack block i of
// the inverse-transformed residues into result words. Beside the stages of
// in-memory operations: an input stage over a whole in-memory buffer and the
// far-memory products' output stage.
//
// Stages are small objects an operation builds for one product, on its stack
// or in the generic stage storage; they own nothing. They are the generic
// InputStage / OutputStage of the module (drivers written against those work
// on them); the generic slots forward to the named steps below. The slot
// logic is written once; the mode (the record's prime count, 4 to 11) only
// picks the data kernels. Any other count ends the program with
// "Invalid Mode".
//
// Every caller gives read_block and write_block one 32-byte aligned scratch
// row of vst_stage_row_bytes: the point fields of an input stage, the point
// buffer of an output stage. Working rows are as large and as aligned.
#pragma once

#include <cstdint>

#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt/swap_carry_finish.h"
#include "transforms/ntt/swap_carry_stage.h"

namespace kvp {

struct VstTables;
struct VstLayout;
struct VstStageKernels;

// Bytes of one working row, and of the scratch row of read_block and
// write_block: primes * block_stride vectors.
uint64_t vst_stage_row_bytes(const VstTables& tables, const VstLayout& layout);

// What every Vector Transform stage reads. Built first, so the generic base
// finds its plan (the layout, carry_span bits per block, the row bytes).
struct VstStageFrame {
    // Stops with "Invalid Mode" for a prime count outside 4 to 11.
    VstStageFrame(const VstTables& tables, const VstLayout& layout);

    const VstTables& tables;
    const VstLayout& layout;
    const VstStageKernels& kernels;
    StagePlan stage_plan;  // no StageKernels: the slots call the mode's kernels
};

// The slots both input stages share.
class VstInputBase : public VstStageFrame, public InputStage {
public:
    // The point fields of one block (F arrays of L entries) to residues of
    // every prime in the working row; with `next` the prefetching kernel
    // pulls those words into the cache. The fields are overwritten.
    void to_residues(double* row, uint64_t* fields, const uint32_t* next) const;
    // One block's W words to point fields.
    void unpack(uint64_t* fields, const uint32_t* words) const;

    // The generic slots: convert_block is to_residues, copy_block unpack.
    void convert_block(void* row, const uint32_t* fields, const uint32_t* next) override;
    void copy_block(uint32_t* fields, const uint32_t* words) override;

protected:
    VstInputBase(const VstTables& tables, const VstLayout& layout, const uint32_t* words, uint64_t length);
    ~VstInputBase() = default;
};

// Reads an operand of `length` words; blocks past its end read as zeros.
class VstInputStage final : public VstInputBase {
public:
    VstInputStage(const VstTables& tables, const VstLayout& layout, const uint32_t* words, uint64_t length);

    // Block `block` into the working row, the scratch row holding its fields
    // on the way. A block wholly past the operand clears the row and returns
    // 1; one reaching past the end is read from a zero-padded copy in the
    // row. `next_block` (or no_next_block) is prefetched when it lies wholly
    // within the operand.
    int32_t read_block(void* row, uint64_t block, void* scratch, uint64_t next_block) override;
    // The words read_block prefetches for `next_block`: null (the plain
    // residue kernel) for no_next_block or a block not wholly within the
    // operand.
    const uint32_t* next_words(uint64_t next_block) const;
};

// Reads whole blocks of an in-memory buffer, with no range checks; every
// block read must lie wholly within the buffer.
class VstBufferInputStage final : public VstInputBase {
public:
    VstBufferInputStage(const VstTables& tables, const VstLayout& layout, const uint32_t* words);

    // Returns 0; the next block is prefetched unless it is no_next_block.
    int32_t read_block(void* row, uint64_t block, void* scratch, uint64_t next_block) override;
};

// The steps both output stages share, on the scratch row as point buffer.
class VstOutputBase : public VstStageFrame, public OutputStage {
public:
    // Every prime's residues times length_inverses[scale_index], reduced
    // twice into the balanced range; the spare vectors are left alone.
    void scale(double* row) const;
    // The reconstruct kernel: the row's residues to n planes of L columns in
    // the point buffer; returns the block's check value.
    uint64_t reconstruct(const double* row, int64_t* points) const;
    // The carry kernel on the point buffer with one carry entry.
    void carry(int64_t* points, int64_t* entry) const;
    // The pack kernel: W words to `destination`; streaming asks for
    // non-temporal stores (fence before reading the words).
    void pack(const int64_t* points, uint32_t* destination, bool streaming) const;

    // The generic slots: recombine_block is reconstruct, sum_rows carry then
    // pack, copy_block a plain copy of W words.
    uint64_t recombine_block(void* points, const void* row) override;
    void copy_block(uint32_t* destination, const uint32_t* words) override;
    void sum_rows(uint32_t* words, const void* points, void* entry) override;

    const CarryBufferB& carries() const { return carries_; }
    CarryBufferB& carries() { return carries_; }

protected:
    // Stops with "CarryBufferB(): memory_k < carry_k" when memory_k < carry_k;
    // clears the 2^carry_k entries when carry_memory is not null.
    VstOutputBase(const VstTables& tables, const VstLayout& layout, uint32_t scale_index, uint32_t memory_k,
                  void* carry_memory, uint32_t carry_k);
    ~VstOutputBase() = default;
    // Scale, reconstruct and carry of block `block`; returns the check value.
    uint64_t settle_block(double* row, uint64_t block, int64_t* points);

    CarryBufferB carries_;
    uint32_t scale_index_;
};

// Writes the words [first, end) of the result into window.words, carrying
// between the blocks of each carry group (2^(memory_k - carry_k) blocks in
// ascending order per group, one group per task); after the last block one
// finish of CarryFinisher applies the groups' carries. The finish adds a
// group's carry at the next group's first word and knows no unkept word, so
// with several groups the window starts in the first group or on a group's
// first word.
class VstOutputStage final : public VstOutputBase, public CarryFinisher {
public:
    VstOutputStage(const VstTables& tables, const VstLayout& layout, uint32_t scale_index, uint32_t memory_k,
                   void* carry_memory, uint32_t carry_k, const OutputWindow& window, bool streaming);

    // Block `block` of the inverse-transformed residues in the working row
    // (scaled in place) to result words; returns its check value. A block
    // at or past `end` returns 0 and touches nothing; one wholly before
    // `first` only carries. Whole kept blocks are packed straight into the
    // window (streaming when asked), straddling ones through the row.
    uint64_t write_block(void* row, uint64_t block, void* scratch) override;

    void release() override {}
    uint8_t finish_linear(Parallelizer& parallelizer, uint64_t tasks) override;
    uint8_t finish_cyclic(Parallelizer& parallelizer, uint64_t tasks) override;
    uint8_t finish_negacyclic(Parallelizer& parallelizer, uint64_t tasks) override;

    const OutputWindow& window() const { return window_; }

private:
    OutputWindow window_;
};

// The far-memory products' output stage: every block's words go to the
// destination buffer (block i at word i * W) with streaming stores; the
// buffer is set per batch before its blocks are written. The far side is
// the shared one.
class VstSwapCarryStage final : public VstOutputBase, public SwapCarryGroups {
public:
    VstSwapCarryStage(const VstTables& tables, const VstLayout& layout, uint32_t scale_index, uint32_t memory_k,
                      void* carry_memory, SwapCarryLevels levels, uint32_t base_k);

    uint64_t write_block(void* row, uint64_t block, void* scratch) override;
};

// The factories of the operations: the stage built in the caller's storage.
VstInputStage* make_input_stage_vst(InputStageStorage& storage, const VstTables& tables, const VstLayout& layout,
                                    const uint32_t* words, uint64_t length);
VstBufferInputStage* make_buffer_input_stage_vst(InputStageStorage& storage, const VstTables& tables,
                                                 const VstLayout& layout, const uint32_t* words);
VstOutputStage* make_output_stage_vst(OutputStageStorage& storage, const VstTables& tables, const VstLayout& layout,
                                      uint32_t scale_index, uint32_t memory_k, void* carry_memory, uint32_t carry_k,
                                      const OutputWindow& window, bool streaming);
// carry_k = base_levels + min(memory_k - base_levels, limit).
VstSwapCarryStage* make_swap_carry_stage_vst(OutputStageStorage& storage, const VstTables& tables,
                                             const VstLayout& layout, uint32_t scale_index, uint32_t base_levels,
                                             uint32_t memory_k, uint32_t limit, void* carry_memory);

}  // namespace kvp
