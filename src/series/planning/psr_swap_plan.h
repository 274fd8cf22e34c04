// The swap-mode PSR plan of a series: far-memory parts over the first terms,
// where the running sum needs the most precision, and an in-memory tail
// (a PsrPlanB) over the last ones, cut so that the tail's memory stays within
// the budget of the far-memory context; and PSR_SeriesS, the swap-mode twin
// of PSR_SeriesB, which holds such a plan with the finishing coefficients and
// the far division.
//
// Two planners fill a PsrPlannerS. The aggressive one cuts the range as the
// in-memory plan does and keeps as many trailing blocks in memory as the
// budget allows (the last block always). The equilibrium one grows the far
// side block by block until the rest fits in memory as blocks that reach the
// precision at the tail's start; past 1000 far parts it gives up on the
// budget and plans the rest in memory. Where a plan for the context's tasks
// does not fit the budget, both plan again for half as many, down to one,
// so that no plan's least memory grows with the task count. Plans and
// planners own their nodes and parts; a failure anywhere leaves nothing
// behind.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "functions/newton/division.h"
#include "numbers/double_double.h"
#include "numbers/swap_context.h"
#include "series/planning/psr_plan.h"
#include "series/series_plans.h"
#include "series/swap_series.h"

namespace kvp {

class CheckpointManager;
class ConsoleStatus;
class Series;

// Far parts beyond which the equilibrium planner stops honouring the budget.
inline constexpr uint64_t psr_equilibrium_part_limit = 1000;

// The working object of one swap plan over [start, end) (forms BinaryBBP,
// CommonP2B3 and BrentMcMillanAB).
template <SeriesForm F>
class PsrPlannerS {
public:
    const Series* series;
    uint64_t start;
    uint64_t end;
    SwapContext context;  // its far resource goes to the parts
    uint64_t budget;      // the context's memory
    uint64_t tds;           // the context's tasks; fewer once the plan needed fewer
    DoubleDouble min_cost;  // psr_min_block_cost(2 tds)
    DoubleDouble max_cost;  // the size of the target's words
    PsrFigures peak;        // of `nodes`
    PsrNodeList<F> nodes;   // the in-memory tail, in term order once built
    PsrSwapNodeList<F> parts;  // far parts, in term order once built

    PsrPlannerS(const SwapContext& context, const Series& series, uint64_t start, uint64_t end, uint64_t words);

    // Appends the node of [s, e) (variant 0, else variant 1) when the tail's
    // memory with it stays within the budget; false (and nothing kept) when
    // neither fits.
    bool try_add_node(uint64_t s, uint64_t e);
    // Plans the blocks (never empty, in term order) anew: the last in memory
    // whatever the budget, earlier ones in memory from the back while they
    // fit, the first that does not and all before it as far parts.
    void fill_aggressive(const PsrBlockList& blocks);
    // The blocks of the in-memory plan, then fill_aggressive. A block limit
    // holds for the first cut, for the context's tasks, as in
    // psr_plan_cut_blocks.
    PsrPlannerS& build_aggressive(uint64_t block_limit = psr_no_block_limit);
    // A fresh tail over [s, end) with [s, e) as its first block and blocks
    // reaching the precision at s after it; false (tail empty) when one does
    // not fit. e = end: one node, true, without a budget test.
    bool try_fit_tail(uint64_t s, uint64_t e);
    // Far parts one block at a time until try_fit_tail succeeds; see above.
    // A rest below the minimum block cost goes to memory untested, so a
    // budget too small for it takes fewer tasks (a smaller minimum).
    PsrPlannerS& build_equilibrium();
    // The working memory of the plan held: the tail's total or a far
    // part's, whichever is larger.
    uint64_t memory_need() const;

private:
    // `fill(first)` for the context's tasks (first set), then for half as
    // many while memory_need() passes the budget, down to one task.
    template <class Fill>
    void fill_for_fewer_tasks(Fill fill);
    // One equilibrium plan for the tasks set, from empty lists; the part
    // limit's lines are printed unless `told`, which is then set.
    void fill_equilibrium(bool& told);
};

// The plan a swap evaluator keeps, taken over from a filled planner (whose
// lists are left empty), with its memory figures: scratch_bytes the working
// memory, peak_bytes the far bytes at the worst moment, operand_bytes the far
// bytes of the numbers held between parts (0 without parts).
template <SeriesForm F>
PSR_SeriesPartsS<F> make_series_parts(PsrPlannerS<F>& planner);

// A series with its swap plan, the sign of its power, the coefficients that
// finish it as (coefP P + coefQ Q) / (coefD Q) (or its reciprocal for a
// negative power) and the far division's plan, with the figures its owner
// reserves: scratch_bytes of memory, peak_bytes and operand_bytes of far
// memory (forms CommonP2B3, which other objects derive from, and BinaryBBP).
template <SeriesForm F>
class PSR_SeriesS
    : public std::conditional_t<F == SeriesForm::CommonP2B3, psr_detail::Polymorphic, psr_detail::Plain> {
    static_assert(F == SeriesForm::BinaryBBP || F == SeriesForm::CommonP2B3);

public:
    uint64_t words;  // target length of the value
    PSR_SeriesPartsS<F> plan;
    bool negative_power;
    int64_t coefP;
    int64_t coefQ;
    uint64_t coefD;
    SwapDivisionLayout<uint64_t> division;  // at words
    uint64_t scratch_bytes;
    uint64_t peak_bytes;
    uint64_t operand_bytes;

    // The aggressive plan of [0, terms) for `words` words (floor(words / 2)
    // with `halve`; the figures still use words). Only the power's sign is
    // kept.
    PSR_SeriesS(const SwapContext& context, const Series& series, int32_t power, int64_t coefP, int64_t coefQ,
                uint64_t coefD, uint64_t words, bool halve)
        requires(F == SeriesForm::CommonP2B3);
    PSR_SeriesS(const SwapContext& context, const Series& series, int32_t power, int64_t coefP, int64_t coefQ,
                uint64_t coefD, uint64_t words)
        requires(F == SeriesForm::BinaryBBP);

    // The finished value to `words` words as a new far number: a titled step
    // on the sink (summing, then the finishing products), a checkpoint, then
    // the "Large Division" step. Resumed after the checkpoint it only
    // divides. The context's tasks must be the plan's (series_runners.cpp).
    SwapFloatO<uint64_t> run(const SwapContext& context, CheckpointManager& checkpoints, ConsoleStatus* sink) const;

private:
    PSR_SeriesS(const SwapContext& context, const Series& series, int32_t power, int64_t coefP, int64_t coefQ,
                uint64_t coefD, uint64_t words, uint64_t plan_words);
};

extern template class PsrPlannerS<SeriesForm::BinaryBBP>;
extern template class PsrPlannerS<SeriesForm::CommonP2B3>;
extern template class PsrPlannerS<SeriesForm::BrentMcMillanAB>;
extern template class PSR_SeriesS<SeriesForm::BinaryBBP>;
extern template class PSR_SeriesS<SeriesForm::CommonP2B3>;

}  // namespace kvp
