/*
 * Converts 32-bit operand words to per-prime residues before a transform and turns residues back
 * into words after it. On input a block is unpacked to 64-bit fields in the scratch row, then
 * reduced into the working row. On output the working row is scaled and reconstructed into points
 * in the scratch row, which are carried and packed. The two rows must therefore be separate
 * buffers. Input blocks are independent of each other, but output blocks share carry entries, so
 * the blocks of a carry group must be written in ascending order and a finish call must come after
 * the last one.
 */
#include "transforms/vst/drivers/vst_stages.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/fatal.h"
#include "multiply/twiddle_sizer.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/kernels/vst_pack_kernels.h"
#include "transforms/vst/kernels/vst_stage_kernels.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {

namespace {

// The kernel table is looked up and tested once per stage, while the frame is being built. Later
// steps call through the reference without testing it again.
const VstStageKernels& checked_kernels(const VstTables& tables) {
    const VstStageKernels* kernels = vst_stage_kernels(tables.primes);
    if (kernels == nullptr) fatal_error("Invalid Mode");
    return *kernels;
}

}  // namespace

// The cast comes first so that the whole product is computed in 64 bits. With 4 primes and a
// block_stride of 66, a row takes 4 * 66 * 32 = 8448 bytes.
uint64_t vst_stage_row_bytes(const VstTables& tables, const VstLayout& layout) {
    return uint64_t(tables.primes) * layout.block_stride * 32;
}

// Only references and a pointer to the layout are kept, so tables and layout must outlive the
// stage. A layout changed afterwards would no longer agree with the sizes computed here.
VstStageFrame::VstStageFrame(const VstTables& tables, const VstLayout& layout)
    : tables(tables),
      layout(layout),
      kernels(checked_kernels(tables)),
      stage_plan{&layout, nullptr, 32 * vst_input_words(tables.primes, layout.kernel_length),
                 vst_stage_row_bytes(tables, layout), uint64_t(tables.primes) * layout.kernel_length * 8} {}

// ---- input ----

VstInputBase::VstInputBase(const VstTables& tables, const VstLayout& layout, const uint32_t* words, uint64_t length)
    : VstStageFrame(tables, layout), InputStage(&tables, &stage_plan, words, length) {}

void VstInputBase::to_residues(double* row, uint64_t* fields, const uint32_t* next) const {
    if (next != nullptr)
        kernels.residues_prefetch(tables, layout, row, fields, next);
    else
        kernels.residues(tables, layout, row, fields);
}

void VstInputBase::unpack(uint64_t* fields, const uint32_t* words) const {
    kernels.unpack(layout.kernel_length, fields, words);
}

// The const on fields is cast away: the caller's buffer must really be writable, and its contents
// are used up by the call.
void VstInputBase::convert_block(void* row, const uint32_t* fields, const uint32_t* next) {
    // The residue kernels turn the fields into doubles in place.
    to_residues(static_cast<double*>(row), reinterpret_cast<uint64_t*>(const_cast<uint32_t*>(fields)), next);
}

// Unlike the output side's copy_block this expands the data: the destination receives 64-bit point
// fields, so it must be sized for those and not for W words.
void VstInputBase::copy_block(uint32_t* fields, const uint32_t* words) {
    unpack(reinterpret_cast<uint64_t*>(fields), words);
}

VstInputStage::VstInputStage(const VstTables& tables, const VstLayout& layout, const uint32_t* words,
                             uint64_t length)
    : VstInputBase(tables, layout, words, length) {}

// With w = 576 and n = 1000, block 0 is read in place, block 1 starts at word 576 and reaches
// 1152, so it is padded, and block 2 is past n / w = 1 and reads as zeros. An empty operand takes
// the zero path for block 0 as well, so its source pointer is never read.
int32_t VstInputStage::read_block(void* row, uint64_t block, void* scratch, uint64_t next_block) {
    const uint64_t w = words_per_block, n = source_length;
    // block <= n / w keeps block * w from wrapping.
    if (block > n / w || block * w >= n) {
        std::memset(row, 0, stage_plan.point_bytes);
        return 1;
    }
    const uint64_t start = block * w;
    const uint32_t* words = source + start;
    if (start + w > n) {
        // The row is overwritten only after unpack has read the copy.
        auto* padded = static_cast<uint32_t*>(row);
        // The row can hold the copy because W words are 3 * (n - 1) * L bytes, n being the prime
        // count here, less than the n * L doubles of the residues. For w = 576, n = 1000 and start
        // = 576, 424 words are copied and 152 cleared.
        std::memcpy(padded, words, (n - start) * 4);
        std::memset(padded + (n - start), 0, (start + w - n) * 4);
        words = padded;
    }
    auto* fields = static_cast<uint64_t*>(scratch);
    unpack(fields, words);
    to_residues(static_cast<double*>(row), fields, next_words(next_block));
    return 0;
}

const uint32_t* VstInputStage::next_words(uint64_t next_block) const {
    // (next_block + 1) * w <= source_length, without wrapping.
    const bool inside = next_block != no_next_block && next_block < source_length / words_per_block;
    // The floor division counts complete blocks only. With 1000 words and 576 per block it gives
    // 1, so block 0 may be prefetched but the partial block 1 may not, although read_block accepts
    // it.
    return inside && source != nullptr ? source + next_block * words_per_block : nullptr;
}

// The largest length stands for an operand without an end; this class's read_block never consults
// it.
VstBufferInputStage::VstBufferInputStage(const VstTables& tables, const VstLayout& layout, const uint32_t* words)
    : VstInputBase(tables, layout, words, ~uint64_t(0)) {}

int32_t VstBufferInputStage::read_block(void* row, uint64_t block, void* scratch, uint64_t next_block) {
    auto* fields = static_cast<uint64_t*>(scratch);
    unpack(fields, source + block * words_per_block);
    // Only the no_next_block marker is filtered out, not the range. The caller has to pass it with
    // the last block, or the prefetch pointer would lie outside the buffer.
    const bool prefetch = next_block != no_next_block && source != nullptr;
    to_residues(static_cast<double*>(row), fields, prefetch ? source + next_block * words_per_block : nullptr);
    return 0;
}

// ---- output ----

VstOutputBase::VstOutputBase(const VstTables& tables, const VstLayout& layout, uint32_t scale_index,
                             uint32_t memory_k, void* carry_memory, uint32_t carry_k)
    : VstStageFrame(tables, layout),
      OutputStage(&tables, &stage_plan),
      carries_(memory_k, carry_memory, carry_k, carry_entry_format(vst_stage_family, uint32_t(tables.primes))),
      scale_index_(scale_index) {}

void VstOutputBase::scale(double* row) const { vst_scale_row(tables, layout, row, scale_index_); }

uint64_t VstOutputBase::reconstruct(const double* row, int64_t* points) const {
    return kernels.reconstruct(tables, layout, tables.crt_constants, row, points);
}

void VstOutputBase::carry(int64_t* points, int64_t* entry) const {
    kernels.carry(layout.kernel_length, points, entry);
}

// The kernel choice depends on the destination and the streaming flag as well as on the mode, so
// it is made at each call instead of being held in the frame.
void VstOutputBase::pack(const int64_t* points, uint32_t* destination, bool streaming) const {
    const uint32_t n = uint32_t(tables.primes);
    vst_pack_kernel(n, layout.kernel_length, streaming, destination)(layout.kernel_length, points, destination);
}

uint64_t VstOutputBase::recombine_block(void* points, const void* row) {
    return reconstruct(static_cast<const double*>(row), static_cast<int64_t*>(points));
}

void VstOutputBase::copy_block(uint32_t* destination, const uint32_t* words) {
    std::memcpy(destination, words, words_per_block * 4);
}

// The carry step changes the points before they are packed, so the caller's buffer is modified
// despite its const. Packing is not streamed, so the words can be read without a fence.
void VstOutputBase::sum_rows(uint32_t* words, const void* points, void* entry) {
    auto* columns = static_cast<int64_t*>(const_cast<void*>(points));
    carry(columns, static_cast<int64_t*>(entry));
    pack(columns, words, false);
}

// The order is fixed: reconstruct needs scaled residues, and carry needs the points it produces.
// The check value is taken before the carry, so it does not depend on neighbouring blocks.
// Afterwards the row's residues are no longer needed and write_block may reuse the row.
uint64_t VstOutputBase::settle_block(double* row, uint64_t block, int64_t* points) {
    scale(row);
    const uint64_t check = reconstruct(row, points);
    // Without carry memory a block's carry out goes nowhere.
    int64_t lone_entry[vst_carry_entry_words(vst_max_primes)] = {};
    // Blocks of one group share an entry, which takes the carry from each block to the next. With
    // memory_k = 5 and carry_k = 2 there are 4 entries for 8 blocks each, so block 13 continues
    // from block 12 in the second group.
    auto* entry = carries_.entries() != nullptr ? static_cast<int64_t*>(carries_.entry_for_block(block)) : lone_entry;
    carry(points, entry);
    return check;
}

VstOutputStage::VstOutputStage(const VstTables& tables, const VstLayout& layout, uint32_t scale_index,
                               uint32_t memory_k, void* carry_memory, uint32_t carry_k, const OutputWindow& window,
                               bool streaming)
    : VstOutputBase(tables, layout, scale_index, memory_k, carry_memory, carry_k),
      CarryFinisher(scale_index, streaming ? 1 : 0),
      window_(window) {}

uint64_t VstOutputStage::write_block(void* row, uint64_t block, void* scratch) {
    const uint64_t w = words_per_block, first = window_.first, end = window_.end;
    // A block at or past the end returns before settle_block, so its row stays unscaled and its
    // group's carry entry stays as the last processed block left it.
    if (block > end / w || block * w >= end) return 0;
    const uint64_t begin = block * w, stop = begin + w;
    auto* points = static_cast<int64_t*>(scratch);
    const uint64_t check = settle_block(static_cast<double*>(row), block, points);
    // This test has to follow settle_block: the words are dropped, but the next block still needs
    // this one's carry.
    if (stop <= first) return check;
    if (begin < first || end < stop) {
        // Straddles an end of the window: packed into the row, the kept
        // words copied out.
        auto* words = static_cast<uint32_t*>(row);
        pack(points, words, false);
        // With w = 576 and a window of [600, 1500), block 1 covers 576 to 1152 and copies 552
        // words from offset 24 to the window's start. Block 2 covers 1152 to 1728 and copies 348
        // words to offset 552, which completes the 900 kept words.
        const uint64_t lo = std::max(begin, first), hi = std::min(stop, end);
        std::memcpy(window_.words + (lo - first), words + (lo - begin), (hi - lo) * 4);
    } else {
        // Pack writes all W words, so the direct path is taken only when the whole block lies
        // inside the window; otherwise it would write outside the caller's buffer.
        pack(points, window_.words + (begin - first), streaming_stores != 0);
    }
    return check;
}

// Call this after every write_block has returned, since it works on the carry entries those calls
// leave behind.
uint8_t VstOutputStage::finish_linear(Parallelizer& parallelizer, uint64_t tasks) {
    carries_.finish_linear(words_per_block, window_, &parallelizer, tasks);
    return 0;
}

uint8_t VstOutputStage::finish_cyclic(Parallelizer& parallelizer, uint64_t tasks) {
    carries_.finish_cyclic(words_per_block, window_, &parallelizer, tasks);
    return 0;
}

// Of the three finishes, this is the one that passes on a result from the carry buffer; the others
// return a constant 0.
uint8_t VstOutputStage::finish_negacyclic(Parallelizer& parallelizer, uint64_t tasks) {
    return carries_.finish_negacyclic(words_per_block, window_, parallelizer, tasks);
}

// SwapCarryGroups is given carries_ and words_per_block, so VstOutputBase has to stay first in the
// base list to have them built by then.
VstSwapCarryStage::VstSwapCarryStage(const VstTables& tables, const VstLayout& layout, uint32_t scale_index,
                                     uint32_t memory_k, void* carry_memory, SwapCarryLevels levels, uint32_t base_k)
    : VstOutputBase(tables, layout, scale_index, memory_k, carry_memory, levels.carry_k),
      SwapCarryGroups(carries_, words_per_block, levels, base_k) {}

// No window is tested here: each block writes its full W words, so the destination must be set
// beforehand and have room for them. The stores are streamed, so a fence is needed before the
// words are read.
uint64_t VstSwapCarryStage::write_block(void* row, uint64_t block, void* scratch) {
    auto* points = static_cast<int64_t*>(scratch);
    const uint64_t check = settle_block(static_cast<double*>(row), block, points);
    pack(points, destination() + block * words_per_block, true);
    return check;
}

// ---- factories ----

static_assert(sizeof(VstInputStage) <= sizeof(InputStageStorage));
// Placement new does not check the size of the storage, so each stage type built by a factory
// needs an assertion like these.
static_assert(sizeof(VstBufferInputStage) <= sizeof(InputStageStorage));
static_assert(sizeof(VstOutputStage) <= sizeof(OutputStageStorage));
static_assert(sizeof(VstSwapCarryStage) <= sizeof(OutputStageStorage));

VstInputStage* make_input_stage_vst(InputStageStorage& storage, const VstTables& tables, const VstLayout& layout,
                                    const uint32_t* words, uint64_t length) {
    // The stage lives in the caller's storage and must not be deleted; building another stage in
    // the same storage overwrites it.
    return new (storage.bytes) VstInputStage(tables, layout, words, length);
}

VstBufferInputStage* make_buffer_input_stage_vst(InputStageStorage& storage, const VstTables& tables,
                                                 const VstLayout& layout, const uint32_t* words) {
    return new (storage.bytes) VstBufferInputStage(tables, layout, words);
}

VstOutputStage* make_output_stage_vst(OutputStageStorage& storage, const VstTables& tables, const VstLayout& layout,
                                      uint32_t scale_index, uint32_t memory_k, void* carry_memory, uint32_t carry_k,
                                      const OutputWindow& window, bool streaming) {
    return new (storage.bytes)
        VstOutputStage(tables, layout, scale_index, memory_k, carry_memory, carry_k, window, streaming);
}

// With base_levels = 4 and limit = 3, a memory_k of 10 gives carry_k = 4 + min(6, 3) = 7, that is
// 128 entries for groups of 8 blocks. A memory_k of 5 gives carry_k = 5, so each block is a group
// of its own.
VstSwapCarryStage* make_swap_carry_stage_vst(OutputStageStorage& storage, const VstTables& tables,
                                             const VstLayout& layout, uint32_t scale_index, uint32_t base_levels,
                                             uint32_t memory_k, uint32_t limit, void* carry_memory) {
    // Unsigned, as the fields are: memory_k below base_levels wraps to the
    // limit and stops in the carry buffer.
    return new (storage.bytes) VstSwapCarryStage(tables, layout, scale_index, memory_k, carry_memory,
                                                 swap_carry_levels(base_levels, memory_k, limit), base_levels);
}

}  // namespace kvp
