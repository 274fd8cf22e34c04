// The in-memory binary-splitting recursion against GMP: exact results and
// their residues in every form, task counts, truncation, the progress tree,
// the checks made before anything is written, and runs inside exactly the
// memory the plans give.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "core/text_format.h"
#include "numbers/compute_context.h"
#include "numbers/word_digits.h"
#include "multiply/copy_multiplier.h"
#include "numbers/number_views.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/status_nodes.h"
#include "series/bsr/bsr_block.h"
#include "series/bsr_context.h"
#include "series/bsr_fixture.h"
#include "series/bsr_verify.h"
#include "series/bsr_views.h"
#include "series/series.h"
#include "series/series_plans.h"
#include "support/console_capture.h"
#include "support/counting_parallelizer.h"
#include "transforms/transform_helper.h"

namespace kvp {
namespace {

using test::BsrBuffers;
using test::CountingParallelizer;
using test::GmpResults;
using test::MixedTable;
using test::TableScope;

constexpr SeriesForm kHyper = SeriesForm::Hyperdescent;
constexpr SeriesForm kBbp = SeriesForm::BinaryBBP;
constexpr SeriesForm kCommon = SeriesForm::CommonP2B3;
constexpr SeriesForm kBmm = SeriesForm::BrentMcMillanAB;

// Products up to 40 words through basecase/Karatsuba, longer ones through
// the GMP-checked copy multiplier: merges meet both, and pairs of lengths on
// either side of the switch.
class BsrBlock : public ::testing::Test {
protected:
    MixedTable<uint64_t> table{40};
    TableScope<uint64_t> scope{table.table};
};

// The words of every result of a run, to compare runs bit for bit.
template <SeriesForm F, typename V>
std::vector<std::vector<uint64_t>> result_words(const BsrViews<F, V>& views) {
    std::vector<std::vector<uint64_t>> out;
    for (int i = 0; i < BsrShape<F>::results; i++) {
        const V& x = *views[i];
        std::vector<uint64_t> w(x.words, x.words + x.length);
        w.push_back(static_cast<uint64_t>(x.exponent));
        w.push_back(x.sign);
        out.push_back(std::move(w));
    }
    return out;
}

// A block of a test series over [a, b) run exactly in the memory its plan
// gives (times `scratch_factor` for the scratch): `tasks` tasks (split
// shift 1), `levels` progress levels.
template <class TestSeries>
struct PlannedRun {
    static constexpr SeriesForm F = TestSeries::form;
    const TestSeries& series;
    BsrBlockPlan<F> plan;
    BsrBuffers<F> buffers;

    PlannedRun(const TestSeries& s, uint64_t a, uint64_t b, uint64_t tasks, uint32_t levels, uint64_t precision = 0,
               uint64_t scratch_factor = 1)
        : series(s), plan(s, a, b, precision, tasks, 1, levels), buffers(plan.words, scratch_factor * plan.bytes) {}

    BSR_Context context(uint64_t tasks, Parallelizer& parallelizer) {
        BSR_Context ctx = buffers.context();
        ctx.tasks = tasks;
        ctx.parallelizer = &parallelizer;
        return ctx;
    }
};

const uint64_t kLengths[] = {1, 7, 100, 101, 999, 1000, 5000};

// P, Q (R, S) of [a, a + N) equal GMP's, residues included, for every
// length, starting at 0 and far from it, with one task and with four.
template <class TestSeries>
void expect_exact_runs(const TestSeries& series, uint64_t start) {
    for (uint64_t n : kLengths) {
        for (uint64_t tasks : {uint64_t(1), uint64_t(4)}) {
            SCOPED_TRACE("terms " + std::to_string(n) + " from " + std::to_string(start) + ", tasks " +
                         std::to_string(tasks));
            PlannedRun<TestSeries> run(series, start, start + n, tasks, 0);
            BSR_Context ctx = run.context(tasks, test::threads());
            const auto& views = run.buffers.exact_views();
            run_plan(run.plan, ctx, nullptr, views);
            GmpResults expected;
            test::reference_results(series, start, start + n, expected);
            EXPECT_TRUE(test::results_match<TestSeries::form>(views, expected));
            EXPECT_TRUE(run.buffers.guards_intact());
        }
    }
}

TEST_F(BsrBlock, HyperdescentExactResults) {
    const test::HyperdescentTestSeries series(100000);
    expect_exact_runs(series, 0);
    expect_exact_runs(series, 12345);
}

TEST_F(BsrBlock, BinaryBbpExactResults) {
    const test::BinaryBbpTestSeries series(100000);
    expect_exact_runs(series, 0);
    expect_exact_runs(series, 12345);
}

TEST_F(BsrBlock, CommonP2B3ExactResults) {
    for (bool alternating : {false, true}) {
        SCOPED_TRACE(alternating ? "alternating" : "positive");
        const test::CommonP2B3TestSeries series(alternating, 100000);
        expect_exact_runs(series, 0);
        expect_exact_runs(series, 12345);
    }
}

// The Brent-McMillan form has no block plan of its own here: its runner
// (the parallel plan) runs the range, P and Q in half the words of R and S.
TEST_F(BsrBlock, BrentMcMillanExactResults) {
    for (int32_t k : {1, 5}) {
        const test::BrentMcMillanTestSeries series(k, 100000);
        for (uint64_t start : {uint64_t(0), uint64_t(12345)}) {
            for (uint64_t n : kLengths) {
                for (uint64_t tasks : {uint64_t(1), uint64_t(4)}) {
                    SCOPED_TRACE("k " + std::to_string(k) + ", terms " + std::to_string(n) + " from " +
                                 std::to_string(start) + ", tasks " + std::to_string(tasks));
                    const BsrParallelPlan<kBmm> plan(
                        series, static_cast<uint64_t>(words_for_range(series, start, start + n)), tasks, tasks);
                    BsrBuffers<kBmm> buffers(plan.half_words, plan.bytes, plan.words);
                    BSR_Context ctx = buffers.context();
                    ctx.tasks = tasks;
                    ctx.parallelizer = &test::threads();
                    const auto& views = buffers.exact_views();
                    run_plan(plan, ctx, views, start, start + n, plan.half_words, plan.words);
                    GmpResults expected;
                    test::reference_results(series, start, start + n, expected);
                    EXPECT_TRUE(test::results_match<kBmm>(views, expected));
                    EXPECT_TRUE(buffers.guards_intact());
                }
            }
        }
    }
}

// One- and two-term ranges are the leaves; [0, 3) and [1, 4) split at the
// even point 2 into a two-term and a one-term leaf.
TEST_F(BsrBlock, BrentMcMillanLeaves) {
    const test::BrentMcMillanTestSeries series(1, 1000);
    const BsrParallelPlan<kBmm> plan(series, 64, 1, 1);
    struct Case {
        uint64_t a, b;
    };
    for (const Case& c : {Case{2, 3}, Case{0, 1}, Case{6, 8}, Case{0, 3}, Case{1, 4}, Case{3, 6}}) {
        SCOPED_TRACE(std::to_string(c.a) + ".." + std::to_string(c.b));
        BsrBuffers<kBmm> buffers(plan.half_words, plan.bytes, plan.words);
        BSR_Context ctx = buffers.context();
        const auto& views = buffers.exact_views();
        run_plan(plan, ctx, views, c.a, c.b, plan.half_words, plan.words);
        GmpResults expected;
        if (c.b - c.a <= 2) {
            test::bmm_leaf_results(1, c.a, c.b, expected);
        } else {
            test::reference_results(series, c.a, c.b, expected);
        }
        EXPECT_TRUE(test::results_match<kBmm>(views, expected));
    }
    // The single term j = 3 with k = 1: P = 1, Q = 3, R = S = 2^6.
    BsrBuffers<kBmm> buffers(plan.half_words, plan.bytes, plan.words);
    BSR_Context ctx = buffers.context();
    const auto& views = buffers.exact_views();
    run_plan(plan, ctx, views, 2, 3, plan.half_words, plan.words);
    EXPECT_EQ(views[1]->words[0], 3u);
    EXPECT_EQ(views[2]->words[0], 64u);
    EXPECT_EQ(views[3]->words[0], 64u);
}

// ---- tasks ----

// 2, 3 and 8 tasks give the words of 1 task; 999 terms never run halves as
// tasks, 1,000 do.
TEST_F(BsrBlock, TaskCountsGiveTheSameWords) {
    const test::CommonP2B3TestSeries series(true, 100000);
    for (uint64_t n : {uint64_t(999), uint64_t(1000), uint64_t(5000)}) {
        PlannedRun<test::CommonP2B3TestSeries> one(series, 0, n, 1, 0);
        BSR_Context c1 = one.context(1, test::threads());
        // exact_views() empties the views: the results are read from the
        // views the run was given.
        const auto& one_views = one.buffers.exact_views();
        run_plan(one.plan, c1, nullptr, one_views);
        const auto expected = result_words<kCommon>(one_views);
        ASSERT_GT(expected[0].size(), 2u);
        for (uint64_t tasks : {uint64_t(2), uint64_t(3), uint64_t(8)}) {
            SCOPED_TRACE("terms " + std::to_string(n) + ", tasks " + std::to_string(tasks));
            CountingParallelizer counting(test::threads());
            PlannedRun<test::CommonP2B3TestSeries> run(series, 0, n, tasks, 0);
            BSR_Context ctx = run.context(tasks, counting);
            const auto& views = run.buffers.exact_views();
            run_plan(run.plan, ctx, nullptr, views);
            EXPECT_EQ(result_words<kCommon>(views), expected);
            EXPECT_TRUE(run.buffers.guards_intact());
            if (n == 999) {
                EXPECT_EQ(counting.pairs, 0u);
            } else {
                EXPECT_GE(counting.pairs, 1u);
            }
        }
    }
}

// Every parallel framework with 1, 3 and 8 tasks gives the words of one
// task on the sequential parallelizer, and GMP's values, in the plan's
// memory and with scratch to spare, where every merge after a parallel
// split runs its two pairs of products side by side (one pair of tasks
// more per split).
TEST_F(BsrBlock, EveryFrameworkGivesTheSameWords) {
    const test::CommonP2B3TestSeries series(true, 100000);
    const uint64_t n = 5000;
    GmpResults expected_values;
    test::reference_results(series, 0, n, expected_values);
    SequentialParallelizer sequential;
    PlannedRun<test::CommonP2B3TestSeries> one(series, 0, n, 1, 0);
    BSR_Context c1 = one.context(1, sequential);
    const auto& one_views = one.buffers.exact_views();
    run_plan(one.plan, c1, nullptr, one_views);
    const auto expected = result_words<kCommon>(one_views);
    ASSERT_TRUE(test::results_match<kCommon>(one_views, expected_values));
    for (const char* name : framework_names()) {
        const std::unique_ptr<ParallelFramework> framework = create_framework(name);
        const std::unique_ptr<Parallelizer> parallelizer = framework->make_parallelizer();
        for (uint64_t tasks : {uint64_t(1), uint64_t(3), uint64_t(8)}) {
            uint64_t splits = 0;
            for (uint64_t factor : {uint64_t(1), uint64_t(4)}) {
                SCOPED_TRACE(std::string(name) + ", tasks " + std::to_string(tasks) + ", scratch factor " +
                             std::to_string(factor));
                PlannedRun<test::CommonP2B3TestSeries> run(series, 0, n, tasks, 0, 0, factor);
                CountingParallelizer counting(*parallelizer);
                BSR_Context ctx = run.context(tasks, counting);
                const auto& views = run.buffers.exact_views();
                run_plan(run.plan, ctx, nullptr, views);
                EXPECT_EQ(result_words<kCommon>(views), expected);
                EXPECT_TRUE(test::results_match<kCommon>(views, expected_values));
                EXPECT_TRUE(run.buffers.guards_intact());
                // The plan's own scratch holds one pair at a time here.
                if (factor == 1) splits = counting.pairs;
                EXPECT_EQ(counting.pairs, factor == 1 ? splits : 2 * splits);
            }
        }
    }
}

// ---- split points and short ranges, seen by a recording series ----

// p(k) = 1, q(k) = k + 2; records the ranges its short-range call gets and
// how often the cost model is asked.
class RecordingSeries final : public SizedSeries<Series> {
public:
    explicit RecordingSeries(int64_t small) {
        terms = 100000;
        small_range = small;
        series_param = 8;
    }
    double log_size(double n) const override { return std::lgamma(n + 2) + n; }
    DoubleDouble log_size_dd(const DoubleDouble& n) const override {
        return dd_add(dd_log_gamma(dd_add(n, DoubleDouble{0.0, 2.0})), n);
    }
    double log_range(double a, double b) const override { return log_size(b) - log_size(a); }
    DoubleDouble log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const override {
        return dd_sub(log_size_dd(b), log_size_dd(a));
    }
    uint64_t cost_midpoint(uint64_t a, uint64_t b) const override {
        midpoints.push_back({a, b});
        return SizedSeries<Series>::cost_midpoint(a, b);
    }
    using Series::BSR_E;
    void BSR_E(BSR_Context&, ExactFloat64& P, ExactFloat64& Q, uint64_t a, uint64_t b) const override {
        leaves.push_back({a, b});
        // Q = (a+2)...(b+1), P = sum over k of (k+3)...(b+1), small here.
        unsigned __int128 p = 0, q = 1;
        for (uint64_t k = b; k-- > a;) {
            p += q;
            q *= k + 2;
        }
        for (auto [x, v] : {std::pair<ExactFloat64*, unsigned __int128>{&P, p}, {&Q, q}}) {
            x->check_capacity("RecordingSeries::BSR_E()", 2);
            x->words = x->buffer;
            x->words[0] = static_cast<uint64_t>(v);
            x->words[1] = static_cast<uint64_t>(v >> 64);
            x->assign_hashed_strip(2, 0, 1);
        }
    }
    mutable std::vector<std::pair<uint64_t, uint64_t>> leaves;
    mutable std::vector<std::pair<uint64_t, uint64_t>> midpoints;
};

TEST_F(BsrBlock, SplitPointsAndShortRanges) {
    using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
    struct Case {
        int64_t small;
        uint64_t a, b;
        Ranges leaves;
        uint64_t midpoints;
    };
    const Case cases[] = {
        // Fewer terms than small_range: one short-range call, no merge.
        {20, 0, 19, {{0, 19}}, 0},
        // 100 terms split at the middle without the cost model.
        {60, 0, 100, {{0, 50}, {50, 100}}, 0},
        {60, 5, 105, {{5, 55}, {55, 105}}, 0},
        // 101 terms ask the cost model once.
        {60, 0, 101, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + ".." + std::to_string(c.b));
        const RecordingSeries series(c.small);
        const BsrBlockPlan<kHyper> plan(series, c.a, c.b, 0, 1, 0, 0);
        BsrBuffers<kHyper> buffers(plan.words, plan.bytes);
        BSR_Context ctx = buffers.context();
        run_plan(plan, ctx, nullptr, buffers.exact_views());
        if (!c.leaves.empty()) {
            EXPECT_EQ(series.leaves, c.leaves);
        }
        EXPECT_EQ(series.midpoints.size(), c.midpoints);
        if (c.midpoints == 1) {
            const uint64_t m = series.SizedSeries<Series>::cost_midpoint(c.a, c.b);
            EXPECT_EQ(series.leaves, (Ranges{{c.a, m}, {m, c.b}}));
        }
    }
}

// ---- truncation ----


// A truncated block whose precision covers the model's exact words runs in
// the exact layer and gives the exact words; a smaller precision p, with the
// series needing p words at its start and `falloff_nats` less per term,
// gives P/Q to about 2^(-64 p).
template <class TestSeries>
void expect_truncated_runs(TestSeries& series, uint64_t n, double falloff_nats) {
    GmpResults exact;
    test::reference_results(series, 0, n, exact);
    const uint64_t full = test::largest_words(exact, BsrShape<TestSeries::form>::results);
    const uint64_t model = static_cast<uint64_t>(series.words_for_range(0, n));
    struct Shape {
        uint64_t tasks;
        uint32_t levels;
    };
    for (const Shape& shape : {Shape{1, 0}, Shape{4, 0}, Shape{1, 1}}) {
        const uint64_t tasks = shape.tasks;
        for (uint64_t p : {model, full / 2, full / 5, uint64_t(12)}) {
            SCOPED_TRACE("terms " + std::to_string(n) + ", precision " + std::to_string(p) + ", tasks " +
                         std::to_string(tasks) + ", levels " + std::to_string(shape.levels));
            series.target_nats = static_cast<double>(p) / kWordsPerNat;
            series.falloff_nats = falloff_nats;
            PlannedRun<TestSeries> run(series, 0, n, tasks, shape.levels, p);
            BSR_Context ctx = run.context(tasks, test::threads());
            const auto& views = run.buffers.float_views();
            run_plan(run.plan, ctx, nullptr, views);
            EXPECT_TRUE(run.buffers.guards_intact());
            if (p == model) {
                for (int i = 0; i < BsrShape<TestSeries::form>::results; i++)
                    EXPECT_TRUE(test::view_equals(*views[i], exact[i])) << "result " << i;
            } else {
                EXPECT_TRUE(test::ratio_near(*views[0], *views[1], exact[0], exact[1], p - 1));
            }
        }
    }
}

// Its terms shrink slowly: every part of the sum needs the whole precision.
TEST_F(BsrBlock, TruncatedBinaryBbp) {
    test::BinaryBbpTestSeries series(3000);
    expect_truncated_runs(series, 3000, 0.0);
}

// Each term is below a third of the one before.
TEST_F(BsrBlock, TruncatedCommonP2B3) {
    test::CommonP2B3TestSeries series(true, 3000);
    expect_truncated_runs(series, 3000, std::log(3.0));
}

// The truncated layer on every framework with 1, 3 and 8 tasks, in the
// plan's memory and with scratch to spare (its merges' pairs side by side):
// the words of one task on the sequential parallelizer.
TEST_F(BsrBlock, EveryFrameworkGivesTheSameTruncatedWords) {
    test::CommonP2B3TestSeries series(true, 3000);
    GmpResults exact;
    test::reference_results(series, 0, 3000, exact);
    const uint64_t p = test::largest_words(exact, 3) / 5;
    series.target_nats = static_cast<double>(p) / kWordsPerNat;
    series.falloff_nats = std::log(3.0);
    SequentialParallelizer sequential;
    PlannedRun<test::CommonP2B3TestSeries> one(series, 0, 3000, 1, 0, p);
    BSR_Context c1 = one.context(1, sequential);
    const auto& one_views = one.buffers.float_views();
    run_plan(one.plan, c1, nullptr, one_views);
    const auto expected = result_words<kCommon>(one_views);
    ASSERT_TRUE(test::ratio_near(*one_views[0], *one_views[1], exact[0], exact[1], p - 1));
    for (const char* name : framework_names()) {
        const std::unique_ptr<Parallelizer> parallelizer = create_framework(name)->make_parallelizer();
        for (uint64_t tasks : {uint64_t(1), uint64_t(3), uint64_t(8)}) {
            for (uint64_t factor : {uint64_t(1), uint64_t(4)}) {
                SCOPED_TRACE(std::string(name) + ", tasks " + std::to_string(tasks) + ", scratch factor " +
                             std::to_string(factor));
                PlannedRun<test::CommonP2B3TestSeries> run(series, 0, 3000, tasks, 0, p, factor);
                BSR_Context ctx = run.context(tasks, *parallelizer);
                const auto& views = run.buffers.float_views();
                run_plan(run.plan, ctx, nullptr, views);
                EXPECT_EQ(result_words<kCommon>(views), expected);
                EXPECT_TRUE(run.buffers.guards_intact());
            }
        }
    }
}

TEST_F(BsrBlock, TruncatedBrentMcMillan) {
    const test::BrentMcMillanTestSeries series(3, 3000);
    GmpResults exact;
    test::reference_results(series, 0, 3000, exact);
    const uint64_t full = test::largest_words(exact, 4);
    for (uint64_t p : {full + 8, full / 3}) {
        SCOPED_TRACE("precision " + std::to_string(p));
        const BsrParallelPlan<kBmm> plan(series, static_cast<uint64_t>(words_for_range(series, 0, 3000)), 4, 4);
        BsrBuffers<kBmm> buffers(plan.half_words, plan.bytes, plan.words);
        BSR_Context ctx = buffers.context();
        ctx.tasks = 4;
        ctx.parallelizer = &test::threads();
        const auto& views = buffers.float_views();
        run_plan(plan, ctx, views, 0, 3000, plan.half_words, p, plan.words);
        EXPECT_TRUE(buffers.guards_intact());
        if (p >= full) {
            for (int i = 0; i < 4; i++) EXPECT_TRUE(test::view_equals(*views[i], exact[i])) << "result " << i;
        } else {
            EXPECT_TRUE(test::ratio_near(*views[3], *views[2], exact[3], exact[2], p - 1));
        }
    }
}

// ---- progress ----


std::string paren(int64_t x) { return "Y:" + to_string_paren('Y', x).text + "|"; }

TEST_F(BsrBlock, ProgressLines) {
    const test::CommonP2B3TestSeries series(false, 100000);
    {
        SCOPED_TRACE("no levels");
        test::RecordingNode node;
        PlannedRun<test::CommonP2B3TestSeries> run(series, 0, 3000, 1, 0);
        BSR_Context ctx = run.context(1, test::threads());
        run_plan(run.plan, ctx, &node, run.buffers.exact_views());
        EXPECT_EQ(node.lines, std::vector<std::string>{"B: -> |" + paren(series.digits_for_range(0, 3000))});
        EXPECT_TRUE(node.stack.empty());
    }
    {
        SCOPED_TRACE("one level");
        test::RecordingNode node;
        PlannedRun<test::CommonP2B3TestSeries> run(series, 0, 3000, 1, 1);
        BSR_Context ctx = run.context(1, test::threads());
        const auto& views = run.buffers.exact_views();
        const uint64_t m = series.cost_midpoint(0, 3000);
        run_plan(run.plan, ctx, &node, views);
        // The left half's P as the runner leaves it (low zero words trimmed).
        BsrBuffers<kCommon> left(run.plan.parallel->words, run.plan.bytes);
        BSR_Context left_ctx = left.context();
        const auto& left_views = left.exact_views();
        run_plan(*run.plan.parallel, left_ctx, left_views, 0, m, run.plan.parallel->words);
        const std::vector<std::string> expected = {
            "G:0|B: -> |" + paren(series.digits_for_range(0, m)),
            "G:1|B: -> |" + paren(series.digits_for_range(m, 3000)),
            "G:-  |" + paren(digits_in_words<uint64_t>(static_cast<int64_t>(left_views[0]->length))),
        };
        EXPECT_EQ(node.lines, expected);
        EXPECT_TRUE(node.stack.empty());
        GmpResults all;
        test::reference_results(series, 0, 3000, all);
        EXPECT_TRUE(test::results_match<kCommon>(views, all));
    }
}

// ---- checks before anything is written ----

template <SeriesForm F>
std::vector<uint64_t> buffer_snapshot(const BsrViews<F, ExactFloat64>& views, uint64_t words) {
    std::vector<uint64_t> out;
    for (const ExactFloat64* v : views) out.insert(out.end(), v->buffer, v->buffer + words);
    return out;
}

TEST_F(BsrBlock, ChecksComeBeforeAnyWrite) {
    const test::BinaryBbpTestSeries series(100000);
    PlannedRun<test::BinaryBbpTestSeries> run(series, 0, 2000, 2, 0);
    const auto& views = run.buffers.exact_views();
    for (const ExactFloat64* v : views) std::fill(v->buffer, v->buffer + run.plan.words, 0x77u);
    const auto before = buffer_snapshot<kBbp>(views, run.plan.words);
    {
        SCOPED_TRACE("more tasks than planned");
        BSR_Context ctx = run.context(3, test::threads());
        try {
            run_plan(run.plan, ctx, nullptr, views);
            ADD_FAILURE() << "no exception";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "BSR_BlockB::run()");
            EXPECT_EQ(e.message, "Attempted to run with a larger tds than the plan supports.");
        }
    }
    for (int shortened = 0; shortened < 3; shortened++) {
        SCOPED_TRACE("view " + std::to_string(shortened) + " one word short");
        views[shortened]->capacity = run.plan.words - 1;
        BSR_Context ctx = run.context(2, test::threads());
        try {
            run_plan(run.plan, ctx, nullptr, views);
            ADD_FAILURE() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, "BSR_BlockB::run()");
            EXPECT_EQ(e.buffer_size, run.plan.words - 1);
            EXPECT_EQ(e.required_size, run.plan.words);
        }
        views[shortened]->capacity = run.plan.words;
    }
    EXPECT_EQ(buffer_snapshot<kBbp>(views, run.plan.words), before);
}

// A merge's transform set-up needs 2 spectra and the product scratch; one
// byte less fails naming the set-up, the exact figure succeeds.
TEST_F(BsrBlock, MergeScratchIsCheckedByTheTransformSetUp) {
    const test::HyperdescentTestSeries series(100000);
    const uint64_t half = static_cast<uint64_t>(series.small_range);
    GmpResults left, right;
    test::reference_results(series, 0, half, left);
    test::reference_results(series, half, 2 * half, right);
    // P = P1 Q2 + P2, Q = Q1 Q2: one set-up for Q2 + max(P1, Q1) words.
    const uint64_t length =
        test::mpz_words(right.Q) + std::max(test::mpz_words(left.P), test::mpz_words(left.Q));
    const TransformHelper<uint64_t> helper(default_context(), length);
    const uint64_t need = helper.scratch_bytes();
    const BsrBlockPlan<kHyper> plan(series, 0, 2 * half, 0, 1, 0, 0);
    for (uint64_t bytes : {need - 1, need}) {
        BsrBuffers<kHyper> buffers(plan.words, std::max(bytes, plan.bytes));
        BSR_Context ctx = buffers.context();
        ctx.scratch_bytes = bytes;
        const auto& views = buffers.exact_views();
        if (bytes < need) {
            try {
                run_plan(plan, ctx, nullptr, views);
                ADD_FAILURE() << "no exception";
            } catch (const BufferTooSmallException& e) {
                EXPECT_EQ(e.function, "TransformHelper::TransformHelper()");
                EXPECT_EQ(e.buffer_size, need - 1);
                EXPECT_EQ(e.required_size, need);
            }
        } else {
            run_plan(plan, ctx, nullptr, views);
            GmpResults all;
            test::reference_results(series, 0, 2 * half, all);
            EXPECT_TRUE(test::results_match<kHyper>(views, all));
        }
    }
}

// An exact block's results pass the modular check; one changed word fails
// it.
TEST_F(BsrBlock, ExactResultsPassTheModularCheck) {
    const test::CommonP2B3TestSeries series(true, 100000);
    PlannedRun<test::CommonP2B3TestSeries> run(series, 100, 3100, 2, 0);
    BSR_Context ctx = run.context(2, test::threads());
    const auto& views = run.buffers.exact_views();
    run_plan(run.plan, ctx, nullptr, views);
    const ExactFloat64* const results[3] = {views[0], views[1], views[2]};
    test::ConsoleCapture capture;
    kqb_Verify_BSR<uint64_t, 3>(100, 3100, results, test::threads(), 2);
    views[1]->words[views[1]->length / 2] ^= 1;
    EXPECT_THROW(kqb_Verify_BSR<uint64_t>(100, 3100, results, test::threads(), 2),
                 BSRModularCheckFailedException);
}

// ---- the Brent-McMillan block record and part ----


// The block record runs through its progress levels like the other forms'
// blocks, exact and truncated.
TEST_F(BsrBlock, BrentMcMillanBlock) {
    const test::BrentMcMillanTestSeries series(3, 100000);
    GmpResults exact;
    test::reference_results(series, 0, 3000, exact);
    const uint64_t full = test::largest_words(exact, 4);
    for (uint32_t levels : {0u, 1u}) {
        SCOPED_TRACE("levels " + std::to_string(levels));
        const auto block = test::ab_block(series, 0, 3000, 2, levels, full / 3);
        BsrBuffers<kBmm> buffers(block->half_stack_words, block->node->bytes, block->stack_words);
        BSR_Context ctx = buffers.context();
        ctx.tasks = 2;
        ctx.parallelizer = &test::threads();
        const auto& views = buffers.exact_views();
        run_plan(*block, ctx, nullptr, views);
        EXPECT_TRUE(test::results_match<kBmm>(views, exact));
        const auto& floats = buffers.float_views();
        run_plan(*block, ctx, nullptr, floats);
        EXPECT_TRUE(test::ratio_near(*floats[3], *floats[2], exact[3], exact[2], full / 3 - 1));
        EXPECT_TRUE(buffers.guards_intact());
    }
}

// A part runs truncated (" A ") when its starting precision is below the
// block's exact words, else exact (" E "); P stays in W behind T1.
TEST_F(BsrBlock, BrentMcMillanPart) {
    const test::BrentMcMillanTestSeries series(3, 100000);
    GmpResults exact;
    test::reference_results(series, 200, 2200, exact);
    const uint64_t full = test::largest_words(exact, 4);
    for (bool truncated : {true, false}) {
        SCOPED_TRACE(truncated ? "truncated" : "exact");
        PsrNodePlan<kBmm> part;
        const uint64_t precision = truncated ? full / 3 : full + 100;
        part.start_precision = precision;
        part.prec_start2 = precision + 2;
        auto block = test::ab_block(series, 200, 2200, 1, 0, precision);
        part.block = std::move(*block);
        const BrentMcMillanBlockSizing& b = part.block;
        part.f1 = b.stack_words;
        part.f2 = b.stack_words2 + b.half_stack_words;
        part.f3 = part.f4 = b.stack_words;
        // Q, R, S, W, T2, T3 over the buffers of the seven views.
        BsrBuffers<kBmm> buffers(part.f2, b.node->bytes, part.f1);
        BSR_Context ctx = buffers.context();
        const auto& v = buffers.float_views();
        test::RecordingNode node;
        run_plan(part, ctx, &node, *v[1], *v[2], *v[3], *v[0], *v[5], *v[6]);
        EXPECT_TRUE(node.stack.empty());
        ASSERT_FALSE(node.lines.empty());
        EXPECT_EQ(node.lines[0].substr(0, 6), truncated ? "R: A |" : "R: E |");
        if (truncated) {
            EXPECT_TRUE(test::ratio_near(*v[3], *v[2], exact[3], exact[2], precision - 1));
        } else {
            for (int i = 1; i < 4; i++) EXPECT_TRUE(test::view_equals(*v[i], exact[i])) << "result " << i;
        }
        EXPECT_TRUE(buffers.guards_intact());
    }
    // Buffers short of the part's figures fail before anything is written.
    PsrNodePlan<kBmm> part;
    part.block = std::move(*test::ab_block(series, 200, 2200, 1, 0, 10));
    part.f1 = 100;
    part.f2 = part.f3 = part.f4 = 200;
    BsrBuffers<kBmm> buffers(199, 1 << 16, 100);
    BSR_Context ctx = buffers.context();
    const auto& v = buffers.float_views();
    try {
        run_plan(part, ctx, nullptr, *v[1], *v[2], *v[3], *v[0], *v[5], *v[6]);
        ADD_FAILURE() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "PSR_BlockB::run()");
        EXPECT_EQ(e.buffer_size, 199u);
        EXPECT_EQ(e.required_size, 200u);
    }
}

}  // namespace
}  // namespace kvp
