// The far-memory recursion of a block against GMP: every form exact word
// for word and truncated to the precision with working memory so small that
// several far levels exist; the leaf's two layouts, its refusals and the
// entry's checks; the pair's even split; runs stopped after every commit
// and resumed from the checkpoint file; a wrong word in a leaf caught by its
// residue check; stored steps the recursion does not have.
#include "series/bsr/swap_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "core/exceptions.h"
#include "series/bsr/swap_series_fixture.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::GmpResults;

constexpr SeriesForm kFarHyper = SeriesForm::Hyperdescent;
constexpr SeriesForm kFarBbp = SeriesForm::BinaryBBP;
constexpr SeriesForm kFarCommon = SeriesForm::CommonP2B3;
constexpr SeriesForm kFarPair = SeriesForm::BrentMcMillanAB;

// The results of a range as far numbers, and the array the recursion takes.
template <SeriesForm F>
struct FarRangeResults {
    std::array<SwapFloat64O, BsrShape<F>::results> x;
    BinarySplitting::SwapResults<F> out() {
        BinarySplitting::SwapResults<F> r;
        for (size_t i = 0; i < x.size(); i++) r[i] = &x[i];
        return r;
    }
    std::vector<const SwapFloat<uint64_t>*> views() const {
        std::vector<const SwapFloat<uint64_t>*> v;
        for (const SwapFloat64O& y : x) v.push_back(&y);
        return v;
    }
};

class SwapBlocks : public test::SwapSeriesTest {
public:
    // [a, b) of the series through its far block of precision p, in
    // `memory` bytes, with the given checkpoint manager.
    template <SeriesForm F>
    FarRangeResults<F> run(const Series& series, uint64_t a, uint64_t b, uint64_t p, uint64_t memory,
                      CheckpointManager& checkpoints, StatusNode* progress = nullptr, uint64_t tasks = 1) {
        const SwapContext c = swap(memory, tasks);
        BsrSwapBlockPlan<F> block = test::far_block<F>(c, series, a, b, p);
        // The planner's least memory assumes leaves far larger than these
        // tests choose; it has tests of its own.
        block.ram = 0;
        const BSR_ContextS context = swap_series_context(c, checkpoints);
        FarRangeResults<F> r;
        BinarySplitting::swap_block_run<F>(block, context, progress, r.out(), 0, a, b);
        return r;
    }
};

// An exact block of 3000 terms in the memory of a 400-term leaf: the
// leaves tile the range, there are at least four, and every result is GMP's.
template <SeriesForm F>
void expect_exact_far_block(SwapBlocks& t, const Series& series, const GmpResults& expected) {
    const uint64_t n = 3000;
    const uint64_t exact = static_cast<uint64_t>(series.words_for_range(0, n)) + 8;
    const uint64_t memory = test::leaf_bytes<F>(series, 0, 400, exact, 1, 0);
    test::CountLeaves leaves;
    NullManager none;
    const FarRangeResults<F> r = t.template run<F>(series, 0, n, exact, memory, none);
    for (int i = 0; i < BsrShape<F>::results; i++) EXPECT_TRUE(test::far_equals(r.x[i], expected[i])) << "result " << i;
    ASSERT_GE(leaves.ranges.size(), 4u);
    uint64_t at = 0;
    for (const auto& [a, b] : leaves.ranges) {
        EXPECT_EQ(a, at);
        at = b;
    }
    EXPECT_EQ(at, n);
}

TEST_F(SwapBlocks, HyperdescentExactInFarLevels) {
    const test::HyperdescentTestSeries series(3000);
    GmpResults expected;
    test::reference_results(series, 0, 3000, expected);
    expect_exact_far_block<kFarHyper>(*this, series, expected);
    EXPECT_TRUE(guards_intact());
}

TEST_F(SwapBlocks, BinaryBbpExactInFarLevels) {
    const test::BinaryBbpTestSeries series(3000);
    GmpResults expected;
    test::reference_results(series, 0, 3000, expected);
    expect_exact_far_block<kFarBbp>(*this, series, expected);
    EXPECT_TRUE(guards_intact());
}

TEST_F(SwapBlocks, CommonP2B3ExactInFarLevels) {
    for (bool alternating : {false, true}) {
        SCOPED_TRACE(alternating);
        const test::CommonP2B3TestSeries series(alternating, 3000);
        GmpResults expected;
        test::reference_results(series, 0, 3000, expected);
        expect_exact_far_block<kFarCommon>(*this, series, expected);
    }
    EXPECT_TRUE(guards_intact());
}

TEST_F(SwapBlocks, BrentMcMillanExactInFarLevels) {
    const test::BrentMcMillanTestSeries series(3, 3000);
    GmpResults expected;
    test::reference_results(series, 0, 3000, expected);
    expect_exact_far_block<kFarPair>(*this, series, expected);
    EXPECT_TRUE(guards_intact());
}

// Leaves planned for several tasks give the same words as one task's.
template <SeriesForm F>
void expect_far_tasks_agree(SwapBlocks& t, const Series& series, uint64_t p) {
    std::vector<std::vector<uint64_t>> one;
    for (uint64_t tasks : {uint64_t(1), uint64_t(3), uint64_t(4)}) {
        SCOPED_TRACE(tasks);
        const uint64_t memory = test::leaf_bytes<F>(series, 0, 1500, p, tasks, 0);
        // The whole range is split.
        ASSERT_LT(memory, test::leaf_bytes<F>(series, 0, 6000, p, tasks, 0));
        NullManager none;
        const auto words = test::far_words(t.template run<F>(series, 0, 6000, p, memory, none, nullptr, tasks).views());
        if (one.empty()) {
            one = words;
        } else {
            EXPECT_EQ(words, one);
        }
    }
}

TEST_F(SwapBlocks, SeveralTasksGiveTheSameWords) {
    {
        const test::CommonP2B3TestSeries series(true, 6000);
        GmpResults expected;
        test::reference_results(series, 0, 6000, expected);
        expect_far_tasks_agree<kFarCommon>(*this, series, static_cast<uint64_t>(series.words_for_range(0, 6000)) + 8);
        NullManager none;
        const uint64_t exact = static_cast<uint64_t>(series.words_for_range(0, 6000)) + 8;
        const auto r = run<kFarCommon>(series, 0, 6000, exact, test::leaf_bytes<kFarCommon>(series, 0, 1500, exact, 3, 0),
                                       none, nullptr, 3);
        for (int i = 0; i < 3; i++) EXPECT_TRUE(test::far_equals(r.x[i], expected[i]));
    }
    {
        const test::BrentMcMillanTestSeries series(3, 6000);
        expect_far_tasks_agree<kFarPair>(*this, series, static_cast<uint64_t>(series.words_for_range(0, 6000)) / 4);
    }
}

// Truncated blocks: P/Q (the pair's S/R) good to the block's precision.
template <SeriesForm F, class TestSeries>
void expect_truncated_far_block(SwapBlocks& t, TestSeries& series, double falloff_nats, int num, int den) {
    const uint64_t n = 3000;
    GmpResults exact;
    test::reference_results(series, 0, n, exact);
    const uint64_t p = test::largest_words(exact, BsrShape<F>::results) / 3;
    if constexpr (F != kFarPair) {
        series.target_nats = static_cast<double>(p) / kWordsPerNat;
        series.falloff_nats = falloff_nats;
    }
    const uint64_t memory = test::leaf_bytes<F>(series, 0, 400, p, 1, 0);
    test::CountLeaves leaves;
    NullManager none;
    const FarRangeResults<F> r = t.template run<F>(series, 0, n, p, memory, none);
    EXPECT_TRUE(test::far_ratio_near(r.x[num], r.x[den], exact[num], exact[den], p - 2));
}

TEST_F(SwapBlocks, TruncatedBinaryBbpInFarLevels) {
    test::BinaryBbpTestSeries series(3000);
    expect_truncated_far_block<kFarBbp>(*this, series, 0.0, 0, 1);
}

TEST_F(SwapBlocks, TruncatedCommonP2B3InFarLevels) {
    test::CommonP2B3TestSeries series(true, 3000);
    expect_truncated_far_block<kFarCommon>(*this, series, std::log(3.0), 0, 1);
}

TEST_F(SwapBlocks, TruncatedBrentMcMillanInFarLevels) {
    test::BrentMcMillanTestSeries series(3, 3000);
    expect_truncated_far_block<kFarPair>(*this, series, 0.0, 3, 2);
}

// ---- the leaf ----

// Memory for the first layout: one leaf, no frame, no commit.
TEST_F(SwapBlocks, ARangeThatFitsRunsWholeWithoutAFrame) {
    const test::CommonP2B3TestSeries series(false, 3000);
    const uint64_t exact = static_cast<uint64_t>(series.words_for_range(0, 3000)) + 8;
    const uint64_t memory = test::leaf_bytes<kFarCommon>(series, 0, 3000, exact, 1, 0);
    GmpResults expected;
    test::reference_results(series, 0, 3000, expected);
    test::CountLeaves leaves;
    test::CountCommits commits;
    KeyValueManager manager(test::toy_version, "");
    test::RecordingNode node;
    const FarRangeResults<kFarCommon> r = run<kFarCommon>(series, 0, 3000, exact, memory, manager, &node);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(test::far_equals(r.x[i], expected[i]));
    EXPECT_EQ(leaves.ranges.size(), 1u);
    EXPECT_EQ(commits.count, 0);
    EXPECT_FALSE(std::filesystem::exists(checkpoint_file_name));
    // The leaf's item stays up while it runs, and goes.
    ASSERT_FALSE(node.lines.empty());
    EXPECT_EQ(node.lines.front().substr(0, 4), "T::|");
    EXPECT_TRUE(node.stack.empty());
}

// Memory of exactly the first layout runs the range whole; a byte less
// splits it (the test tables' layout with levels is never the smaller).
TEST_F(SwapBlocks, TheFirstLayoutsMemoryIsEnough) {
    const test::CommonP2B3TestSeries series(false, 3000);
    const uint64_t exact = static_cast<uint64_t>(series.words_for_range(0, 3000)) + 8;
    const uint64_t first = test::leaf_bytes<kFarCommon>(series, 0, 3000, exact, 1, 0);
    ASSERT_GT(test::leaf_bytes<kFarCommon>(series, 0, 3000, exact, 1, 1), first);
    GmpResults expected;
    test::reference_results(series, 0, 3000, expected);
    NullManager none;
    for (uint64_t memory : {first, first - 1}) {
        SCOPED_TRACE(memory);
        test::CountLeaves leaves;
        const FarRangeResults<kFarCommon> r = run<kFarCommon>(series, 0, 3000, exact, memory, none);
        for (int i = 0; i < 3; i++) EXPECT_TRUE(test::far_equals(r.x[i], expected[i]));
        EXPECT_EQ(leaves.ranges.size() == 1, memory == first);
    }
}

// 100 terms that do not fit are split; 99 are refused; below the block's
// least memory nothing runs, however long the range.
TEST_F(SwapBlocks, TheLeafsRefusals) {
    const test::CommonP2B3TestSeries series(false, 3000);
    const uint64_t exact = static_cast<uint64_t>(series.words_for_range(0, 3000)) + 8;
    // Short of 99 terms from 0 and of anything from 2800.
    const uint64_t memory = test::leaf_bytes<kFarCommon>(series, 0, 99, exact, 1, 0) - 64;
    ASSERT_GT(test::leaf_bytes<kFarCommon>(series, 2800, 2899, exact, 1, 0), memory);
    const SwapContext c = swap(memory);
    NullManager none;
    const BSR_ContextS context = swap_series_context(c, none);
    BsrSwapBlockPlan<kFarCommon> block = test::far_block<kFarCommon>(c, series, 0, 3000, exact);
    block.ram = 0;
    struct Case {
        uint64_t a, b;
        bool fits_or_splits;
    };
    for (const Case& k : {Case{0, 100, true}, Case{2800, 2900, true}, Case{0, 99, false}, Case{2800, 2899, false}}) {
        SCOPED_TRACE(std::to_string(k.a) + " - " + std::to_string(k.b));
        FarRangeResults<kFarCommon> r;
        if (k.fits_or_splits) {
            EXPECT_FALSE(BinarySplitting::swap_block_leaf<kFarCommon>(block, context, nullptr, r.out(), k.a, k.b));
            EXPECT_EQ(r.x[0].L, 0u);
            continue;
        }
        try {
            (void)BinarySplitting::swap_block_leaf<kFarCommon>(block, context, nullptr, r.out(), k.a, k.b);
            ADD_FAILURE() << "no exception";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "BinarySplitting::CommonP2B3::BSR_BlockS::BSR_End()");
            EXPECT_EQ(e.message, "Unable to fit even 100 terms in memory.");
        }
    }
    // The 100 terms are split into leaves that fit.
    {
        GmpResults expected;
        test::reference_results(series, 0, 100, expected);
        FarRangeResults<kFarCommon> r;
        BinarySplitting::swap_block_run<kFarCommon>(block, context, nullptr, r.out(), 0, 0, 100);
        for (int i = 0; i < 3; i++) EXPECT_TRUE(test::far_equals(r.x[i], expected[i]));
    }
    // Below the least memory a range that does not fit is refused, though
    // it could be split; one that fits still runs.
    block.ram = memory + 1;
    for (uint64_t b : {uint64_t(3000), uint64_t(100)}) {
        FarRangeResults<kFarCommon> r;
        try {
            BinarySplitting::swap_block_run<kFarCommon>(block, context, nullptr, r.out(), 0, 0, b);
            ADD_FAILURE() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, "BinarySplitting::CommonP2B3::BSR_BlockS::BSR_End()");
            EXPECT_EQ(e.buffer_size, memory);
            EXPECT_EQ(e.required_size, memory + 1);
        }
    }
    FarRangeResults<kFarCommon> small;
    EXPECT_TRUE(BinarySplitting::swap_block_leaf<kFarCommon>(block, context, nullptr, small.out(), 0, 10));
}

// Each form's leaf names itself.
template <SeriesForm F>
void expect_far_leaf_name(SwapBlocks& t, const Series& series, const char* name) {
    const SwapContext c = t.swap(64);
    NullManager none;
    const BSR_ContextS context = swap_series_context(c, none);
    BsrSwapBlockPlan<F> block = test::far_block<F>(c, series, 0, 1000, 10);
    block.ram = 0;
    FarRangeResults<F> r;
    try {
        (void)BinarySplitting::swap_block_leaf<F>(block, context, nullptr, r.out(), 0, 60);
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, name);
    }
    block.ram = 8192;
    try {
        (void)BinarySplitting::swap_block_leaf<F>(block, context, nullptr, r.out(), 0, 1000);
        ADD_FAILURE() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, name);
    }
}

TEST_F(SwapBlocks, EveryFormsLeafNamesItself) {
    expect_far_leaf_name<kFarHyper>(*this, test::HyperdescentTestSeries(1000),
                             "BinarySplitting::Hyperdescent::BSR_BlockS::BSR_End()");
    expect_far_leaf_name<kFarBbp>(*this, test::BinaryBbpTestSeries(1000), "BinarySplitting::BinaryBBP::BSR_BlockS::BSR_End()");
    expect_far_leaf_name<kFarCommon>(*this, test::CommonP2B3TestSeries(false, 1000),
                              "BinarySplitting::CommonP2B3::BSR_BlockS::BSR_End()");
    expect_far_leaf_name<kFarPair>(*this, test::BrentMcMillanTestSeries(3, 1000),
                            "BinarySplitting::BrentMcMillanAB::BSR_BlockS::BSR_End()");
}

// ---- the entry's checks ----

TEST_F(SwapBlocks, ARangeLargerThanPlannedIsRefused) {
    const test::CommonP2B3TestSeries series(false, 3000);
    const SwapContext c = swap(1 << 20);
    NullManager none;
    const BSR_ContextS context = swap_series_context(c, none);
    BsrSwapBlockPlan<kFarCommon> block = test::far_block<kFarCommon>(c, series, 0, 3000, 100000);
    block.n = static_cast<uint64_t>(series.words_for_range(0, 3000)) - 1;
    FarRangeResults<kFarCommon> r;
    try {
        BinarySplitting::swap_block_run<kFarCommon>(block, context, nullptr, r.out(), 0, 0, 3000);
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "BinarySplitting::CommonP2B3::BSR_BlockS::BSR_S()");
        EXPECT_EQ(e.message, "Size exceeded for plan.");
    }
    EXPECT_EQ(r.x[0].L, 0u);
    // A smaller range of the same block is accepted.
    BinarySplitting::swap_block_run<kFarCommon>(block, context, nullptr, r.out(), 0, 0, 2000);
    EXPECT_NE(r.x[0].L, 0u);
}

TEST_F(SwapBlocks, HyperdescentRefusesMoreTasksThanPlanned) {
    const test::HyperdescentTestSeries series(3000);
    const SwapContext planned = swap(1 << 20, 2);
    const BsrSwapBlockPlan<kFarHyper> block = test::far_block<kFarHyper>(planned, series, 0, 3000, 0);
    NullManager none;
    SwapContext more = planned;
    more.tasks = 3;
    const BSR_ContextS context = swap_series_context(more, none);
    FarRangeResults<kFarHyper> r;
    try {
        BinarySplitting::swap_block_run<kFarHyper>(block, context, nullptr, r.out(), 0, 0, 3000);
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "BinarySplitting::Hyperdescent::BSR_BlockS::BSR_S()");
        EXPECT_EQ(e.message, "Attempted to run with a larger tds than the plan supports.");
    }
    // As many tasks as planned, or fewer, run.
    GmpResults expected;
    test::reference_results(series, 0, 3000, expected);
    for (uint64_t tasks : {uint64_t(1), uint64_t(2)}) {
        SwapContext c = planned;
        c.tasks = tasks;
        const BSR_ContextS ok = swap_series_context(c, none);
        FarRangeResults<kFarHyper> x;
        BinarySplitting::swap_block_run<kFarHyper>(block, ok, nullptr, x.out(), 0, 0, 3000);
        EXPECT_TRUE(test::far_equals(x.x[0], expected.P));
        EXPECT_TRUE(test::far_equals(x.x[1], expected.Q));
    }
}

// The pair splits at an even index near its cost midpoint, bisected in
// double up to index 2^48 - 1 and in double-double past it.
TEST_F(SwapBlocks, ThePairSplitsAtAnEvenIndex) {
    const test::BrentMcMillanTestSeries series(3, 3000);
    BsrSwapBlockPlan<kFarPair> block;
    block.series = &series;
    const TermSizer& model = series;
    for (uint64_t a : {uint64_t(0), uint64_t(1), uint64_t(101), uint64_t(1000)}) {
        for (uint64_t b : {a + 100, a + 101, a + 2000}) {
            const uint64_t m = BinarySplitting::swap_split_point<kFarPair>(block, a, b);
            EXPECT_EQ(m % 2, 0u);
            EXPECT_GT(m, a);
            EXPECT_LT(m, b);
            EXPECT_EQ(m, cost_bisect(model, a, b) & ~uint64_t(1));
        }
    }
    const uint64_t edge = (uint64_t(1) << 48) - 1;
    const uint64_t a = edge - 100000;
    EXPECT_EQ(BinarySplitting::swap_split_point<kFarPair>(block, a, edge), cost_bisect(model, a, edge) & ~uint64_t(1));
    EXPECT_EQ(BinarySplitting::swap_split_point<kFarPair>(block, a, edge + 1),
              cost_bisect_dd(model, a, edge + 1) & ~uint64_t(1));
    EXPECT_EQ(BinarySplitting::swap_split_point<kFarPair>(block, a + 1, edge + 3) % 2, 0u);
}

// The other forms split at the series' cost midpoint.
TEST_F(SwapBlocks, TheOtherFormsSplitAtTheCostMidpoint) {
    const test::CommonP2B3TestSeries series(false, 3000);
    BsrSwapBlockPlan<kFarCommon> block;
    block.series = &series;
    for (uint64_t b : {uint64_t(101), uint64_t(1001), uint64_t(3000)})
        EXPECT_EQ(BinarySplitting::swap_split_point<kFarCommon>(block, 1, b), series.cost_midpoint(1, b));
}

// ---- checkpoints ----

// Stopped after any commit and resumed from the file: the same words, with
// as many commits in all as the whole run.
template <SeriesForm F>
void expect_far_block_resumes(SwapBlocks& t, const Series& series, uint64_t p, uint64_t leaf_terms) {
    const uint64_t n = 3000;
    const uint64_t memory = test::leaf_bytes<F>(series, 0, leaf_terms, p, 1, 0);
    const auto run = [&](CheckpointManager& checkpoints) {
        return test::far_words(t.template run<F>(series, 0, n, p, memory, checkpoints).views());
    };
    int commits = 0;
    const std::vector<std::vector<uint64_t>> whole = test::run_counting_commits(run, commits);
    ASSERT_GE(commits, 6);
    test::for_each_commit_stop(commits, run, [&](int k, CheckpointManager& resumed) {
        const test::CountCommits rest;
        EXPECT_EQ(run(resumed), whole);
        // A replayed commit writes nothing.
        EXPECT_EQ(rest.count, commits - k);
    });
}

// Each form on its own: every commit syncs its files, which a loaded
// machine can make slow.
TEST_F(SwapBlocks, HyperdescentResumesAfterAnyCommit) {
    const test::HyperdescentTestSeries series(3000);
    expect_far_block_resumes<kFarHyper>(*this, series, 0, 300);
}

TEST_F(SwapBlocks, BinaryBbpResumesAfterAnyCommit) {
    const test::BinaryBbpTestSeries series(3000);
    expect_far_block_resumes<kFarBbp>(*this, series, static_cast<uint64_t>(series.words_for_range(0, 3000)) / 4, 300);
}

TEST_F(SwapBlocks, CommonP2B3ResumesAfterAnyCommit) {
    test::CommonP2B3TestSeries series(true, 3000);
    expect_far_block_resumes<kFarCommon>(*this, series, static_cast<uint64_t>(series.words_for_range(0, 3000)) + 8, 300);
}

TEST_F(SwapBlocks, BrentMcMillanResumesAfterAnyCommit) {
    const test::BrentMcMillanTestSeries series(3, 3000);
    expect_far_block_resumes<kFarPair>(*this, series, static_cast<uint64_t>(series.words_for_range(0, 3000)) / 4, 300);
}

// Resumed in the top level's step 2 neither half runs again; in its step 1
// only the right half does.
TEST_F(SwapBlocks, AResumedLevelSkipsTheHalvesItHas) {
    const test::CommonP2B3TestSeries series(false, 3000);
    const uint64_t exact = static_cast<uint64_t>(series.words_for_range(0, 3000)) + 8;
    const uint64_t memory = test::leaf_bytes<kFarCommon>(series, 0, 400, exact, 1, 0);
    const SwapContext c = swap(memory);
    const BsrSwapBlockPlan<kFarCommon> block = test::far_block<kFarCommon>(c, series, 0, 3000, exact);
    const uint64_t m = BinarySplitting::swap_split_point<kFarCommon>(block, 0, 3000);
    std::vector<std::vector<uint64_t>> whole;
    int commits = 0;
    {
        test::CountCommits count;
        NullManager none;
        whole = test::far_words(run<kFarCommon>(series, 0, 3000, exact, memory, none).views());
        KeyValueManager manager(test::toy_version, "");
        EXPECT_EQ(test::far_words(run<kFarCommon>(series, 0, 3000, exact, memory, manager).views()), whole);
        commits = count.count;
        manager.delete_checkpoint();
    }
    // The run's last commit is its top level's step 2; its first commit
    // after the left half's is the top level's step 1.
    int top_step1 = 0;
    for (int k = 1; k <= commits && top_step1 == 0; k++) {
        test::stop_after_commit(k, [&](CheckpointManager& m) { return run<kFarCommon>(series, 0, 3000, exact, memory, m); });
        Checkpoint stored;
        stored.load_file(checkpoint_file_name);
        if (stored.items.count(1) == 0 && stored.items.at(0).find("Step:\t1") != std::string::npos) top_step1 = k;
    }
    ASSERT_NE(top_step1, 0);
    struct Case {
        int k;
        uint64_t first_leaf_start;
        size_t leaves;
    };
    for (const Case& s : {Case{top_step1, m, 1}, Case{commits, 0, 0}}) {
        SCOPED_TRACE(s.k);
        test::stop_after_commit(s.k, [&](CheckpointManager& manager) { return run<kFarCommon>(series, 0, 3000, exact, memory, manager); });
        test::CountLeaves leaves;
        KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
        EXPECT_EQ(test::far_words(run<kFarCommon>(series, 0, 3000, exact, memory, resumed).views()), whole);
        if (s.leaves == 0) {
            EXPECT_TRUE(leaves.ranges.empty());
        } else {
            ASSERT_FALSE(leaves.ranges.empty());
            EXPECT_EQ(leaves.ranges.front().first, s.first_leaf_start);
        }
        resumed.delete_checkpoint();
    }
}

// The checkpoint keeps a level's frame name, its steps, indices and numbers
// under the names the file format fixes: "P0", "Q0", "R0" at step 1, with
// "P1", "Q1", "R1" at step 2, each number with the level's depth.
TEST_F(SwapBlocks, ALevelsFrameKeepsItsNamesInTheCheckpoint) {
    const test::CommonP2B3TestSeries series(false, 3000);
    const uint64_t exact = static_cast<uint64_t>(series.words_for_range(0, 3000)) + 8;
    const uint64_t memory = test::leaf_bytes<kFarCommon>(series, 0, 400, exact, 1, 0);
    int commits = 0;
    {
        test::CountCommits count;
        KeyValueManager manager(test::toy_version, "");
        (void)run<kFarCommon>(series, 0, 3000, exact, memory, manager);
        commits = count.count;
        manager.delete_checkpoint();
    }
    // The last commit is the top level's step 2.
    test::stop_after_commit(commits, [&](CheckpointManager& m) { return run<kFarCommon>(series, 0, 3000, exact, memory, m); });
    Checkpoint stored;
    stored.load_file(checkpoint_file_name);
    std::vector<std::string> kept;
    std::istringstream text(stored.items.at(0));
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("    ", 0) == 0) continue;  // a number's fields
        // Objects without their sequence number.
        const std::string prefix = "kqr_checkpoint";
        const size_t seq = line.find(prefix);
        if (seq != std::string::npos) line.erase(seq, line.find('_', seq + prefix.size()) + 1 - seq);
        kept.push_back(line);
    }
    const SwapContext c = swap(memory);
    const uint64_t m =
        BinarySplitting::swap_split_point<kFarCommon>(test::far_block<kFarCommon>(c, series, 0, 3000, exact), 0, 3000);
    const std::vector<std::string> want = {
        "Frame:\tBinarySplitting::CommonP2B3::BSR_BlockS::BSR_S()",
        "Step:\t2",
        "Index a:\t0",
        "Index m:\t" + std::to_string(m),
        "Index b:\t3000",
        "Object:\t1_P0.sf",
        "Object:\t1_Q0.sf",
        "Object:\t1_R0.sf",
        "Object:\t1_P1.sf",
        "Object:\t1_Q1.sf",
        "Object:\t1_R1.sf",
    };
    EXPECT_EQ(kept, want);
}

// A checkpoint of another range does not pass: its recorded indices differ.
TEST_F(SwapBlocks, ACheckpointOfAnotherRangeIsRefused) {
    const test::CommonP2B3TestSeries series(false, 3000);
    const uint64_t exact = static_cast<uint64_t>(series.words_for_range(0, 3000)) + 8;
    const uint64_t memory = test::leaf_bytes<kFarCommon>(series, 0, 400, exact, 1, 0);
    test::stop_after_commit(3, [&](CheckpointManager& manager) { return run<kFarCommon>(series, 0, 3000, exact, memory, manager); });
    test::ConsoleCapture quiet;
    KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
    try {
        (void)run<kFarCommon>(series, 0, 2990, exact, memory, resumed);
        ADD_FAILURE() << "no exception";
    } catch (const StringException& e) {
        EXPECT_EQ(e.function, "KeyValueStackFrame::assert_sL()");
        EXPECT_EQ(e.message.rfind("Value Mismatch: ", 0), 0u) << e.message;
    }
}

// A wrong word in a leaf's exact results fails its residue check, and
// nothing passes for a result.
TEST_F(SwapBlocks, AWrongWordInALeafIsCaught) {
    const test::CommonP2B3TestSeries series(false, 3000);
    const uint64_t exact = static_cast<uint64_t>(series.words_for_range(0, 3000)) + 8;
    const uint64_t memory = test::leaf_bytes<kFarCommon>(series, 0, 400, exact, 1, 0);
    for (uint64_t which : {uint64_t(0), uint64_t(1), uint64_t(2)}) {
        SCOPED_TRACE(which);
        int seen = 0;
        series_run_hooks().before_check = [&](uint64_t, uint64_t, ExactFloat<uint64_t>* const* results, uint64_t) {
            if (++seen != 2) return;
            ExactFloat<uint64_t>& x = *results[which];
            x.words[x.length / 2] ^= uint64_t(1) << 29;
        };
        NullManager none;
        test::ConsoleCapture quiet;
        EXPECT_THROW((void)run<kFarCommon>(series, 0, 3000, exact, memory, none), BSRModularCheckFailedException);
        series_run_hooks().before_check = nullptr;
        EXPECT_GE(seen, 2);
    }
}

// Every form's exact leaves are checked over all their results: a wrong word
// in any one of them fails the residue check in a far run.
template <SeriesForm F>
void expect_every_leaf_result_checked(SwapBlocks& t, const Series& series) {
    const uint64_t exact = static_cast<uint64_t>(series.words_for_range(0, 3000)) + 8;
    const uint64_t memory = test::leaf_bytes<F>(series, 0, 400, exact, 1, 0);
    for (int which = 0; which < BsrShape<F>::results; which++) {
        SCOPED_TRACE(which);
        int seen = 0;
        series_run_hooks().before_check = [&](uint64_t, uint64_t, ExactFloat<uint64_t>* const* results,
                                              uint64_t count) {
            EXPECT_EQ(count, static_cast<uint64_t>(BsrShape<F>::results));
            if (++seen != 2) return;
            ExactFloat<uint64_t>& x = *results[which];
            x.words[x.length / 2] ^= uint64_t(1) << 41;
        };
        NullManager none;
        test::ConsoleCapture quiet;
        EXPECT_THROW((void)t.template run<F>(series, 0, 3000, exact, memory, none), BSRModularCheckFailedException);
        series_run_hooks().before_check = nullptr;
        EXPECT_GE(seen, 2);
    }
}

TEST_F(SwapBlocks, AWrongWordInAnyResultOfEveryFormsLeafIsCaught) {
    {
        SCOPED_TRACE("Hyperdescent");
        const test::HyperdescentTestSeries series(3000);
        expect_every_leaf_result_checked<kFarHyper>(*this, series);
    }
    {
        SCOPED_TRACE("BinaryBBP");
        const test::BinaryBbpTestSeries series(3000);
        expect_every_leaf_result_checked<kFarBbp>(*this, series);
    }
    {
        SCOPED_TRACE("BrentMcMillanAB");
        const test::BrentMcMillanTestSeries series(3, 3000);
        expect_every_leaf_result_checked<kFarPair>(*this, series);
    }
}

// A stored step past a level's last is refused, never taken as a finished
// level: by the recursion itself, and by the checkpoint file's reader.
TEST_F(SwapBlocks, AStoredStepTheLevelDoesNotHaveIsRefused) {
    const test::CommonP2B3TestSeries series(false, 3000);
    const uint64_t exact = static_cast<uint64_t>(series.words_for_range(0, 3000)) + 8;
    const uint64_t memory = test::leaf_bytes<kFarCommon>(series, 0, 400, exact, 1, 0);
    for (uint64_t step : {uint64_t(3), uint64_t(7)}) {
        test::StepManager steps({{"BinarySplitting::CommonP2B3::BSR_BlockS::BSR_S()", step}});
        try {
            (void)run<kFarCommon>(series, 0, 3000, exact, memory, steps);
            ADD_FAILURE() << "no exception";
        } catch (const CheckpointObjectException& e) {
            EXPECT_EQ(e.function, "BinarySplitting::CommonP2B3::BSR_BlockS::BSR_S()");
            EXPECT_EQ(e.message, "Unknown checkpoint step.");
        }
        EXPECT_EQ(steps.names, std::vector<std::string>{"BinarySplitting::CommonP2B3::BSR_BlockS::BSR_S()"});
    }
    std::vector<std::vector<uint64_t>> whole;
    {
        NullManager none;
        whole = test::far_words(run<kFarCommon>(series, 0, 3000, exact, memory, none).views());
    }
    test::stop_after_commit(2, [&](CheckpointManager& manager) { return run<kFarCommon>(series, 0, 3000, exact, memory, manager); });
    const std::string kept = "blocks checkpoint.kept";
    std::filesystem::copy_file(checkpoint_file_name, kept, std::filesystem::copy_options::overwrite_existing);
    {
        Checkpoint stored;
        stored.load_file(checkpoint_file_name);
        std::string& text = stored.items.at(0);
        const size_t at = text.find("Step:");
        ASSERT_NE(at, std::string::npos);
        text.replace(text.find_first_of("0123456789", at), 1, "3");
        test::rewrite_checkpoint(stored, test::toy_version);
        KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
        try {
            (void)run<kFarCommon>(series, 0, 3000, exact, memory, resumed);
            ADD_FAILURE() << "a step out of range was taken as work done";
        } catch (const StringException& e) {
            EXPECT_EQ(e.message.rfind("Step Out of Range", 0), 0u) << e.message;
        }
    }
    // The refusal lost nothing: the sound checkpoint still resumes.
    std::filesystem::copy_file(kept, checkpoint_file_name, std::filesystem::copy_options::overwrite_existing);
    test::ConsoleCapture quiet;
    KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
    EXPECT_EQ(test::far_words(run<kFarCommon>(series, 0, 3000, exact, memory, resumed).views()), whole);
    resumed.delete_checkpoint();
}

}  // namespace
}  // namespace kvp
