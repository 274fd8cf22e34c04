// The swap-mode PSR planners, the swap plan they hand over with its figures,
// and PSR_SeriesS, on one-row tables with linear figures and series models
// whose sizes are whole nats.
#include "series/planning/psr_swap_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "multiply/memory_fakes.h"
#include "multiply/plan_tables.h"
#include "series/planning/model_series.h"
#include "series/series.h"
#include "series/tail_series.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::dd_of;
using test::InMemoryFarAllocator;
using test::ModelSeries;
using test::PlanTables;

constexpr uint64_t kNoBudgetLimit = uint64_t(1) << 50;

// Sizes of `big` nats a term below `knee` and `small` after it; no precision
// is needed anywhere, so every precision cut is one term. Precision words as
// ModelSeries.
class KneeSeries final : public Series {
public:
    uint64_t knee, big, small;

    KneeSeries(uint64_t terms_in, uint64_t knee_in, uint64_t big_in, uint64_t small_in)
        : knee(knee_in), big(big_in), small(small_in) {
        terms = terms_in;
        series_param = 2;
    }

    uint64_t S(uint64_t n) const { return big * std::min(n, knee) + small * (n > knee ? n - knee : 0); }

    DoubleDouble precision_nats(uint64_t) const override { return dd_of(0); }
    int64_t precision_words(uint64_t k) const override { return int64_t(1 + (terms - k) / 4); }
    DoubleDouble log_range_size(uint64_t a, uint64_t b) const override { return dd_of(S(b) - S(a)); }
    int64_t words_for_range(uint64_t a, uint64_t b) const override { return int64_t(b - a); }
    int64_t digits_for_range(uint64_t, uint64_t) const override { return 0; }
    uint64_t cost_midpoint(uint64_t, uint64_t b) const override { return b; }
};

template <SeriesForm F>
std::vector<uint64_t> node_starts(const PsrNodeList<F>& nodes) {
    std::vector<uint64_t> out;
    for (const auto& node : nodes) out.push_back(node->block.a);
    return out;
}

template <SeriesForm F>
PsrBlockList node_blocks(const PsrNodeList<F>& nodes) {
    PsrBlockList out;
    for (const auto& node : nodes) out.emplace_back(node->block.a, node->block.b);
    return out;
}

template <SeriesForm F>
PsrBlockList part_blocks(const PsrSwapNodeList<F>& parts) {
    PsrBlockList out;
    for (const auto& part : parts) out.emplace_back(part->a, part->b);
    return out;
}

class SwapPlanner : public ::testing::Test {
protected:
    PlanTables<uint64_t> tables;
    InMemoryFarAllocator allocator;

    SwapContext context(uint64_t budget, uint64_t tds = 1) { return SwapContext{&allocator, budget, tds}; }
};

// ---- the tests of the earlier planner, on the node choice's tables ----

class SwapPlannerChoice : public SwapPlanner {
protected:
    test::TaskScaledAlgorithm scaled;
    AlgorithmTable table{"task scaled", 64};
    test::TailSeries series;

    SwapPlannerChoice() {
        table.add(uint64_t(1) << 40, &scaled);
        set_product_table<uint64_t>(&table);
        series.terms = 20000;
        series.tail_base = 1;
        series.tail_div = 1u << 30;  // small numbers: the block dominates
    }
};

TEST_F(SwapPlannerChoice, TryAddNodeFallsBackToAPreLevelBeforeFarMemory) {
    using Node = PsrNodePlan<SeriesForm::CommonP2B3>;
    const Node node1(series, false, 0, 10000, 2, 1, 0);
    const Node node2(series, false, 0, 10000, 2, 1, 1);
    ASSERT_LT(psr_cost<SeriesForm::CommonP2B3>(node2.figures), psr_cost<SeriesForm::CommonP2B3>(node1.figures));

    PsrPlannerS<SeriesForm::CommonP2B3> planner(context(psr_cost<SeriesForm::CommonP2B3>(node2.figures), 2), series, 0,
                                                20000, 1000);
    EXPECT_TRUE(planner.try_add_node(0, 10000));
    ASSERT_EQ(planner.nodes.size(), 1u);
    EXPECT_EQ(planner.nodes[0]->block.l, 1u);
    EXPECT_EQ(planner.peak, node2.figures);

    PsrPlannerS<SeriesForm::CommonP2B3> tight(context(psr_cost<SeriesForm::CommonP2B3>(node2.figures) - 1, 2), series,
                                              0, 20000, 1000);
    EXPECT_FALSE(tight.try_add_node(0, 10000));
    EXPECT_TRUE(tight.nodes.empty());
    EXPECT_EQ(tight.peak, PsrFigures{});
}

TEST_F(SwapPlanner, AggressiveFillKeepsTheTailInMemory) {
    test::TailSeries series;
    const PsrBlockList blocks = {{0, 400}, {400, 700}, {700, 900}, {900, 1000}};
    using Planner = PsrPlannerS<SeriesForm::BinaryBBP>;

    // Everything fits.
    Planner all(context(uint64_t(1) << 40, 2), series, 0, 1000, 1000);
    all.fill_aggressive(blocks);
    EXPECT_EQ(node_starts<SeriesForm::BinaryBBP>(all.nodes), (std::vector<uint64_t>{0, 400, 700, 900}));
    EXPECT_TRUE(all.parts.empty());

    // Nothing fits: only the last block, which is always planned in memory.
    Planner head(context(0, 2), series, 0, 1000, 1000);
    head.fill_aggressive(blocks);
    ASSERT_EQ(head.nodes.size(), 1u);
    EXPECT_EQ(head.nodes[0]->block.a, 900u);
    EXPECT_EQ(head.nodes[0]->block.l, 0u);
    const PsrNodePlan<SeriesForm::BinaryBBP> last(series, true, 900, 1000, 2, 1, 0);
    EXPECT_EQ(head.peak, last.figures);
    ASSERT_EQ(head.parts.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(head.parts[i]->a, blocks[i].first);
        EXPECT_EQ(head.parts[i]->b, blocks[i].second);
        EXPECT_EQ(head.parts[i]->block.l, 1u);
        EXPECT_EQ(head.parts[i]->block.s, 1u);
    }

    // A budget that takes exactly the last two blocks.
    const PsrNodePlan<SeriesForm::BinaryBBP> third(series, false, 700, 900, 2, 1, 0);
    const uint64_t two = psr_cost<SeriesForm::BinaryBBP>(max_figures(last.figures, third.figures));
    for (const uint32_t l : {0u, 1u}) {
        const PsrNodePlan<SeriesForm::BinaryBBP> second(series, false, 400, 700, 2, 1, l);
        ASSERT_GT(psr_cost<SeriesForm::BinaryBBP>(max_figures(max_figures(last.figures, third.figures), second.figures)),
                  two);
    }
    Planner mid(context(two, 2), series, 0, 1000, 1000);
    mid.fill_aggressive(blocks);
    EXPECT_EQ(node_starts<SeriesForm::BinaryBBP>(mid.nodes), (std::vector<uint64_t>{700, 900}));
    ASSERT_EQ(mid.parts.size(), 2u);
    EXPECT_EQ(mid.parts[0]->a, 0u);
    EXPECT_EQ(mid.parts[1]->a, 400u);

    // Filling again starts from empty lists; handing the lists over empties
    // the planner's.
    mid.fill_aggressive(PsrBlockList{{0, 1000}});
    EXPECT_EQ(node_starts<SeriesForm::BinaryBBP>(mid.nodes), (std::vector<uint64_t>{0}));
    EXPECT_TRUE(mid.parts.empty());
    const PSR_SeriesPartsS<SeriesForm::BinaryBBP> taken = make_series_parts(mid);
    EXPECT_EQ(taken.tail->nodes.size(), 1u);
    EXPECT_TRUE(mid.nodes.empty());
    const PSR_SeriesPartsS<SeriesForm::BinaryBBP> far = make_series_parts(head);
    EXPECT_EQ(far.parts.size(), 3u);
    EXPECT_TRUE(head.parts.empty());
    EXPECT_TRUE(head.nodes.empty());
}

// ---- the aggressive planner ----

// Two million nats a term are past one task's minimum and no precision is
// needed: every block of the in-memory cut is one term.
ModelSeries one_term_blocks(uint64_t terms) { return ModelSeries(terms, 2000000, 0, 0, 0); }

TEST_F(SwapPlanner, AggressivePlanByBudget) {
    struct Case {
        const char* name;
        uint64_t terms;
        uint64_t budget;
        uint64_t parts;  // far parts; the rest are nodes
    };
    const Case cases[] = {
        {"budget 0: all but the last block far", 6, 0, 5},
        {"every block fits", 6, kNoBudgetLimit, 0},
        {"one block, budget 0", 1, 0, 0},
        {"one block, any budget", 1, kNoBudgetLimit, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelSeries series = one_term_blocks(c.terms);
        for (const bool bbp : {false, true}) {
            SCOPED_TRACE(bbp ? "BinaryBBP" : "CommonP2B3");
            auto check = [&](auto& planner) {
                planner.build_aggressive();
                ASSERT_EQ(planner.parts.size(), c.parts);
                ASSERT_EQ(planner.nodes.size(), c.terms - c.parts);
                for (uint64_t i = 0; i < c.parts; i++) {
                    EXPECT_EQ(planner.parts[i]->a, i);
                    EXPECT_EQ(planner.parts[i]->b, i + 1);
                }
                for (uint64_t i = c.parts; i < c.terms; i++) {
                    EXPECT_EQ(planner.nodes[i - c.parts]->block.a, i);
                    EXPECT_EQ(planner.nodes[i - c.parts]->block.b, i + 1);
                }
                // The last block is in memory without a pre-level.
                EXPECT_EQ(planner.nodes.back()->block.l, 0u);
            };
            if (bbp) {
                PsrPlannerS<SeriesForm::BinaryBBP> planner(context(c.budget), series, 0, c.terms, 1u << 30);
                check(planner);
            } else {
                PsrPlannerS<SeriesForm::CommonP2B3> planner(context(c.budget), series, 0, c.terms, 1u << 30);
                check(planner);
            }
        }
    }
}

TEST_F(SwapPlanner, AggressivePlanCutsAsTheInMemoryPlan) {
    // The polynomial model of the in-memory plan's tests, with a target that
    // clamps blocks to the maximum and tasks that raise the minimum. A
    // budget of 0 cuts for one task whatever the tasks; a budget that holds
    // the plan for every task cuts for every task.
    const ModelSeries series(6000, 20000, 3, 4000000000, 700000);
    for (const uint64_t tds : {1u, 4u}) {
        for (const uint64_t words : {2000u, 100000u}) {
            for (const uint64_t budget : {uint64_t(0), uint64_t(1) << 40}) {
                SCOPED_TRACE(::testing::Message() << tds << " tasks, " << words << " words, budget " << budget);
                const uint64_t cut_tasks = budget == 0 ? 1 : tds;
                PsrPlannerS<SeriesForm::CommonP2B3> planner(context(budget, tds), series, 0, series.terms, words);
                planner.build_aggressive();
                PsrBlockList blocks = part_blocks<SeriesForm::CommonP2B3>(planner.parts);
                for (const auto& b : node_blocks<SeriesForm::CommonP2B3>(planner.nodes)) blocks.push_back(b);
                EXPECT_EQ(blocks,
                          psr_plan_cut_blocks(series, 0, series.terms, cut_tasks, psr_max_block_cost(words)));
                if (budget == 0) {
                    EXPECT_EQ(planner.nodes.size(), 1u);
                }
                EXPECT_EQ(planner.tds, cut_tasks);
                EXPECT_EQ(planner.min_cost.hi, psr_min_block_cost(2 * cut_tasks).hi);
                EXPECT_EQ(planner.max_cost.hi, psr_max_block_cost(words).hi);
            }
        }
    }
}

// A block limit holds for the first cut, for the context's tasks: a plan
// whose cut for four tasks passes it is refused, one that reaches it is
// planned even where the budget then cuts it for one task into more blocks.
TEST_F(SwapPlanner, AggressiveBlockLimitHoldsForTheFirstCut) {
    const ModelSeries series(6000, 20000, 3, 4000000000, 700000);
    const uint64_t words = 100000;
    const uint64_t four = psr_plan_cut_blocks(series, 0, series.terms, 4, psr_max_block_cost(words)).size();
    const uint64_t one = psr_plan_cut_blocks(series, 0, series.terms, 1, psr_max_block_cost(words)).size();
    ASSERT_GT(one, four);
    PsrPlannerS<SeriesForm::CommonP2B3> refused(context(0, 4), series, 0, series.terms, words);
    EXPECT_THROW(refused.build_aggressive(four - 1), LimitExceededException);
    PsrPlannerS<SeriesForm::CommonP2B3> planned(context(0, 4), series, 0, series.terms, words);
    planned.build_aggressive(four);
    EXPECT_EQ(planned.tds, 1u);
    EXPECT_EQ(planned.parts.size() + planned.nodes.size(), one);
}

// ---- try_fit_tail ----

TEST_F(SwapPlanner, TryFitTail) {
    const ModelSeries series = one_term_blocks(6);
    using Planner = PsrPlannerS<SeriesForm::CommonP2B3>;

    // To the end: one node, whatever the budget.
    Planner none(context(0), series, 0, 6, 1u << 30);
    ASSERT_TRUE(none.try_fit_tail(2, 6));
    ASSERT_EQ(none.nodes.size(), 1u);
    EXPECT_EQ(none.nodes[0]->block.a, 2u);
    EXPECT_EQ(none.nodes[0]->block.b, 6u);
    EXPECT_EQ(none.nodes[0]->block.l, 0u);
    const PsrNodePlan<SeriesForm::CommonP2B3> whole(series, true, 2, 6, 1, 1, 0);
    EXPECT_EQ(none.peak, whole.figures);
    EXPECT_GT(psr_cost<SeriesForm::CommonP2B3>(none.peak), 0u);

    // A first block that does not fit: false, nothing kept.
    EXPECT_FALSE(none.try_fit_tail(2, 3));
    EXPECT_TRUE(none.nodes.empty());
    EXPECT_EQ(none.peak, PsrFigures{});

    // Everything fits: the blocks after the first reach the precision at
    // the tail's start, 1 + 4/4 = 2 words, 89 nats: one term each here.
    Planner all(context(kNoBudgetLimit), series, 0, 6, 1u << 30);
    ASSERT_TRUE(all.try_fit_tail(2, 4));
    EXPECT_EQ(node_blocks<SeriesForm::CommonP2B3>(all.nodes), (PsrBlockList{{2, 4}, {4, 5}, {5, 6}}));
    EXPECT_EQ(all.nodes.back()->block.b, 6u);

    // A budget that holds the first block but not the next: false, and the
    // tail is emptied again.
    const PsrNodePlan<SeriesForm::CommonP2B3> first(series, false, 2, 4, 1, 1, 0);
    PsrFigures two = first.figures;
    two.raise(PsrNodePlan<SeriesForm::CommonP2B3>(series, false, 4, 5, 1, 1, 0).figures);
    const PsrNodePlan<SeriesForm::CommonP2B3> last(series, true, 5, 6, 1, 1, 0);
    ASSERT_GT(psr_cost<SeriesForm::CommonP2B3>(max_figures(two, last.figures)),
              psr_cost<SeriesForm::CommonP2B3>(two));
    Planner some(context(psr_cost<SeriesForm::CommonP2B3>(two)), series, 0, 6, 1u << 30);
    EXPECT_FALSE(some.try_fit_tail(2, 4));
    EXPECT_TRUE(some.nodes.empty());
    EXPECT_EQ(some.peak, PsrFigures{});
}

// ---- the equilibrium planner ----

std::string equilibrium_message(bool colors) {
    const std::string Y(colors ? Console::color_sequence('Y') : "");
    const std::string w(colors ? Console::color_sequence('w') : "");
    return "\n" + Y + "Equilibrium swap PSR plan has exceeded 1000 blocks.\n" +
           "Dropping down to aggressive PSR in memory...\n" + w + "\n";
}

TEST_F(SwapPlanner, EquilibriumGrowsPartsUntilTheTailFits) {
    const KneeSeries series(8, 8, 2000000, 0);
    // Budget 0: only a tail of one block to the end fits.
    PsrPlannerS<SeriesForm::CommonP2B3> none(context(0), series, 0, 8, 1u << 30);
    none.build_equilibrium();
    EXPECT_EQ(part_blocks<SeriesForm::CommonP2B3>(none.parts),
              (PsrBlockList{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}}));
    EXPECT_EQ(node_blocks<SeriesForm::CommonP2B3>(none.nodes), (PsrBlockList{{7, 8}}));

    // Everything fits: no parts.
    PsrPlannerS<SeriesForm::CommonP2B3> all(context(kNoBudgetLimit), series, 0, 8, 1u << 30);
    all.build_equilibrium();
    EXPECT_TRUE(all.parts.empty());
    EXPECT_EQ(all.nodes.size(), 8u);
    EXPECT_EQ(all.nodes.front()->block.a, 0u);
    EXPECT_EQ(all.nodes.back()->block.b, 8u);
}

TEST_F(SwapPlanner, EquilibriumStopsAtExactlyOneThousandParts) {
    const DoubleDouble min_cost = psr_min_block_cost(2);
    struct Case {
        const char* name;
        uint64_t small;  // nats a term past the 1000th
        uint64_t terms;
    };
    // After the 1000th part the rest is cut in blocks of max(size, minimum):
    // one term each at 3 million nats, the minimum's 1,453,636 nats (1454
    // terms) at 1000.
    const Case cases[] = {{"size above the minimum", 3000000, 1010}, {"size below the minimum", 1000, 5000}};
    for (const bool colors : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (colors ? ", in colour" : ""));
            const KneeSeries series(c.terms, 1000, 2000000, c.small);
            test::ConsoleCapture console({}, colors);
            PsrPlannerS<SeriesForm::CommonP2B3> planner(context(0), series, 0, c.terms, 1u << 30);
            planner.build_equilibrium();
            EXPECT_EQ(console.take(), equilibrium_message(colors));
            ASSERT_EQ(planner.parts.size(), 1000u);
            EXPECT_EQ(planner.parts.back()->a, 999u);
            EXPECT_EQ(planner.parts.back()->b, 1000u);
            const DoubleDouble t = c.small > min_cost.hi ? dd_of(c.small) : min_cost;
            const PsrBlockList expected = psr_plan_cut_equal_cost(series, 1000, c.terms, t);
            EXPECT_EQ(node_blocks<SeriesForm::CommonP2B3>(planner.nodes), expected);
            EXPECT_EQ(expected.size(), c.small > min_cost.hi ? 10u : 3u);
            // No budget holds that tail; the plan is still whole.
            const PSR_SeriesPartsS<SeriesForm::CommonP2B3> plan = make_series_parts(planner);
            EXPECT_EQ(plan.tail->first_part_index, 1000u);
            EXPECT_EQ(plan.tail->start, 1000u);
            EXPECT_EQ(plan.tail->end, c.terms);
        }
    }
}

TEST_F(SwapPlanner, EquilibriumBelowTheMinimumPlansInMinimumBlocksAtOnce) {
    // 1000 nats a term: the first cut is far below the minimum. Budget 0
    // would refuse any tail that were tested.
    const KneeSeries series(4000, 0, 0, 1000);
    test::ConsoleCapture console({}, false);
    PsrPlannerS<SeriesForm::CommonP2B3> planner(context(0), series, 0, 4000, 1u << 30);
    planner.build_equilibrium();
    EXPECT_TRUE(planner.parts.empty());
    EXPECT_EQ(node_blocks<SeriesForm::CommonP2B3>(planner.nodes),
              (PsrBlockList{{0, 1454}, {1454, 2908}, {2908, 4000}}));
    EXPECT_EQ(console.take(), "");
}

// A first cut of 2 million nats is below the minimum block cost of 4 tasks
// (5.8 million) and of 2 (2.9 million), above that of 1 (1.45 million).
// Planned for 4 tasks, the plan whose rest below the minimum went to memory
// untested is planned again for fewer tasks while it does not fit: the
// least budget ends at one task with far parts, a budget that holds the
// plan for 2 tasks at 2, and a budget that holds any keeps all 4. The tail
// runs with the tasks it was cut for.
TEST_F(SwapPlanner, EquilibriumCutsForFewerTasksWhereTheBudgetCallsForIt) {
    const KneeSeries series(8, 8, 2000000, 0);
    using Planner = PsrPlannerS<SeriesForm::CommonP2B3>;
    const auto equal_blocks = [&](uint64_t tasks) {
        return psr_plan_cut_equal_cost(series, 0, 8, psr_min_block_cost(2 * tasks));
    };

    Planner all(context(kNoBudgetLimit, 4), series, 0, 8, 1u << 30);
    all.build_equilibrium();
    EXPECT_EQ(all.tds, 4u);
    EXPECT_TRUE(all.parts.empty());
    EXPECT_EQ(node_blocks<SeriesForm::CommonP2B3>(all.nodes), equal_blocks(4));

    Planner two_tasks(context(kNoBudgetLimit, 2), series, 0, 8, 1u << 30);
    two_tasks.build_equilibrium();
    ASSERT_EQ(node_blocks<SeriesForm::CommonP2B3>(two_tasks.nodes), equal_blocks(2));
    const uint64_t two = two_tasks.memory_need();
    ASSERT_GT(all.memory_need(), two);
    Planner mid(context(two, 4), series, 0, 8, 1u << 30);
    mid.build_equilibrium();
    EXPECT_EQ(mid.tds, 2u);
    EXPECT_EQ(mid.min_cost.hi, psr_min_block_cost(4).hi);
    EXPECT_TRUE(mid.parts.empty());
    EXPECT_EQ(node_blocks<SeriesForm::CommonP2B3>(mid.nodes), equal_blocks(2));
    EXPECT_LE(mid.memory_need(), two);

    Planner none(context(0, 4), series, 0, 8, 1u << 30);
    none.build_equilibrium();
    EXPECT_EQ(none.tds, 1u);
    EXPECT_EQ(part_blocks<SeriesForm::CommonP2B3>(none.parts),
              (PsrBlockList{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}}));
    EXPECT_EQ(node_blocks<SeriesForm::CommonP2B3>(none.nodes), (PsrBlockList{{7, 8}}));
    EXPECT_EQ(make_series_parts(none).tail_tasks, 1u);
    EXPECT_EQ(make_series_parts(mid).tail_tasks, 2u);
}

TEST_F(SwapPlanner, EquilibriumTellsOfThePartLimitOnceOverItsPasses) {
    // 7 million nats a term are above every minimum: each pass for 4, 2 and
    // 1 tasks reaches 1000 parts and plans the rest untested.
    const KneeSeries series(1010, 1000, 7000000, 3000000);
    test::ConsoleCapture console({}, false);
    PsrPlannerS<SeriesForm::CommonP2B3> planner(context(0, 4), series, 0, series.terms, 1u << 30);
    planner.build_equilibrium();
    EXPECT_EQ(console.take(), equilibrium_message(false));
    EXPECT_EQ(planner.tds, 1u);
    EXPECT_EQ(planner.parts.size(), 1000u);
    EXPECT_EQ(node_blocks<SeriesForm::CommonP2B3>(planner.nodes),
              psr_plan_cut_equal_cost(series, 1000, series.terms, dd_of(3000000)));
}

// ---- the plan handed over and its figures ----

TEST_F(SwapPlanner, PlanFiguresFoldTheTailAndThePartsInTermOrder) {
    const ModelSeries series = one_term_blocks(3);
    PsrPlannerS<SeriesForm::BinaryBBP> planner(context(0), series, 0, 3, 1u << 30);
    planner.build_aggressive();
    const PSR_SeriesPartsS<SeriesForm::BinaryBBP> plan = make_series_parts(planner);
    ASSERT_EQ(plan.parts.size(), 2u);
    ASSERT_EQ(plan.tail->nodes.size(), 1u);
    EXPECT_EQ(plan.series, &series);
    EXPECT_EQ(plan.start, 0u);
    EXPECT_EQ(plan.end, 3u);
    EXPECT_EQ(plan.tail->first_part_index, 2u);

    // The tail [2, 3): precision 1 word at its start, so w1 = r8(1 + 2).
    const PsrFigures f = plan.tail->peak;
    EXPECT_EQ(f, PsrNodePlan<SeriesForm::BinaryBBP>(series, true, 2, 3, 1, 1, 0).figures);
    const uint64_t tail_total = f.bytes + 16 * f.w1 + 8 * (f.w2 + f.w3);
    // The parts [0, 1) and [1, 2) hold 1 + 3/4 + 2 = 3 and 1 + 2/4 + 2 = 3
    // words at their starts.
    const auto& p0 = *plan.parts[0];
    const auto& p1 = *plan.parts[1];
    EXPECT_EQ(p0.sa2, 3u);
    EXPECT_EQ(p1.sa2, 3u);
    EXPECT_EQ(plan.scratch_bytes, std::max({tail_total, p0.ram, p1.ram}));
    EXPECT_EQ(plan.peak_bytes, std::max({16 * f.w1, p0.far, p1.far}));
    // Each part adds its own numbers to the running sum of the parts after
    // it: the tail's (16 w1) before the first part, 48 bytes after.
    EXPECT_EQ(plan.operand_bytes, std::max({16 * f.w1 + p0.fr, uint64_t(48), 48 + p1.fr}));

    // Without parts the operand bytes are 0.
    PsrPlannerS<SeriesForm::BinaryBBP> fits(context(kNoBudgetLimit), series, 0, 3, 1u << 30);
    fits.build_aggressive();
    const PSR_SeriesPartsS<SeriesForm::BinaryBBP> memory = make_series_parts(fits);
    EXPECT_TRUE(memory.parts.empty());
    EXPECT_EQ(memory.operand_bytes, 0u);
    EXPECT_EQ(memory.scratch_bytes, psr_cost<SeriesForm::BinaryBBP>(memory.tail->peak));
    EXPECT_EQ(memory.peak_bytes, 16 * memory.tail->peak.w1);
}

TEST_F(SwapPlanner, PlanFiguresByHandOnFixedParts) {
    // The fold itself on parts whose figures are set by hand.
    const ModelSeries series = one_term_blocks(4);
    PsrPlannerS<SeriesForm::CommonP2B3> planner(context(0), series, 0, 4, 1u << 30);
    planner.build_aggressive();
    ASSERT_EQ(planner.parts.size(), 3u);
    // The tail's running sum: 16 w1 bytes before the first part.
    const PsrFigures f = planner.nodes[0]->figures;
    const uint64_t t = 16 * f.w1;
    struct Figures {
        uint64_t words, ram, far, fr;
    };
    const Figures figures[] = {{10, 500, 7000, 100}, {8, 900, 6000, t + 400}, {5, 100, 9000, 20}};
    for (size_t i = 0; i < 3; i++) {
        planner.parts[i]->sa2 = figures[i].words;
        planner.parts[i]->ram = figures[i].ram;
        planner.parts[i]->far = figures[i].far;
        planner.parts[i]->fr = figures[i].fr;
    }
    const PSR_SeriesPartsS<SeriesForm::CommonP2B3> plan = make_series_parts(planner);
    // scratch: max(tail total, 500, 900, 100); peak: max(t, 7000, 6000,
    // 9000); operand: from the tail t + 100 and 160, then 160 + t + 400 and
    // 128, then 128 + 20 and 80: the part in the middle.
    EXPECT_EQ(plan.scratch_bytes, std::max<uint64_t>(f.bytes + 16 * (f.w1 + f.w2), 900));
    EXPECT_EQ(plan.peak_bytes, std::max<uint64_t>(t, 9000));
    EXPECT_EQ(plan.operand_bytes, t + 560);
}

TEST_F(SwapPlanner, BrentMcMillanPlansAndFolds) {
    // The pair's plan: the same cut, its own nodes and parts, and a running
    // result of Q, R and S (24 bytes a word) of which the tail hands over 10
    // bytes a word of its peak.
    const Series_BrentMcMillanAB series(12, 500);
    using Planner = PsrPlannerS<SeriesForm::BrentMcMillanAB>;
    const PsrBlockList blocks = psr_plan_cut_blocks(series, 0, series.terms, 1, psr_max_block_cost(500));
    ASSERT_GE(blocks.size(), 3u);
    Planner none(context(0), series, 0, series.terms, 500);
    none.build_aggressive();
    ASSERT_EQ(none.parts.size(), blocks.size() - 1);
    ASSERT_EQ(none.nodes.size(), 1u);
    for (size_t i = 0; i + 1 < blocks.size(); i++) {
        EXPECT_EQ(none.parts[i]->a, blocks[i].first);
        EXPECT_EQ(none.parts[i]->b, blocks[i].second);
    }
    EXPECT_EQ(none.nodes[0]->block.start, blocks.back().first);
    EXPECT_EQ(none.nodes[0]->block.split_levels, 0u);

    const PSR_SeriesPartsS<SeriesForm::BrentMcMillanAB> plan = make_series_parts(none);
    const PsrFigures f = plan.tail->peak;
    uint64_t scratch = psr_cost<SeriesForm::BrentMcMillanAB>(f), peak = 24 * f.w1, operand = 0, prev = 10 * f.w1;
    for (const auto& part : plan.parts) {
        EXPECT_EQ(part->sa2, static_cast<uint64_t>(series.precision_words(part->a)) + 2);
        scratch = std::max(scratch, part->ram);
        peak = std::max(peak, part->far);
        operand = std::max({operand, prev + part->fr, 24 * part->sa2});
        prev = 24 * part->sa2;
    }
    EXPECT_EQ(plan.scratch_bytes, scratch);
    EXPECT_EQ(plan.peak_bytes, peak);
    EXPECT_EQ(plan.operand_bytes, operand);

    // Equilibrium with budget 0: parts up to the last precision cut, whose
    // block goes to memory.
    Planner equilibrium(context(0), series, 0, series.terms, 500);
    equilibrium.build_equilibrium();
    ASSERT_EQ(equilibrium.nodes.size(), 1u);
    EXPECT_EQ(equilibrium.nodes[0]->block.end, series.terms);
    EXPECT_EQ(equilibrium.parts.size() == 0 ? 0 : equilibrium.parts.back()->b, equilibrium.nodes[0]->block.start);
    EXPECT_EQ(equilibrium.parts.empty() ? 0 : equilibrium.parts.front()->a, 0u);

    // Everything in memory.
    Planner all(context(kNoBudgetLimit), series, 0, series.terms, 500);
    all.build_aggressive();
    EXPECT_TRUE(all.parts.empty());
    EXPECT_EQ(all.nodes.size(), blocks.size());
    EXPECT_EQ(make_series_parts(all).operand_bytes, 0u);
}

// ---- PSR_SeriesS ----

SwapDivisionLayout<uint64_t> division_of(const SwapContext& context, uint64_t words) {
    SwapDivisionLayout<uint64_t> d;
    plan_swap_newton_memory<uint64_t>(d, context, words);
    return d;
}

TEST_F(SwapPlanner, SeriesFiguresWithAndWithoutParts) {
    const ModelSeries series = one_term_blocks(5);
    for (const uint64_t budget : {uint64_t(0), kNoBudgetLimit}) {
        SCOPED_TRACE(budget);
        const SwapContext c = context(budget, 2);
        const PSR_SeriesS<SeriesForm::CommonP2B3> s(c, series, -1, 3, -4, 5, 300, false);
        EXPECT_EQ(s.words, 300u);
        EXPECT_TRUE(s.negative_power);
        EXPECT_EQ(s.coefP, 3);
        EXPECT_EQ(s.coefQ, -4);
        EXPECT_EQ(s.coefD, 5u);
        EXPECT_EQ(s.plan.parts.size(), budget == 0 ? 4u : 0u);
        const SwapDivisionLayout<uint64_t> d = division_of(c, 300);
        EXPECT_EQ(s.division.p, 300u);
        EXPECT_EQ(s.division.ram, d.ram);
        EXPECT_EQ(s.division.far, d.far);
        // The running sum the finishing works on: the first part's words, or
        // the tail's w1.
        const uint64_t w = budget == 0 ? s.plan.parts.front()->sa2 : s.plan.tail->peak.w1;
        EXPECT_EQ(s.scratch_bytes, std::max(d.ram, s.plan.scratch_bytes));
        EXPECT_EQ(s.peak_bytes, std::max(d.far + 16 * w, s.plan.peak_bytes));
        EXPECT_EQ(s.operand_bytes, std::max(16 * w, s.plan.operand_bytes));
        if (budget != 0) {
            EXPECT_EQ(s.plan.operand_bytes, 0u);
        }

        const PSR_SeriesS<SeriesForm::BinaryBBP> b(c, series, 1, -7, 0, 9, 300);
        EXPECT_FALSE(b.negative_power);
        EXPECT_EQ(b.coefP, -7);
        EXPECT_EQ(b.plan.parts.size(), s.plan.parts.size());
        EXPECT_EQ(b.division.far, d.far);
    }
}

TEST_F(SwapPlanner, SeriesHalvingCutsThePlanOnlyAtHalfTheWords) {
    // As in memory: 400 words allow 17744 nats, the whole 10000; 200 words
    // allow 8872: the first block ends at 89 terms.
    const ModelSeries series(100, 100, 0, 1u << 30, 1);
    const SwapContext c = context(kNoBudgetLimit);
    const PSR_SeriesS<SeriesForm::CommonP2B3> whole(c, series, 1, 1, 0, 1, 400, false);
    const PSR_SeriesS<SeriesForm::CommonP2B3> halved(c, series, 1, 1, 0, 1, 400, true);
    ASSERT_EQ(whole.plan.tail->nodes.size(), 1u);
    ASSERT_EQ(halved.plan.tail->nodes.size(), 2u);
    EXPECT_EQ(halved.plan.tail->nodes[0]->block.b, 89u);
    EXPECT_EQ(halved.words, 400u);
    EXPECT_EQ(halved.division.p, 400u);
}

TEST_F(SwapPlanner, SeriesKeepsOnlyThePowersSign) {
    const ModelSeries series = one_term_blocks(2);
    for (const int32_t power : {2, -2, 0}) {
        const PSR_SeriesS<SeriesForm::CommonP2B3> s(context(0), series, power, 1, 1, 1, 100, false);
        EXPECT_EQ(s.negative_power, power < 0);
    }
}

TEST_F(SwapPlanner, SeriesReleasedThroughItsBase) {
    // Destroyed through the base other objects derive from: the parts, the
    // tail and its nodes go with it (the leak checker of the sanitized build
    // sees the rest).
    const ModelSeries series = one_term_blocks(4);
    std::unique_ptr<psr_detail::Polymorphic> base =
        std::make_unique<PSR_SeriesS<SeriesForm::CommonP2B3>>(context(0), series, 1, 1, 1, 1, 100, false);
    const auto* s = dynamic_cast<const PSR_SeriesS<SeriesForm::CommonP2B3>*>(base.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->plan.parts.size(), 3u);
    base.reset();
}

}  // namespace
}  // namespace kvp
