// The in-memory PSR plan: block costs against MPFR, cuts against linear
// scans of models whose sizes are whole nats, plans of the polynomial test
// series over a range of targets and tasks, the warnings of long plans, and
// the figures of the evaluator record worked out by hand on one-row tables.
#include "series/planning/psr_plan.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/exceptions.h"
#include "multiply/plan_tables.h"
#include "series/planning/model_series.h"
#include "series/bsr_fixture.h"
#include "series/series.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::PlanTables;

constexpr double kNatsPerWord = 44.361419555836499;

using test::dd_of;
using test::ModelSeries;

// |x - exact| <= 2^-100 |exact| for exact = n c, c parsed by MPFR.
::testing::AssertionResult near_product(const DoubleDouble& x, uint64_t n, const char* c) {
    mpfr_t exact, got;
    mpfr_inits2(256, exact, got, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_str(exact, c, 10, MPFR_RNDN);
    mpfr_mul_ui(exact, exact, n, MPFR_RNDN);
    mpfr_set_d(got, x.hi, MPFR_RNDN);
    mpfr_add_d(got, got, x.lo, MPFR_RNDN);
    mpfr_sub(got, got, exact, MPFR_RNDN);
    mpfr_abs(got, got, MPFR_RNDN);
    mpfr_mul_2si(exact, exact, -100, MPFR_RNDN);
    const bool ok = mpfr_cmp(got, exact) <= 0;
    const double error = mpfr_get_d(got, MPFR_RNDN);
    mpfr_clears(exact, got, static_cast<mpfr_ptr>(nullptr));
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "error " << error << " for n = " << n;
}

constexpr const char* kLn2 = "0.69314718055994530941723212145817656807550013436025525412068000949339362196969471560586";

TEST(PsrBlockCost, MinimumIsPowerOfTwoTimesAMegabitAndOne) {
    struct Case {
        uint64_t n, p;
    };
    const Case cases[] = {{0, 1},        {1, 1},         {2, 2},       {3, 4},          {4, 4},
                          {5, 8},        {16, 16},       {17, 32},     {1u << 20, 1u << 20}, {(1u << 20) + 1, 1u << 21}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_TRUE(near_product(psr_min_block_cost(c.n), c.p * 1048577, kLn2));
    }
}

TEST(PsrBlockCost, MaximumIsTheSizeOfTheTargetWithTheCountExact) {
    mpfr_t c;
    mpfr_init2(c, 256);
    mpfr_set_str(c, kLn2, 10, MPFR_RNDN);
    mpfr_mul_ui(c, c, 64, MPFR_RNDN);
    char text[128];
    mpfr_snprintf(text, sizeof(text), "%.70Rf", c);
    mpfr_clear(c);
    for (const uint64_t words : {uint64_t(1), uint64_t(1000), uint64_t(1000000), (uint64_t(1) << 40) + 3,
                                 (uint64_t(1) << 60) - 1, ~uint64_t(0)}) {
        SCOPED_TRACE(words);
        EXPECT_TRUE(near_product(psr_max_block_cost(words), words, text));
    }
    EXPECT_EQ(psr_max_block_cost(0).hi, 0.0);
}

// ---- cuts against linear scans ----

template <class Reached>
uint64_t first_linear(uint64_t cur, uint64_t end, Reached reached) {
    for (uint64_t m = cur + 1; m < end; m++) {
        if (reached(m)) return m;
    }
    return end;
}

uint64_t reference_find_cut(const ModelSeries& s, uint64_t end, uint64_t cur) {
    return first_linear(cur, end, [&](uint64_t m) { return s.need(m) <= s.size(cur, m); });
}

uint64_t reference_cost_search(const ModelSeries& s, uint64_t end, uint64_t cur, uint64_t target) {
    return first_linear(cur, end, [&](uint64_t m) { return s.size(cur, m) >= target; });
}

// Costs are whole here: a size reaches the irrational minimum exactly when it
// reaches its ceiling.
uint64_t min_cost_ceiling(uint64_t tds) {
    const uint64_t n = 2 * tds;
    const uint64_t p = n <= 1 ? 1 : std::bit_ceil(n);
    return static_cast<uint64_t>(std::ceil(static_cast<long double>(p * 1048577) * 0.69314718055994530942L));
}

PsrBlockList reference_blocks(const ModelSeries& s, uint64_t start, uint64_t end, uint64_t tds, uint64_t max_cost) {
    const uint64_t min_cost = min_cost_ceiling(tds);
    PsrBlockList blocks;
    for (uint64_t cur = start; cur != end;) {
        uint64_t e = reference_find_cut(s, end, cur);
        const uint64_t size = s.size(cur, e);
        if (size < min_cost) e = reference_cost_search(s, end, cur, min_cost);
        if (size > max_cost) e = reference_cost_search(s, end, cur, max_cost);
        blocks.emplace_back(cur, e);
        cur = e;
    }
    return blocks;
}

TEST(PsrCut, SearchesMatchLinearScans) {
    const ModelSeries models[] = {
        {400, 1000, 0, 300000, 700},      // a precision that falls linearly
        {400, 10, 7, 2000000, 9000},      // sizes that grow faster further on
        {400, 5000, 3, 0, 0},             // nothing left to reach: the first term
        {400, 3, 0, 100000000, 1},        // never reached before the end
    };
    for (const ModelSeries& s : models) {
        for (const uint64_t cur : {0u, 1u, 57u, 250u, 398u}) {
            for (const uint64_t end : {cur + 2, cur + 3, uint64_t(400)}) {
                SCOPED_TRACE(::testing::Message() << s.per_term << "/" << s.growth << " [" << cur << ", " << end << ")");
                EXPECT_EQ(psr_find_cut(s, end, cur), reference_find_cut(s, end, cur));
                for (const uint64_t target : {0u, 1u, 999u, 1000u, 1001u, 123456u, 1000000000u}) {
                    EXPECT_EQ(psr_cost_search(s, end, cur, dd_of(target)), reference_cost_search(s, end, cur, target))
                        << target;
                }
            }
        }
    }
}

TEST(PsrCut, OneTermIsTheEndWithoutAskingTheSeries) {
    const ModelSeries s(100, 1000, 0, 1u << 30, 1);
    EXPECT_EQ(psr_find_cut(s, 8, 7), 8u);
    EXPECT_EQ(psr_find_cut(s, 8, 8), 8u);
    EXPECT_EQ(psr_cost_search(s, 8, 7, dd_of(1u << 30)), 8u);
    EXPECT_EQ(s.calls, 0u);
}

TEST(PsrCut, BlocksMatchLinearScans) {
    struct Case {
        const char* what;
        ModelSeries series;
        uint64_t start, end, tds, max_cost;
        PsrBlockList expected;  // empty: only against the linear scans
    };
    const uint64_t big = uint64_t(1) << 50;
    const Case cases[] = {
        {"empty range", {10, 1000000, 0, 0, 0}, 4, 4, 1, big, {}},
        {"one term", {10, 1000000, 0, 0, 0}, 5, 6, 1, big, {{5, 6}}},
        // 1e6 a term is below the minimum 2097154 ln 2 of one task: two terms
        // a block, the last one alone and below the minimum.
        {"to the minimum", {7, 1000000, 0, 0, 0}, 0, 7, 1, big, {{0, 2}, {2, 4}, {4, 6}, {6, 7}}},
        // Three tasks: 8 x 1048577 ln 2 = 5.8e6.
        {"minimum of 2 tds", {20, 1000000, 0, 0, 0}, 0, 20, 3, big, {{0, 6}, {6, 12}, {12, 18}, {18, 20}}},
        // Below the minimum and above the maximum: the maximum decides.
        {"maximum over minimum", {5, 1000000, 0, 0, 0}, 0, 5, 1, 500000, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}},
        // The precision is never reached, so the first cut is [0, 400), 8e6
        // nats, past the maximum of 3.5e6: the block ends where the maximum
        // is first reached. The rest, 1e6 nats, stays below the minimum.
        {"back to the maximum", {400, 20000, 0, uint64_t(1) << 40, 0}, 0, 400, 1, 3500000,
         {{0, 175}, {175, 350}, {350, 400}}},
        {"precision falls", {3000, 20000, 3, 400000000, 130000}, 0, 3000, 1, big, {}},
        {"precision falls, four tasks", {3000, 20000, 3, 400000000, 130000}, 0, 3000, 4, big, {}},
        {"precision falls, capped", {3000, 20000, 3, 400000000, 130000}, 100, 3000, 2, 20000000, {}},
        {"precision falls, eight tasks", {30000, 1000, 1, 2000000000, 66000}, 0, 30000, 8, 300000000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PsrBlockList blocks = psr_plan_cut_blocks(c.series, c.start, c.end, c.tds, dd_of(c.max_cost));
        EXPECT_EQ(blocks, reference_blocks(c.series, c.start, c.end, c.tds, c.max_cost));
        if (!c.expected.empty()) {
            EXPECT_EQ(blocks, c.expected);
        }
        EXPECT_EQ(blocks.empty(), c.start == c.end);
        // The count of a plan is the cut's, and a limit of its own size keeps the cut.
        EXPECT_EQ(psr_plan_block_count(c.series, c.start, c.end, c.tds, dd_of(c.max_cost), 1u << 20), blocks.size());
        if (!blocks.empty()) {
            EXPECT_EQ(psr_plan_cut_blocks(c.series, c.start, c.end, c.tds, dd_of(c.max_cost), blocks.size()), blocks);
        }
    }
}

TEST(PsrCut, EqualCostBlocksReachTheTargetAndNoMore) {
    struct Case {
        ModelSeries series;
        uint64_t start, end, target;
        PsrBlockList expected;
    };
    const Case cases[] = {
        {{10, 100, 0, 0, 0}, 3, 3, 250, {}},
        {{10, 100, 0, 0, 0}, 0, 10, 250, {{0, 3}, {3, 6}, {6, 9}, {9, 10}}},
        {{10, 100, 0, 0, 0}, 0, 10, 300, {{0, 3}, {3, 6}, {6, 9}, {9, 10}}},
        {{10, 100, 0, 0, 0}, 2, 10, 5000, {{2, 10}}},
        // No minimum: one term a block when a term is past the target.
        {{4, 100, 0, 0, 0}, 0, 4, 1, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
        // Growing terms: 10 + 2 (2k + 1) each, so the blocks shorten.
        {{12, 10, 2, 0, 0}, 0, 12, 100, {{0, 5}, {5, 8}, {8, 11}, {11, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.target << " over [" << c.start << ", " << c.end << ")");
        EXPECT_EQ(psr_plan_cut_equal_cost(c.series, c.start, c.end, dd_of(c.target)), c.expected);
    }
}

// ---- plans of the polynomial test series ----

// What every plan holds: contiguous blocks from start to end; each one,
// the last excepted, reaches the smaller of the two bounds; none passes the
// larger by more than its own last term.
void check_block_bounds(const Series& series, const PsrBlockList& blocks, uint64_t start, uint64_t end,
                        const DoubleDouble& min_cost, const DoubleDouble& max_cost) {
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.front().first, start);
    EXPECT_EQ(blocks.back().second, end);
    const DoubleDouble lower = dd_less(min_cost, max_cost) ? min_cost : max_cost;
    const DoubleDouble upper = dd_less(min_cost, max_cost) ? max_cost : min_cost;
    for (size_t i = 0; i < blocks.size(); i++) {
        const auto [a, b] = blocks[i];
        SCOPED_TRACE(::testing::Message() << "block " << i << " [" << a << ", " << b << ")");
        ASSERT_LT(a, b);
        if (i > 0) {
            ASSERT_EQ(a, blocks[i - 1].second);
        }
        if (i + 1 < blocks.size()) {
            EXPECT_TRUE(dd_greater_equal(series.log_range_size(a, b), lower));
        }
        if (b - a >= 2) {
            EXPECT_TRUE(dd_less_equal(series.log_range_size(a, b - 1), upper));
        }
    }
}

TEST(PsrPlanOfTestSeries, BlocksCoverTheSeriesWithinTheirBounds) {
    PlanTables<uint64_t> tables;
    for (const uint64_t words : {uint64_t(1000), uint64_t(10000), uint64_t(100000), uint64_t(1000000)}) {
        // The precision falls by 25 nats a term, to nothing at the last term.
        test::CommonP2B3TestSeries series(false, 0);
        series.target_nats = static_cast<double>(words) * kNatsPerWord;
        series.falloff_nats = 25;
        series.terms = static_cast<uint64_t>(std::ceil(series.target_nats / series.falloff_nats));
        const DoubleDouble max_cost = psr_max_block_cost(words);
        for (const uint64_t tds : {1u, 2u, 3u, 4u, 8u}) {
            SCOPED_TRACE(::testing::Message() << words << " words, " << tds << " tasks");
            const DoubleDouble min_cost = psr_min_block_cost(2 * tds);
            const PsrBlockList blocks = psr_plan_cut_blocks(series, 0, series.terms, tds, max_cost);
            check_block_bounds(series, blocks, 0, series.terms, min_cost, max_cost);
            // With the minimum within the maximum every block but the last
            // lies between them.
            if (dd_less(min_cost, max_cost)) {
                for (size_t i = 0; i + 1 < blocks.size(); i++) {
                    EXPECT_TRUE(dd_greater_equal(series.log_range_size(blocks[i].first, blocks[i].second), min_cost));
                }
            }

            const PsrBlockList equal = psr_plan_cut_equal_cost(series, 0, series.terms, max_cost);
            check_block_bounds(series, equal, 0, series.terms, max_cost, max_cost);

            // The node list is the block list, one node each.
            const PsrNodeList<SeriesForm::CommonP2B3> nodes =
                psr_plan_build<SeriesForm::CommonP2B3>(series, 0, series.terms, words, tds);
            ASSERT_EQ(nodes.size(), blocks.size());
            for (size_t i = 0; i < nodes.size(); i++) {
                EXPECT_EQ(nodes[i]->block.a, blocks[i].first);
                EXPECT_EQ(nodes[i]->block.b, blocks[i].second);
                EXPECT_EQ(nodes[i]->block.m, tds);
            }
        }
    }
}

// ---- node lists and the plan ----

// The node choice replayed on the node list: each node must be the variant
// the rule picks against the peak of the nodes before it.
template <SeriesForm F>
void check_choices(const Series& series, const PsrNodeList<F>& nodes, uint64_t end, uint64_t tds) {
    PsrFigures peak;
    for (size_t i = 0; i < nodes.size(); i++) {
        const PsrNodePlan<F>& node = *nodes[i];
        const bool last = node.block.b == end;
        EXPECT_EQ(last, i + 1 == nodes.size());
        const PsrNodePlan<F> v0(series, last, node.block.a, node.block.b, tds, 1, 0);
        const PsrNodePlan<F> v1(series, last, node.block.a, node.block.b, tds, 1, 1);
        const uint64_t before = psr_cost<F>(peak);
        const uint64_t with0 = psr_cost<F>(max_figures(peak, v0.figures));
        const uint64_t with1 = psr_cost<F>(max_figures(peak, v1.figures));
        const bool take1 = with0 > before && (with1 <= before || with1 + with1 / 8 < with0);
        EXPECT_EQ(node.block.l, take1 ? 1u : 0u) << "node " << i;
        EXPECT_EQ(node.figures, take1 ? v1.figures : v0.figures) << "node " << i;
        peak.raise(node.figures);
    }
}

template <SeriesForm F>
void check_plan(const ModelSeries& series, uint64_t start, uint64_t end, uint64_t words, uint64_t tds) {
    PsrNodeList<F> nodes = psr_plan_build<F>(series, start, end, words, tds);
    const PsrBlockList blocks = psr_plan_cut_blocks(series, start, end, tds, psr_max_block_cost(words));
    ASSERT_EQ(nodes.size(), blocks.size());
    for (size_t i = 0; i < nodes.size(); i++) {
        EXPECT_EQ(nodes[i]->block.a, blocks[i].first);
        EXPECT_EQ(nodes[i]->block.b, blocks[i].second);
    }
    check_choices<F>(series, nodes, end, tds);

    const PsrNodeList<F> equal = psr_plan_build_equal<F>(series, start, end, words, tds);
    const PsrBlockList equal_blocks = psr_plan_cut_equal_cost(series, start, end, psr_max_block_cost(words));
    ASSERT_EQ(equal.size(), equal_blocks.size());
    for (size_t i = 0; i < equal.size(); i++) EXPECT_EQ(equal[i]->block.b, equal_blocks[i].second);
    check_choices<F>(series, equal, end, tds);

    const size_t count = nodes.size();
    const PsrNodePlan<F>* first = nodes.front().get();
    const PsrPlanB<F> plan(series, std::move(nodes), 7);
    EXPECT_TRUE(nodes.empty());
    EXPECT_EQ(plan.series, &series);
    EXPECT_EQ(plan.first_part_index, 7u);
    EXPECT_EQ(plan.start, start);
    EXPECT_EQ(plan.end, end);
    EXPECT_EQ(plan.progress_end, end);
    ASSERT_EQ(plan.nodes.size(), count);
    EXPECT_EQ(plan.nodes.front().get(), first);
    // The peak is each figure's largest, reached by some node.
    PsrFigures peak;
    for (const auto& node : plan.nodes) {
        const PsrFigures& f = node->figures;
        EXPECT_LE(f.bytes, plan.peak.bytes);
        EXPECT_LE(f.w1, plan.peak.w1);
        EXPECT_LE(f.w2, plan.peak.w2);
        EXPECT_LE(f.w3, plan.peak.w3);
        peak = PsrFigures{std::max(peak.bytes, f.bytes), std::max(peak.w1, f.w1), std::max(peak.w2, f.w2),
                          std::max(peak.w3, f.w3)};
    }
    EXPECT_EQ(plan.peak, peak);
}

TEST(PsrPlanB, NodesFollowTheBlocksAndThePeakIsTheirLargest) {
    PlanTables<uint64_t> tables;
    test::TaskScaledAlgorithm scaled;
    AlgorithmTable scaled_table{"task scaled", 64};
    scaled_table.add(uint64_t(1) << 40, &scaled);
    // Products of 11 bytes a word and a few bytes a task; or of 16 bytes a
    // word and task, with short precisions: then a pre-level, which halves
    // the tasks of the longest products, pays off for the nodes that raise
    // the peak.
    for (const bool task_scaled : {false, true}) {
        set_product_table<uint64_t>(task_scaled ? &scaled_table : &tables.basic);
        // 4 to 28 blocks of a few hundred terms and words.
        ModelSeries series(6000, 20000, 3, 4000000000, 700000);
        series.tail_div = task_scaled ? 256 : 4;
        for (const uint64_t tds : {1u, 2u, 5u}) {
            for (const uint64_t words : {uint64_t(300000), uint64_t(3000000)}) {
                SCOPED_TRACE(::testing::Message() << (task_scaled ? "task scaled, " : "") << words << " words, "
                                                  << tds << " tasks");
                check_plan<SeriesForm::BinaryBBP>(series, 0, series.terms, words, tds);
                check_plan<SeriesForm::CommonP2B3>(series, 0, series.terms, words, tds);
                check_plan<SeriesForm::CommonP2B3>(series, 1234, series.terms, words, tds);
            }
        }
    }
}

TEST(PsrPlanB, AnEmptyNodeListIsAnInternalError) {
    const test::ChildResult r = test::run_in_child([] {
        const ModelSeries series(10, 1, 0, 0, 0);
        const PsrPlanB<SeriesForm::CommonP2B3> plan(series, PsrNodeList<SeriesForm::CommonP2B3>{}, 0);
    });
    EXPECT_EQ(r.exit_code, 1);
}

// ---- the warnings of long plans ----

std::string warning_text(bool colors) {
    const std::string R(colors ? Console::color_sequence('R') : "");
    const std::string w(colors ? Console::color_sequence('w') : "");
    return "\n" + R + "Performance Warning: PSR plan has exceeded 10000 blocks.\n" + w;
}

std::string report_text(bool colors, const std::string& count) {
    const std::string R(colors ? Console::color_sequence('R') : "");
    const std::string Y(colors ? Console::color_sequence('Y') : "");
    const std::string w(colors ? Console::color_sequence('w') : "");
    return "\n" + w + "PSR plan has reached a size of: " + R + count + w + "\n" +                       //
           "\n" + R + "It is not recommended to proceed with such a computation.\n\n" + w +           //
           Y + "If you are seeing this message, it means the series is either too slow or\n" +        //
           Y + "there is something wrong with its convergence behavior.\n" +                          //
           w + "\n";
}

TEST(PsrPlanWarnings, PrintedOnceAtTheTenThousandthBlockThenTheSize) {
    struct Case {
        uint64_t blocks;
        const char* count;  // "": nothing printed
    };
    const Case cases[] = {{9999, ""}, {10000, "10,000"}, {12345, "12,345"}};
    for (const bool colors : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.blocks << (colors ? " in colour" : ""));
            // Two million nats a term, past one task's minimum: a term a block.
            const ModelSeries series(c.blocks, 2000000, 0, 0, 0);
            const std::string expected = *c.count ? warning_text(colors) + report_text(colors, c.count) : "";
            test::ConsoleCapture console({}, colors);
            EXPECT_EQ(psr_plan_cut_blocks(series, 0, c.blocks, 1, psr_max_block_cost(1u << 30)).size(), c.blocks);
            EXPECT_EQ(console.take(), expected);
            EXPECT_EQ(psr_plan_cut_equal_cost(series, 0, c.blocks, dd_of(2000000)).size(), c.blocks);
            EXPECT_EQ(console.take(), expected);
        }
    }
}

// With a block limit, a plan that needs one block more is refused as it
// reaches the limit, without cutting the rest of a series of 2^40 blocks and
// without a warning; a plan of the limit itself is returned as without one,
// with its warnings. The count of blocks stops one past the limit as well,
// agrees with the cut below it and prints nothing.
TEST(PsrPlanWarnings, ABlockLimitRefusesThePlanThatPassesItAtOnce) {
    const ModelSeries endless(uint64_t(1) << 40, 2000000, 0, 0, 0);
    test::ConsoleCapture console({}, false);
    try {
        (void)psr_plan_cut_blocks(endless, 0, endless.terms, 1, psr_max_block_cost(1u << 30), 10000);
        FAIL() << "no exception";
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.function, "psr_plan_cut_blocks()");
        EXPECT_EQ(e.limit, 10000u);
    }
    // A block is two bisections over the 2^40 terms, some 80 calls.
    EXPECT_LT(endless.calls, uint64_t(10000) * 100);
    EXPECT_EQ(console.take(), "");
    EXPECT_EQ(psr_plan_block_count(endless, 0, endless.terms, 1, psr_max_block_cost(1u << 30), 10000), 10001u);
    EXPECT_LT(endless.calls, uint64_t(20000) * 100);
    EXPECT_EQ(console.take(), "");

    const ModelSeries series(10000, 2000000, 0, 0, 0);
    EXPECT_EQ(psr_plan_cut_blocks(series, 0, series.terms, 1, psr_max_block_cost(1u << 30), 10000).size(), 10000u);
    EXPECT_EQ(console.take(), warning_text(false) + report_text(false, "10,000"));
    EXPECT_THROW((void)psr_plan_cut_blocks(series, 0, series.terms, 1, psr_max_block_cost(1u << 30), 9999),
                 LimitExceededException);
    EXPECT_EQ(console.take(), "");
    EXPECT_EQ(psr_plan_block_count(series, 0, series.terms, 1, psr_max_block_cost(1u << 30), 10000), 10000u);
    EXPECT_EQ(psr_plan_block_count(series, 0, series.terms, 1, psr_max_block_cost(1u << 30), 9999), 10000u);
    EXPECT_EQ(psr_plan_block_count(series, 0, 0, 1, psr_max_block_cost(1u << 30), 9999), 0u);
    EXPECT_EQ(console.take(), "");
}

// ---- the evaluator record ----

// One block [0, 100) of 100 words with one task on the one-row tables,
// PB(L, 1) = 11 L + 192: precision 26 words at 0 and 1 at 100, growth 2.
//   variant 0: no pre-level; one path of 64 halvings 100 -> 52 -> 28 -> 16 ->
//     10 -> 7 -> 5 -> 4 ...: 350 -> 352 words; PB(106) = 1358 -> 1408 bytes.
//   variant 1: one pre-level to 52 words, whose path holds 302 -> 304 words,
//     twice: 608 words; max(PB(106), PB(58) = 830) -> 1408 bytes.
//   Both: L = min(2 26 + 2, 100 + 2 + 1) = 54, PB(60) = 852 < 1408 bytes;
//   w1 = r8(28) = 32, the block's words for the last block.
//   CommonP2B3 w2 = r8(max(2 words, 100 + 1)): {1408, 352, 704} costs 18304,
//     {1408, 608, 1216} 30592; BinaryBBP w2 = 2 words, w3 = r8(max(28,
//     words)): {1408, 352, 704, 352} costs 15488, {1408, 608, 1216, 608}
//     25728. Variant 1 saves nothing: variant 0 both times.
// 100 nats a term stay below the minimum and within the maximum of 300
// words and more, so the block is the whole series.
ModelSeries one_block_series() { return ModelSeries(100, 100, 0, 1u << 30, 1); }

struct Division {
    DivisionLayout<uint64_t> d;
    Division(uint64_t words, uint64_t tds) { plan_newton_memory_full<uint64_t>(d, words, tds); }
};

// The figures of the record over one_block_series with one task; h = 352 + 8
// is the running sum's words.
struct SeriesFigures {
    uint64_t words;
    PsrFigures peak;
    uint64_t block_buffer_words;  // CommonP2B3 w2, BinaryBBP w3
    uint64_t division_words;      // r8(words + 2)
    uint64_t result_words;        // max(words + 2, h), CommonP2B3 rounded to 8
    uint64_t plan_bytes;          // f0 + 8 (h + w2 + block buffer words)
};

template <SeriesForm F>
void check_series_figures(const PSR_SeriesB<F>& s, const SeriesFigures& e) {
    EXPECT_EQ(s.words, e.words);
    ASSERT_EQ(s.plan.nodes.size(), 1u);
    EXPECT_EQ(s.plan.nodes[0]->block.l, 0u);
    EXPECT_EQ(s.plan.peak, e.peak);
    EXPECT_EQ(s.plan.first_part_index, 0u);
    EXPECT_EQ(s.plan.start, 0u);
    EXPECT_EQ(s.plan.end, 100u);
    EXPECT_EQ(s.sum_words, 360u);
    EXPECT_EQ(s.sum_buffer_words, 360u);
    EXPECT_EQ(s.block_words, 704u);
    EXPECT_EQ(s.block_buffer_words, e.block_buffer_words);
    EXPECT_EQ(s.division_words, e.division_words);
    EXPECT_EQ(s.result_words, e.result_words);
    const Division div(e.words, 1);
    EXPECT_EQ(s.division.p, e.words);
    EXPECT_EQ(s.division.temp_words, div.d.temp_words);
    EXPECT_EQ(s.division.scratch_bytes, div.d.scratch_bytes);
    EXPECT_EQ(s.scratch_bytes, std::max({e.plan_bytes, 8 * (e.division_words + 2 * 360),
                                         div.d.scratch_bytes + 8 * (360 + div.d.temp_words)}));
}

TEST(PsrSeriesB, FiguresOfBothForms) {
    PlanTables<uint64_t> tables;
    const ModelSeries series = one_block_series();
    // 1408 + 8 (360 + 704 + 704) = 15552; 1408 + 8 (360 + 704 + 352) = 12736.
    const PsrFigures common_peak{1408, 352, 704, 0}, bbp_peak{1408, 352, 704, 352};
    const SeriesFigures common[] = {{500, common_peak, 704, 504, 504, 15552}, {300, common_peak, 704, 304, 360, 15552}};
    const SeriesFigures bbp[] = {{500, bbp_peak, 352, 504, 502, 12736}, {300, bbp_peak, 352, 304, 360, 12736}};
    for (const SeriesFigures& e : common) {
        SCOPED_TRACE(::testing::Message() << "CommonP2B3, " << e.words << " words");
        const PSR_SeriesB<SeriesForm::CommonP2B3> s(series, -1, 3, -4, 5, e.words, 1, false);
        EXPECT_TRUE(s.negative_power);
        EXPECT_EQ(s.coefP, 3);
        EXPECT_EQ(s.coefQ, -4);
        EXPECT_EQ(s.coefD, 5u);
        check_series_figures(s, e);
    }
    for (const SeriesFigures& e : bbp) {
        SCOPED_TRACE(::testing::Message() << "BinaryBBP, " << e.words << " words");
        const PSR_SeriesB<SeriesForm::BinaryBBP> s(series, 1, -7, 0, 9, e.words, 1);
        EXPECT_FALSE(s.negative_power);
        EXPECT_EQ(s.coefP, -7);
        EXPECT_EQ(s.coefQ, 0);
        EXPECT_EQ(s.coefD, 9u);
        check_series_figures(s, e);
    }
}

TEST(PsrSeriesB, HalvingCutsThePlanOnlyAtHalfTheWords) {
    PlanTables<uint64_t> tables;
    const ModelSeries series = one_block_series();
    // 400 words allow 17744 nats, the whole 10000; 200 words allow 8872: the
    // first block ends at 89 terms, the first to reach it.
    const PSR_SeriesB<SeriesForm::CommonP2B3> whole(series, 1, 1, 0, 1, 400, 1, false);
    const PSR_SeriesB<SeriesForm::CommonP2B3> halved(series, 1, 1, 0, 1, 400, 1, true);
    ASSERT_EQ(whole.plan.nodes.size(), 1u);
    ASSERT_EQ(halved.plan.nodes.size(), 2u);
    EXPECT_EQ(halved.plan.nodes[0]->block.b, 89u);
    EXPECT_EQ(halved.plan.end, 100u);
    EXPECT_EQ(halved.words, 400u);
    EXPECT_EQ(halved.division.p, 400u);
    EXPECT_EQ(halved.division_words, 408u);
}

TEST(PsrSeriesB, PowerMustBeOneOrMinusOneInBothForms) {
    PlanTables<uint64_t> tables;
    for (const int32_t power : {0, 2, -2, 1000}) {
        SCOPED_TRACE(power);
        // A plan of 10000 one-term blocks: its warnings come before the error.
        const ModelSeries series(10000, 2000000, 0, 0, 0);
        test::ConsoleCapture console({}, false);
        test::expect_invalid([&] { PSR_SeriesB<SeriesForm::CommonP2B3>(series, power, 1, 1, 1, 1u << 20, 1, false); },
                             "PSR_SeriesB()", "Power must be 1 or -1.");
        EXPECT_EQ(console.take(), warning_text(false) + report_text(false, "10,000"));
        test::expect_invalid([&] { PSR_SeriesB<SeriesForm::BinaryBBP>(series, power, 1, 1, 1, 1u << 20, 1); },
                             "PSR_SeriesB()", "Power must be 1 or -1.");
        EXPECT_EQ(console.take(), warning_text(false) + report_text(false, "10,000"));
    }
}

}  // namespace
}  // namespace kvp
