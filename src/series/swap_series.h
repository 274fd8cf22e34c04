// Swap-mode series evaluation: the run context, the swap plan of a series
// (far-memory parts over an in-memory tail) and the far results of a range;
// the recursion, merges and parts driver over them are in series/bsr/swap_*.
//
// A far-memory part (PsrSwapNodePlan) is summed by its own recursion: a
// range whose in-memory evaluation fits the working memory runs there and is
// copied out to far memory; a larger one is cut at its cost midpoint, both
// halves summed into far numbers and merged by far products. Every level of
// that recursion, every part and the driver keep a checkpoint frame, so an
// interrupted run resumes in the half, part or merge it was working on. The
// frame names and keys are part of the checkpoint file and never change.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "numbers/swap_context.h"
#include "series/series_plans.h"
#include "swap/swap_float_o.h"

namespace kvp {

class CheckpointManager;
class EventLog;
class Parallelizer;

using SwapFloat64O = SwapFloatO<uint64_t>;

// The run context of every swap-mode series evaluation: the working memory
// that in-memory leaves and the tail use (the I/O buffer of the far-memory
// context, which the far operations use between them), the far-memory
// context itself, the checkpoint manager and the event log (may be null).
struct BSR_ContextS {
    uint64_t tasks = 1;
    Parallelizer* parallelizer = nullptr;
    void* memory = nullptr;
    uint64_t memory_bytes = 0;
    FileAllocator* far_allocator = nullptr;
    const SwapContext* swap = nullptr;
    TransformTableSet* tables = nullptr;
    CheckpointManager* checkpoints = nullptr;
    EventLog* log = nullptr;
};

// The swap plan of a series (BinaryBBP, CommonP2B3, BrentMcMillanAB): the
// far-memory parts in term order over [start, tail->start), the in-memory
// tail over [tail->start, end), and the least working memory the plan needs.
// Built by the swap planner (series/planning).
template <SeriesForm F>
struct PSR_SeriesPartsS {
    const Series* series = nullptr;
    uint64_t start = 0;
    uint64_t end = 0;
    std::unique_ptr<PsrPlanB<F>> tail;
    // The tasks the tail and the parts were planned for: the run's, or fewer
    // where their blocks and leaves for every task do not fit the budget.
    // 0: the run's.
    uint64_t tail_tasks = 0;
    std::vector<std::unique_ptr<PsrSwapNodePlan<F>>> parts;
    uint64_t scratch_bytes = 0;
    uint64_t peak_bytes = 0;
    uint64_t operand_bytes = 0;
};

namespace BinarySplitting {

// Far results of one range, by form: Hyperdescent and BinaryBBP P, Q;
// CommonP2B3 P, Q, R; BrentMcMillanAB P, Q, R, S.
template <SeriesForm F>
using SwapResults = std::array<SwapFloat64O*, BsrShape<F>::results>;

}  // namespace BinarySplitting
}  // namespace kvp
