/*
 * Writes the numbers of a swap plan into a PlanFigures as labelled lines, in a fixed order from
 * the whole series down to its parts. The overload for a PSR_SeriesS adds its words and passes its
 * parts plan to the parts overload, while the Hyperdescent overload describes its single block
 * itself. Both end in add_block, so block figures have the same order in either.
 */
#include "series/planning/series_plan_figures.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "series/series.h"

namespace kvp {

namespace {

// The caller's range values come first and the five block figures follow: a line has 8 values for
// BrentMcMillanAB (3 + 5), 9 for the other part forms (4 + 5) and 5 for a Hyperdescent block.
template <SeriesForm F>
void add_block(PlanFigures& figures, const std::string& label, const BsrSwapBlockPlan<F>& block,
               std::initializer_list<uint64_t> range) {
    std::vector<uint64_t> values(range);
    values.push_back(block.n);
    values.push_back(block.size_at_a);
    values.push_back(block.context.task_count());
    values.push_back(block.s);
    values.push_back(block.l);
    figures.add(label, values);
}

}  // namespace

template <SeriesForm F>
void add_series_figures(PlanFigures& figures, const std::string& name, const PSR_SeriesPartsS<F>& plan) {
    figures.add(name + " Terms:", {plan.start, plan.end});
    // A plan without a tail gets no Tail line at all, not a line of zeros.
    if (plan.tail) {
        figures.add(name + " Tail:", {plan.tail->start, plan.tail_tasks, uint64_t(plan.tail->nodes.size()),
                                       plan.tail->peak.w1});
    }
    figures.add(name + " Parts:", uint64_t(plan.parts.size()));
    for (size_t i = 0; i < plan.parts.size(); i++) {
        const PsrSwapNodePlan<F>& part = *plan.parts[i];
        const std::string label = name + " Part " + std::to_string(i) + ":";
        if constexpr (F == SeriesForm::BrentMcMillanAB) {
            add_block(figures, label, part.block, {part.a, part.b, part.sa});
        } else {
            add_block(figures, label, part.block, {part.a, part.b, part.sa, part.sb});
        }
    }
}

template <SeriesForm F>
void add_series_figures(PlanFigures& figures, const std::string& name, const PSR_SeriesS<F>& series) {
    figures.add(name + " Words:", series.words);
    add_series_figures(figures, name, series.plan);
}

void add_series_figures(PlanFigures& figures, const std::string& name, const SwapSeriesMemoryPlan& plan) {
    figures.add(name + " Words:", plan.n);
    // The end term is 0 when the block has no series.
    figures.add(name + " Terms:", {uint64_t(0), plan.block.series != nullptr ? plan.block.series->terms : 0});
    add_block(figures, name + " Block:", plan.block, {});
}

// The bodies live in this source file, so a new form needs a line here and an extern one in the
// header.
template void add_series_figures(PlanFigures&, const std::string&, const PSR_SeriesPartsS<SeriesForm::BinaryBBP>&);
template void add_series_figures(PlanFigures&, const std::string&, const PSR_SeriesPartsS<SeriesForm::CommonP2B3>&);
template void add_series_figures(PlanFigures&, const std::string&,
                                 const PSR_SeriesPartsS<SeriesForm::BrentMcMillanAB>&);
template void add_series_figures(PlanFigures&, const std::string&, const PSR_SeriesS<SeriesForm::BinaryBBP>&);
template void add_series_figures(PlanFigures&, const std::string&, const PSR_SeriesS<SeriesForm::CommonP2B3>&);

}  // namespace kvp
