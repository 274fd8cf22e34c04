// The figures of a series' swap plan that fix the numbers its checkpoints
// keep (plan_figures.h): the terms, the in-memory tail the running sum
// starts from, and every far part, whose recursion keeps its halves and
// whose running sum is cut to the part's precision. Each figure's label
// begins with the caller's name of the series.
//
// "<name> Words:" the value's words; "<name> Terms:" first and end term;
// "<name> Tail:" its first term, tasks, nodes and the words of its sums;
// "<name> Parts:" their count; "<name> Part <i>:" a, b, the precision at a
// (and at b but for the Brent-McMillan pair), and its block's largest
// range, precision, tasks, oversubscription and levels; a Hyperdescent
// series' one block "<name> Block:" the same block figures.
#pragma once

#include <string>

#include "checkpoint/plan_figures.h"
#include "series/planning/psr_swap_plan.h"
#include "series/planning/series_runners.h"
#include "series/swap_series.h"

namespace kvp {

template <SeriesForm F>
void add_series_figures(PlanFigures& figures, const std::string& name, const PSR_SeriesPartsS<F>& plan);
template <SeriesForm F>
void add_series_figures(PlanFigures& figures, const std::string& name, const PSR_SeriesS<F>& series);
void add_series_figures(PlanFigures& figures, const std::string& name, const SwapSeriesMemoryPlan& plan);

extern template void add_series_figures(PlanFigures&, const std::string&,
                                        const PSR_SeriesPartsS<SeriesForm::BinaryBBP>&);
extern template void add_series_figures(PlanFigures&, const std::string&,
                                        const PSR_SeriesPartsS<SeriesForm::CommonP2B3>&);
extern template void add_series_figures(PlanFigures&, const std::string&,
                                        const PSR_SeriesPartsS<SeriesForm::BrentMcMillanAB>&);
extern template void add_series_figures(PlanFigures&, const std::string&, const PSR_SeriesS<SeriesForm::BinaryBBP>&);
extern template void add_series_figures(PlanFigures&, const std::string&, const PSR_SeriesS<SeriesForm::CommonP2B3>&);

}  // namespace kvp
