// A swap runner replanned in blocks of equal cost whose blocks but the last
// run in far memory: the planner's minimum block cost keeps the series of a
// few thousand words that tests afford in one block, with no far part.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numbers/double_double.h"
#include "numbers/swap_context.h"
#include "series/planning/psr_plan.h"
#include "series/planning/psr_swap_plan.h"

namespace kvp::test {

// Replans `psr` in `count` blocks of equal cost (planned with no working
// memory, so that every block but the last is a far part) and returns the
// number of blocks.
template <SeriesForm F>
size_t replan_in_far_parts(PSR_SeriesS<F>& psr, const SwapContext& context, uint64_t count) {
    const Series& series = *psr.plan.series;
    const uint64_t end = psr.plan.end;
    const DoubleDouble whole = series.log_range_size(0, end);
    const PsrBlockList blocks = psr_plan_cut_equal_cost(series, 0, end, DoubleDouble{0.0, whole.hi / double(count)});
    SwapContext none = context;
    none.memory_bytes = 0;
    PsrPlannerS<F> planner(none, series, 0, end, psr.words);
    planner.fill_aggressive(blocks);
    psr.plan = make_series_parts(planner);
    return blocks.size();
}

}  // namespace kvp::test
