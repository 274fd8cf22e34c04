// The far Hybrid NTT's arithmetic for the disk-swapping passes
// (transforms/swap/swap_kernel.h): a point is one ring element
// (element_bytes), a word-side point the M words of one piece (q = 4M
// bytes). Every operation is one of the engine's (hybrid_ntt_swap.h):
//
// - the top forward pass over the whole transform of k levels seen as 2^c
//   rows: the block's pieces into elements, and its c column levels twisted
//   by column (forward_columns_input with the transform's k levels);
// - a column pass of l levels over a sub-transform of 2^b elements, itself
//   an untwisted transform split the same way: forward_columns /
//   inverse_columns with b as the transform's levels;
// - the block pass: square / multiply of blocks of 2^S elements with the
//   element products on the workspace's FFT tables, the blocks spread over
//   the tasks, each task on its own scratch slice;
// - the top inverse pass: inverse_columns_output into a block's words, each
//   of the 2^c rows with its tail buffer kept across the column blocks,
//   which the pass runs in increasing order.
//
// Every coefficient is written, from word 0 on: the pass stores only the
// window [s, end), and the finish adds each row's last tail where the next
// row starts, the carry rippling up through far memory to the window's end.
// A row that starts below s passes a carry into the window through words
// that are not stored: its record keeps the row's first T = e − M words
// below s (those the tail is added to) and whether the rest of it below s is
// all ones, the one case in which a carry passes on, so the carry that
// reaches the window is exact.
#pragma once

#include <cstdint>

#include "numbers/swap_context.h"
#include "transforms/fft/hybrid_ntt_swap.h"
#include "transforms/swap/swap_kernel.h"

namespace kvp {

class FarMemory;
class TransformTableSet;

// The top inverse pass's rows and where their words go: the window
// [s, end) of product words (32-bit), word s at byte `offset` of
// `destination`.
struct HybridNttSwapRows {
    uint32_t* tails = nullptr;  // 2^pass_levels buffers of element_stride words
    uint32_t* low = nullptr;    // as many records: T words, then the all-ones flag
    FarMemory* destination = nullptr;
    uint64_t offset = 0;
    uint64_t s = 0;
    uint64_t end = 0;
};

class HybridNttSwapKernel final : public SwapKernel {
public:
    // The transform's engine on the task slices at `work` (work_bytes); the
    // block pass's element products on `tables` (may be null when the
    // elements need no FFT).
    HybridNttSwapKernel(const HybridNttSwapTransform& t, void* work, TransformTableSet* tables);

    // The inverse's rows; their tails and records are cleared.
    void set_rows(const HybridNttSwapRows& rows);

    void sqr_blocks(uint32_t S, uint64_t n, void* data, void* scratch, Parallelizer* parallelizer, uint64_t tasks,
                    void* extra) const override;
    void mul_blocks(uint32_t S, uint64_t n, void* data1, const void* data2, void* scratch,
                    Parallelizer* parallelizer, uint64_t tasks, void* extra) const override;
    void forward_columns(uint32_t l, uint64_t u, void* points, uint32_t b, uint64_t j0, void* scratch,
                         Parallelizer* parallelizer, uint64_t tasks, void* extra) const override;
    void inverse_columns(uint32_t l, uint64_t u, void* points, uint32_t b, uint64_t j0, void* scratch,
                         Parallelizer* parallelizer, uint64_t tasks, void* extra) const override;
    void forward_input_columns(uint32_t c, uint64_t u, const void* words, void* points, uint32_t k, uint64_t j0,
                               void* scratch, Parallelizer* parallelizer, uint64_t tasks, void* extra) const override;
    // Returns the OR of the coefficient flags; a top pass of more rows than
    // the rows set, or one without rows, stops as an invalid call.
    uint64_t inverse_output_columns(uint32_t c, uint64_t u, void* words, void* points, uint32_t k, uint64_t j0,
                                    void* scratch, Parallelizer* parallelizer, uint64_t tasks,
                                    void* extra) const override;

    // After the top inverse pass: each row's last tail added where the next
    // row starts, clipped to the window, with what the rows below the window
    // carry into it; the carry out of the window's end is dropped. The
    // scratch's buffer carries the far words; a small window is finished in
    // it (swap_settle_window).
    void finish(const SwapScanContext& scratch) const;

private:
    // The tails added into the window's words at `offset` of `far`.
    void add_tails(const SwapScanContext& scratch, FarMemory& far, uint64_t offset) const;

    // The transform's engine on at most `tasks` tasks.
    HybridNttSwapEngine columns_engine(uint64_t tasks) const;
    // Row records of the words of a block of the top inverse pass that lie
    // below the window.
    void note_low_words(uint32_t c, uint64_t u, const uint32_t* words, uint32_t k, uint64_t j0) const;

    const HybridNttSwapTransform& t_;
    unsigned char* work_;
    HybridNttSwapEngine elements_;  // with the tables, depth 0
    HybridNttSwapRows rows_;
};

}  // namespace kvp
