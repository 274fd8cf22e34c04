// The transfers of the passes of both disk-swapping families, as stages of
// the pipeline (swap_pipeline.h) that leave only the arithmetic to the
// family: column groups of a segment, groups of contiguous blocks, and the
// top passes between words and points. Each lays its halves out at the
// start of the buffer (one half for the sequential form) with the kernel's
// scratch after them.
#pragma once

#include <cstdint>

#include "transforms/swap/swap_pipeline.h"

namespace kvp {

class FarMemory;

// Groups of columns of a segment at `offset` seen as `rows` rows `stride`
// bytes apart: a group is one strided gather or scatter of `rows` pieces of
// its columns' `unit` bytes each.
class SwapColumnStage : public SwapPipelineStage {
public:
    SwapColumnStage(uint64_t columns, uint64_t per, uint64_t unit, uint64_t stride, uint64_t rows, FarMemory& far,
                    uint64_t offset, void* buffer, int halves);

    void read(uint64_t group, int half) override;
    void write(uint64_t group, int half) override;
    void read_async(uint64_t group, int half, AsyncSlot& slot, AsyncLauncher& launcher) override;
    void write_async(uint64_t group, int half, AsyncSlot& slot, AsyncLauncher& launcher) override;

protected:
    unsigned char* area(int half) const { return m_area[half]; }
    unsigned char* scratch() const { return m_scratch; }

private:
    uint64_t place(uint64_t group) const { return m_offset + first(group) * m_unit; }

    uint64_t m_unit;
    uint64_t m_stride;
    uint64_t m_rows;
    FarMemory& m_far;
    uint64_t m_offset;
    unsigned char* m_area[2];
    unsigned char* m_scratch;
};

struct SwapFarPlace {
    FarMemory* far;
    uint64_t offset;
};

// Groups of blocks of `block_bytes`, one contiguous transfer a far array: a
// group of operand 1 (and of operand 2 when given, into a second area of the
// half) is read, and the first area written to `written`. Operand 2's reads
// of a refill go in a job of their own when `second_apart`, else both
// operands' reads are one job.
class SwapBlockStage : public SwapPipelineStage {
public:
    SwapBlockStage(uint64_t blocks, uint64_t per, uint64_t block_bytes, SwapFarPlace written, SwapFarPlace read1,
                   const SwapFarPlace* read2, void* buffer, int halves, bool second_apart);

    void read(uint64_t group, int half) override;
    void write(uint64_t group, int half) override;
    void read_async(uint64_t group, int half, AsyncSlot& slot, AsyncLauncher& launcher) override;
    void write_async(uint64_t group, int half, AsyncSlot& slot, AsyncLauncher& launcher) override;
    void refill_async(uint64_t written, uint64_t group, int half, AsyncSlot* slots, AsyncLauncher& launcher) override;

protected:
    bool multiplies() const { return m_read2.far != nullptr; }
    unsigned char* first_area(int half) const { return m_first[half]; }
    unsigned char* second_area(int half) const { return m_second[half]; }
    unsigned char* scratch() const { return m_scratch; }

private:
    uint64_t place(const SwapFarPlace& place, uint64_t group) const;
    uint64_t bytes(uint64_t group) const { return width(group) * m_block_bytes; }
    void read1(uint64_t group, int half);

    uint64_t m_block_bytes;
    SwapFarPlace m_written, m_read1, m_read2;
    bool m_second_apart;
    unsigned char* m_first[2];
    unsigned char* m_second[2];
    unsigned char* m_scratch;
};

// The words of a top pass: their far array and base, the word-side position
// of the pass's first column, and the bounds (forward: the words end at hi,
// zeros beyond; inverse: only positions in [lo, hi) are written).
struct SwapWordsPlace {
    FarMemory* far;
    uint64_t base;
    uint64_t position;
    uint64_t lo, hi;
};

// The top passes: column groups of a whole transform seen as `rows` rows of
// `row_length` columns, each half a point area (`point` bytes a column of a
// row) and a word area (`word` bytes). Forward: words gathered, points
// scattered into the transform; inverse: points gathered, words scattered
// into the window.
class SwapTopStage : public SwapPipelineStage {
public:
    SwapTopStage(bool forward, uint64_t columns, uint64_t per, uint64_t point, uint64_t word, uint64_t rows,
                 uint64_t row_length, SwapWordsPlace words, FarMemory& transform, uint64_t transform_offset,
                 void* buffer, int halves);

    void read(uint64_t group, int half) override;
    void write(uint64_t group, int half) override;
    void read_async(uint64_t group, int half, AsyncSlot& slot, AsyncLauncher& launcher) override;
    void write_async(uint64_t group, int half, AsyncSlot& slot, AsyncLauncher& launcher) override;

protected:
    bool forward() const { return m_forward; }
    unsigned char* points(int half) const { return m_points[half]; }
    unsigned char* words(int half) const { return m_words_area[half]; }
    unsigned char* scratch() const { return m_scratch; }
    // Whether any word of the group's row pieces lies in the words' window.
    bool in_window(uint64_t group) const;

private:
    uint64_t point_place(uint64_t group) const { return m_transform_offset + first(group) * m_point; }
    uint64_t word_position(uint64_t group) const { return m_words.position + first(group) * m_word; }

    bool m_forward;
    uint64_t m_point, m_word, m_rows, m_row_length;
    SwapWordsPlace m_words;
    FarMemory& m_transform;
    uint64_t m_transform_offset;
    unsigned char* m_points[2];
    unsigned char* m_words_area[2];
    unsigned char* m_scratch;
};

}  // namespace kvp
