// The far-memory recursion of one block and the run of one far part
// (swap_blocks.cpp), the parts driver (swap_parts_loop.cpp), the context they
// run in, and what they share: the checkpoint names of every form and the
// registration of a far number with a frame.
//
// A range is first tried whole in the working memory (swap_block_leaf): its
// in-memory block is planned with no progress levels, then with the block's
// levels; when one of them fits, it runs there (exact ranges checked against
// their residues) and its results are copied out to far memory. A range that
// fits neither is split (swap_split_point) and both halves are summed into
// the caller's numbers, the left half's results kept by the level's frame
// ("P0", "Q0", ...) before the right half runs, the right half's ("P1", ...)
// before the merge.
#pragma once

#include <array>
#include <cstdint>

#include "checkpoint/checkpoint_manager.h"
#include "series/bsr/swap_merges.h"
#include "series/swap_series.h"

namespace kvp {

class StatusNode;

// The context of a swap-mode series run over `swap` (its buffer as the
// working memory, its tasks, parallelizer, tables, allocator and log).
BSR_ContextS swap_series_context(const SwapContext& swap, CheckpointManager& checkpoints);

namespace BinarySplitting {

// Evaluates [a, b) of the block into `out` (contents replaced), resumable at
// every level; depth is the caller's recursion depth (0 at the top).
// "Size exceeded for plan." when the range is larger than the block was
// planned for.
template <SeriesForm F>
void swap_block_run(const BsrSwapBlockPlan<F>& block, const BSR_ContextS& context, StatusNode* progress,
                    const SwapResults<F>& out, uint32_t depth, uint64_t a, uint64_t b);

// Evaluates the swap plan: the tail in memory, then each far part from the
// last to the first merged onto the running result, one checkpoint per part.
// BinaryBBP and CommonP2B3 leave P, Q; BrentMcMillanAB leaves Q, R, S.
template <SeriesForm F>
void swap_run_parts(const PSR_SeriesPartsS<F>& plan, const BSR_ContextS& context, StatusNode* progress,
                    SwapFloat64O& x, SwapFloat64O& y);
void swap_run_parts(const PSR_SeriesPartsS<SeriesForm::BrentMcMillanAB>& plan, const BSR_ContextS& context,
                    StatusNode* progress, SwapFloat64O& Q, SwapFloat64O& R, SwapFloat64O& S);

// The names a form's frames and errors carry; they are part of the
// checkpoint file and never change.
struct SwapFormNames {
    const char* leaf;      // BSR_BlockS::BSR_End()
    const char* level;     // BSR_BlockS::BSR_S(): the frame of each level, and the entry's errors
    const char* part;      // PSR_BlockS::run()
    const char* driver;    // PSR_SeriesPartsS::run(): the driver's frame
    const char* driver_error;  // the driver's buffer checks
};

template <SeriesForm F>
constexpr SwapFormNames swap_form_names() {
    if constexpr (F == SeriesForm::Hyperdescent) {
        return {"BinarySplitting::Hyperdescent::BSR_BlockS::BSR_End()",
                "BinarySplitting::Hyperdescent::BSR_BlockS::BSR_S()", nullptr, nullptr, nullptr};
    } else if constexpr (F == SeriesForm::BinaryBBP) {
        return {"BinarySplitting::BinaryBBP::BSR_BlockS::BSR_End()", "BinarySplitting::BinaryBBP::BSR_BlockS::BSR_S()",
                "BinarySplitting::BinaryBBP::PSR_BlockS::run()", "BinarySplitting::BinaryBBP::PSR_SeriesPartsS::run()",
                "BinaryBBP::PSR_SeriesPartsS::run()"};
    } else if constexpr (F == SeriesForm::CommonP2B3) {
        return {"BinarySplitting::CommonP2B3::BSR_BlockS::BSR_End()",
                "BinarySplitting::CommonP2B3::BSR_BlockS::BSR_S()", "BinarySplitting::CommonP2B3::PSR_BlockS::run()",
                "BinarySplitting::CommonP2B3::PSR_SeriesPartsS::run()", "CommonP2B3::PSR_SeriesPartsS::run()"};
    } else {
        return {"BinarySplitting::BrentMcMillanAB::BSR_BlockS::BSR_End()",
                "BinarySplitting::BrentMcMillanAB::BSR_BlockS::BSR_S()",
                "BinarySplitting::BrentMcMillanAB::PSR_BlockS::run()",
                "BinarySplitting::BrentMcMillanAB::PSR_SeriesPartsS::run()",
                "BrentMcMillanAB::PSR_SeriesPartsS::run()"};
    }
}

// Keys of a range's results: the left half (and a part) "P0", "Q0", "R0",
// "T0", the right half "P1", ...; the Brent-McMillan S is kept as "T".
inline constexpr std::array<const char*, 4> swap_left_keys = {"P0", "Q0", "R0", "T0"};
inline constexpr std::array<const char*, 4> swap_right_keys = {"P1", "Q1", "R1", "T1"};

// The frame takes x over (x is left empty) and returns the number it keeps,
// which on resuming must fit `figure`.
inline SwapFloat64O& swap_keep(StackFrame& frame, const BSR_ContextS& context, const char* key, uint64_t index,
                               SwapFloat64O& x, const ObjectFigure& figure) {
    return static_cast<SwapFloat64O&>(frame.process_object(*context.far_allocator, key, index, x, figure));
}

// CheckpointObjectException "Unknown checkpoint step." naming the function
// when a frame's stored step is past its last: a damaged or foreign
// checkpoint never passes for work done.
void check_swap_step(const char* function, uint64_t step, uint64_t last_step);

// BSR_End: the results of [a, b) in `out` and true, or false with nothing
// changed when the range fits the working memory in neither layout.
// BufferTooSmallException when the memory is below the block's minimum;
// "Unable to fit even 100 terms in memory." for a shorter range that does
// not fit.
template <SeriesForm F>
bool swap_block_leaf(const BsrSwapBlockPlan<F>& block, const BSR_ContextS& context, StatusNode* progress,
                     const SwapResults<F>& out, uint64_t a, uint64_t b);

// Where a range that does not fit is split: the cost midpoint; for
// BrentMcMillanAB the cost bisection of its model (in double-double past
// index 2^48 - 1) made even, both halves keeping terms.
template <SeriesForm F>
uint64_t swap_split_point(const BsrSwapBlockPlan<F>& block, uint64_t a, uint64_t b);

// PSR_BlockS::run: the part [a, b) summed by its block into the driver's
// numbers `out` (a temporary holds the result the running one lacks), kept
// by the part's frame, then merged with the running result of the parts
// after it; `out` receives the new running result.
template <SeriesForm F>
void swap_part_run(const PsrSwapNodePlan<F>& part, const BSR_ContextS& context, StatusNode* progress,
                   const SwapRunning<F>& out, const SwapRunningInputs<F>& running);

}  // namespace BinarySplitting
}  // namespace kvp
