#include "series/planning/psr_swap_plan.h"

#include <algorithm>
#include <utility>

#include "core/console.h"
#include "series/series.h"

namespace kvp {

namespace {

// Every node of a swap plan's tail is planned at depth 1; the variant is its
// number of progress levels.
template <SeriesForm F>
std::unique_ptr<PsrNodePlan<F>> new_tail_node(const Series& series, bool last, uint64_t a, uint64_t b, uint64_t tds,
                                              uint32_t variant) {
    return std::make_unique<PsrNodePlan<F>>(series, last, a, b, tds, 1, variant);
}

// A far part's in-memory leaves and products are planned for the tasks the
// plan has come down to, as the tail's are; the parts run with no more.
template <SeriesForm F>
std::unique_ptr<PsrSwapNodePlan<F>> new_far_part(const SwapContext& context, const Series& series, uint64_t a,
                                                 uint64_t b, uint64_t tds) {
    SwapContext fewer = context;
    fewer.tasks = tds;
    return std::make_unique<PsrSwapNodePlan<F>>(fewer, series, a, b, 1, 1);
}

template <SeriesForm F>
PsrFigures figures_of(const PsrNodeList<F>& nodes) {
    PsrFigures peak;
    for (const auto& node : nodes) peak.raise(node_figures(*node));
    return peak;
}

// The bytes a word of the running sum costs between parts: P and Q, or Q, R
// and S of the Brent-McMillan pair; before the first part the pair's tail
// counts 10 bytes a word of its peak.
template <SeriesForm F>
constexpr uint64_t running_sum_bytes_per_word = F == SeriesForm::BrentMcMillanAB ? 24 : 16;
template <SeriesForm F>
constexpr uint64_t tail_sum_bytes_per_word = F == SeriesForm::BrentMcMillanAB ? 10 : 16;

}  // namespace

template <SeriesForm F>
PsrPlannerS<F>::PsrPlannerS(const SwapContext& context_in, const Series& series_in, uint64_t start_in,
                            uint64_t end_in, uint64_t words)
    : series(&series_in),
      start(start_in),
      end(end_in),
      context(context_in),
      budget(context_in.memory_bytes),
      tds(context_in.task_count()),
      min_cost(psr_min_block_cost(2 * tds)),
      max_cost(psr_max_block_cost(words)) {}

template <SeriesForm F>
bool PsrPlannerS<F>::try_add_node(uint64_t s, uint64_t e) {
    const bool last = e == end;
    // Unlike the in-memory choice, the pre-level is taken whenever it alone
    // fits, whatever it saves.
    for (const uint32_t variant : {0u, 1u}) {
        auto node = new_tail_node<F>(*series, last, s, e, tds, variant);
        const PsrFigures merged = max_figures(peak, node_figures(*node));
        if (psr_cost<F>(merged) <= budget) {
            nodes.push_back(std::move(node));
            peak = merged;
            return true;
        }
    }
    return false;
}

template <SeriesForm F>
void PsrPlannerS<F>::fill_aggressive(const PsrBlockList& blocks) {
    nodes.clear();
    parts.clear();
    peak = PsrFigures{};
    if (blocks.empty()) return;

    const size_t count = blocks.size();
    nodes.push_back(new_tail_node<F>(*series, true, blocks[count - 1].first, blocks[count - 1].second, tds, 0));
    peak = node_figures(*nodes.back());

    // Blocks [0, far_end) go to far memory: from the first one that does not
    // fit in memory back to the start.
    size_t far_end = 0;
    for (size_t i = count - 1; i-- > 0;) {
        if (!try_add_node(blocks[i].first, blocks[i].second)) {
            far_end = i + 1;
            break;
        }
    }
    std::reverse(nodes.begin(), nodes.end());

    for (size_t i = far_end; i-- > 0;) {
        parts.push_back(new_far_part<F>(context, *series, blocks[i].first, blocks[i].second, tds));
    }
    std::reverse(parts.begin(), parts.end());
}

template <SeriesForm F>
uint64_t PsrPlannerS<F>::memory_need() const {
    uint64_t need = psr_cost<F>(peak);
    for (const auto& part : parts) need = std::max(need, part->ram);
    return need;
}

template <SeriesForm F>
template <class Fill>
void PsrPlannerS<F>::fill_for_fewer_tasks(Fill fill) {
    // The blocks and the tail's leaves are cut for every task: where the
    // memory of the tail or of a far part does not fit the budget so, they
    // are cut for fewer tasks, down to one, so that the plan's least memory
    // does not grow with the task count.
    for (uint64_t t = tds, pass = 0;; t /= 2, pass++) {
        tds = t;
        min_cost = psr_min_block_cost(2 * t);
        fill(pass == 0);
        if (memory_need() <= budget || t <= 1) break;
    }
}

template <SeriesForm F>
PsrPlannerS<F>& PsrPlannerS<F>::build_aggressive(uint64_t block_limit) {
    fill_for_fewer_tasks([&](bool first) {
        fill_aggressive(
            psr_plan_cut_blocks(*series, start, end, tds, max_cost, first ? block_limit : psr_no_block_limit));
    });
    return *this;
}

template <SeriesForm F>
bool PsrPlannerS<F>::try_fit_tail(uint64_t s, uint64_t e) {
    nodes.clear();
    peak = PsrFigures{};
    if (e == end) {
        nodes.push_back(new_tail_node<F>(*series, true, s, end, tds, 0));
        peak = node_figures(*nodes.back());
        return true;
    }
    if (!try_add_node(s, e)) return false;

    // Every later block reaches the precision the running sum has at s.
    const DoubleDouble target = psr_max_block_cost(static_cast<uint64_t>(series->precision_words(s)));
    for (uint64_t cur = e;;) {
        const uint64_t n = psr_cost_search(*series, end, cur, target);
        if (!try_add_node(cur, n)) {
            nodes.clear();
            peak = PsrFigures{};
            return false;
        }
        if (n == end) return true;
        cur = n;
    }
}

template <SeriesForm F>
void PsrPlannerS<F>::fill_equilibrium(bool& told) {
    nodes.clear();
    parts.clear();
    peak = PsrFigures{};
    for (uint64_t cur = start;;) {
        uint64_t e = psr_find_cut(*series, end, cur);
        const DoubleDouble size = series->log_range_size(cur, e);
        if (parts.size() >= psr_equilibrium_part_limit) {
            if (!told) {
                Console::println();
                Console::println_color("Equilibrium swap PSR plan has exceeded 1000 blocks.", 'Y');
                Console::print("Dropping down to aggressive PSR in memory...\n");
                Console::println_white();
                told = true;
            }
            nodes = psr_plan_build_equal_nodes<F>(*series, cur, end, tds, dd_less(size, min_cost) ? min_cost : size);
            peak = figures_of<F>(nodes);
            return;
        }
        if (dd_less(size, min_cost)) {
            nodes = psr_plan_build_equal_nodes<F>(*series, cur, end, tds, min_cost);
            peak = figures_of<F>(nodes);
            return;
        }
        if (dd_greater(size, max_cost)) e = psr_cost_search(*series, end, cur, max_cost);
        if (try_fit_tail(cur, e)) return;
        parts.push_back(new_far_part<F>(context, *series, cur, e, tds));
        cur = e;
    }
}

template <SeriesForm F>
PsrPlannerS<F>& PsrPlannerS<F>::build_equilibrium() {
    bool told = false;
    fill_for_fewer_tasks([&](bool) { fill_equilibrium(told); });
    return *this;
}

template <SeriesForm F>
PSR_SeriesPartsS<F> make_series_parts(PsrPlannerS<F>& planner) {
    PSR_SeriesPartsS<F> plan;
    plan.series = planner.series;
    plan.start = planner.start;
    plan.end = planner.end;
    plan.tail = std::make_unique<PsrPlanB<F>>(*planner.series, std::move(planner.nodes), planner.parts.size());
    plan.tail_tasks = planner.tds;
    plan.parts = std::exchange(planner.parts, {});
    planner.peak = PsrFigures{};

    const PsrFigures& f = plan.tail->peak;
    constexpr uint64_t x = running_sum_bytes_per_word<F>;
    plan.scratch_bytes = psr_cost<F>(f);
    plan.peak_bytes = x * f.w1;
    plan.operand_bytes = 0;
    uint64_t prev = tail_sum_bytes_per_word<F> * f.w1;
    for (const auto& part : plan.parts) {
        const uint64_t held = x * part->sa2;
        plan.scratch_bytes = std::max(plan.scratch_bytes, part->ram);
        plan.peak_bytes = std::max(plan.peak_bytes, part->far);
        plan.operand_bytes = std::max({plan.operand_bytes, prev + part->fr, held});
        prev = held;
    }
    return plan;
}

template <SeriesForm F>
PSR_SeriesS<F>::PSR_SeriesS(const SwapContext& context, const Series& series, int32_t power, int64_t coefP_in,
                            int64_t coefQ_in, uint64_t coefD_in, uint64_t words_in, bool halve)
    requires(F == SeriesForm::CommonP2B3)
    : PSR_SeriesS(context, series, power, coefP_in, coefQ_in, coefD_in, words_in, halve ? words_in / 2 : words_in) {}

template <SeriesForm F>
PSR_SeriesS<F>::PSR_SeriesS(const SwapContext& context, const Series& series, int32_t power, int64_t coefP_in,
                            int64_t coefQ_in, uint64_t coefD_in, uint64_t words_in)
    requires(F == SeriesForm::BinaryBBP)
    : PSR_SeriesS(context, series, power, coefP_in, coefQ_in, coefD_in, words_in, words_in) {}

template <SeriesForm F>
PSR_SeriesS<F>::PSR_SeriesS(const SwapContext& context, const Series& series, int32_t power, int64_t coefP_in,
                            int64_t coefQ_in, uint64_t coefD_in, uint64_t words_in, uint64_t plan_words)
    : words(words_in),
      plan([&] {
          PsrPlannerS<F> planner(context, series, 0, series.terms, plan_words);
          return make_series_parts(planner.build_aggressive());
      }()),
      negative_power(power < 0),
      coefP(coefP_in),
      coefQ(coefQ_in),
      coefD(coefD_in) {
    plan_swap_newton_memory<uint64_t>(division, context, words);
    // The running sum the finishing works on: the first part's, else the
    // tail's.
    const uint64_t w = plan.parts.empty() ? plan.tail->peak.w1 : plan.parts.front()->sa2;
    scratch_bytes = std::max(division.ram, plan.scratch_bytes);
    peak_bytes = std::max(division.far + 16 * w, plan.peak_bytes);
    operand_bytes = std::max(16 * w, plan.operand_bytes);
}

template class PsrPlannerS<SeriesForm::BinaryBBP>;
template class PsrPlannerS<SeriesForm::CommonP2B3>;
template class PsrPlannerS<SeriesForm::BrentMcMillanAB>;
template PSR_SeriesPartsS<SeriesForm::BinaryBBP> make_series_parts(PsrPlannerS<SeriesForm::BinaryBBP>&);
template PSR_SeriesPartsS<SeriesForm::CommonP2B3> make_series_parts(PsrPlannerS<SeriesForm::CommonP2B3>&);
template PSR_SeriesPartsS<SeriesForm::BrentMcMillanAB> make_series_parts(PsrPlannerS<SeriesForm::BrentMcMillanAB>&);
template class PSR_SeriesS<SeriesForm::BinaryBBP>;
template class PSR_SeriesS<SeriesForm::CommonP2B3>;

}  // namespace kvp
