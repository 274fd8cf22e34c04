// The in-memory parts loop against GMP: the parts of a plan added from the
// last to the first give P/Q to the precision the series needs at its start,
// with one event-log line and one progress line per part.
#include "series/bsr/parts_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "multiply/copy_multiplier.h"
#include "platform/system/event_log.h"
#include "series/bsr/bsr_merges.h"
#include "series/bsr_fixture.h"
#include "series/log_texts.h"
#include "series/planning/psr_plan.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::GmpResults;

// The scope is built from the table, so the table has to be declared first: members are
// constructed in this order and destroyed in reverse, which keeps the table alive for as long as
// the scope exists.
class PartsLoop : public ::testing::Test {
protected:
    test::MixedTable<uint64_t> table{40};
    test::TableScope<uint64_t> scope{table.table};
};

// The plan of the ranges between the cuts (the last node marked last),
// numbered from `first`.
template <SeriesForm F>
PsrPlanB<F> make_plan(const Series& series, const std::vector<uint64_t>& cuts, uint64_t tasks, uint64_t first) {
    PsrNodeList<F> nodes;
    // Neighbouring cuts bound one node: {0, 300, 1500, 3000} gives [0, 300), [300, 1500) and
    // [1500, 3000), the third marked last. Adding to i instead of subtracting from the unsigned
    // size keeps an empty or one-element list from wrapping round; it yields no nodes.
    for (size_t i = 0; i + 1 < cuts.size(); i++)
        nodes.push_back(
            std::make_unique<PsrNodePlan<F>>(series, i + 2 == cuts.size(), cuts[i], cuts[i + 1], tasks, 1, 0));
    return PsrPlanB<F>(series, std::move(nodes), first);
}

// Runs one plan of `cuts` and checks the quotient, the buffer guards, the progress stack and the
// log. The series is modified in place, so its target and falloff stay set after the return.
template <SeriesForm F, class TestSeries>
void expect_plan(TestSeries& series, const std::vector<uint64_t>& cuts, uint64_t p, double falloff_nats,
                 uint64_t tasks) {
    SCOPED_TRACE("precision " + std::to_string(p) + ", tasks " + std::to_string(tasks));
    // The target, given in words, is turned into nats. It must be set before make_plan, because
    // the nodes are built from the series as it stands then.
    series.target_nats = static_cast<double>(p) / kWordsPerNat;
    series.falloff_nats = falloff_nats;
    const PsrPlanB<F> plan = make_plan<F>(series, cuts, tasks, 5);
    const uint64_t x_words = plan.peak.w2;
    // BinaryBBP has a figure of its own for Y, while the other form sizes X and Y alike.
    const uint64_t y_words = F == SeriesForm::BinaryBBP ? plan.peak.w3 : plan.peak.w2;
    // The buffers get exactly the plan's peak figures, so a run that needs more than was planned
    // reaches the guards checked below instead of spare room.
    test::ViewBuffer P(plan.peak.w1), Q(plan.peak.w1), X(x_words), Y(y_words);
    test::GuardedScratch scratch(plan.peak.bytes);
    EventLog log;
    BSR_ContextB ctx{};
    ctx.tasks = tasks;
    ctx.parallelizer = &test::threads();
    ctx.scratch = scratch.data();
    ctx.scratch_bytes = plan.peak.bytes;
    ctx.log = &log;
    test::RecordingNode node;
    // The form is known at compile time and the branch not taken is not instantiated, so each
    // run_parts only has to accept the plan type of its own form.
    if constexpr (F == SeriesForm::CommonP2B3) {
        BinarySplitting::CommonP2B3::run_parts(plan, ctx, &node, P.view, Q.view, X.view, Y.view);
    } else {
        BinarySplitting::BinaryBBP::run_parts(plan, ctx, &node, P.view, Q.view, X.view, Y.view);
    }

    GmpResults exact;
    test::reference_results(series, cuts.front(), cuts.back(), exact);
    // Truncated parts make P and Q themselves inexact, so only their quotient is compared with the
    // full sum, to one word less than the target.
    EXPECT_TRUE(test::ratio_near(P.view, Q.view, exact.P, exact.Q, p - 1));
    for (const test::ViewBuffer* b : {&P, &Q, &X, &Y}) EXPECT_TRUE(b->area.guards_intact());
    EXPECT_TRUE(scratch.guards_intact());
    EXPECT_TRUE(node.stack.empty());

    // One log line per part, from the last to the first, numbered from 5,
    // with the share of the terms already summed.
    std::vector<std::string> expected;
    bool truncated = false, exact_part = false;
    // The parts run from the last to the first, so the expected lines are built in that order
    // while the number 5 + i still counts from the front.
    for (size_t i = plan.nodes.size(); i-- > 0;) {
        const PsrNodePlan<F>& n = *plan.nodes[i];
        // A part keeping fewer words than its exact size is logged as A, otherwise as E.
        const bool a = n.sa2 < n.block.n;
        (a ? truncated : exact_part) = true;
        // What is already summed when a part starts is everything from its end to the end of the
        // series. With cuts {0, 50, 400, 1100, 2000, 3000}, part [1100, 2000) has i = 3 and number
        // 8, and 1000 of 3000 terms are done: 33.333%. Dividing by the last cut is right only
        // because the cut lists start at 0.
        const uint64_t done = i + 1 == plan.nodes.size() ? 0 : cuts.back() - n.block.b;
        char percent[32];
        std::snprintf(percent, sizeof percent, "%.3f%%", 100.0 * double(done) / double(cuts.back()));
        expected.push_back(std::string(a ? "Series: A" : "Series: E") + " ( " + std::to_string(5 + i) + " ) " +
                           percent);
    }
    EXPECT_EQ(test::log_texts(log), expected);
    // Without parts of both kinds one of the two paths would go untested while the other checks
    // still passed.
    EXPECT_TRUE(truncated && exact_part) << "the plan should have parts of both kinds";
}

TEST_F(PartsLoop, CommonP2B3PartsGiveTheSum) {
    test::CommonP2B3TestSeries series(true, 3000);
    for (uint64_t tasks : {uint64_t(1), uint64_t(4)}) {
        expect_plan<SeriesForm::CommonP2B3>(series, {0, 50, 400, 1100, 2000, 3000}, 40, std::log(3.0), tasks);
        expect_plan<SeriesForm::CommonP2B3>(series, {0, 300, 1500, 3000}, 200, std::log(3.0), tasks);
    }
}

TEST_F(PartsLoop, BinaryBbpPartsGiveTheSum) {
    test::BinaryBbpTestSeries series(3000);
    for (uint64_t tasks : {uint64_t(1), uint64_t(4)}) {
        expect_plan<SeriesForm::BinaryBBP>(series, {0, 100, 1000, 3000}, 60, 0.0, tasks);
    }
}

// Progress: the percentage and part number stay up while a part runs, its
// kind while it is evaluated; a one-part plan runs without a merge.
TEST_F(PartsLoop, OnePartAndProgressItems) {
    test::CommonP2B3TestSeries series(false, 2000);
    series.target_nats = 5000 / kWordsPerNat;
    const PsrPlanB<SeriesForm::CommonP2B3> plan = make_plan<SeriesForm::CommonP2B3>(series, {0, 2000}, 1, 0);
    test::ViewBuffer P(plan.peak.w1), Q(plan.peak.w1), X(plan.peak.w2), Y(plan.peak.w2);
    test::GuardedScratch scratch(plan.peak.bytes);
    BSR_ContextB ctx{};
    ctx.parallelizer = &test::threads();
    ctx.scratch = scratch.data();
    ctx.scratch_bytes = plan.peak.bytes;
    test::RecordingNode node;
    BinarySplitting::CommonP2B3::run_parts(plan, ctx, &node, P.view, Q.view, X.view, Y.view);
    ASSERT_FALSE(node.lines.empty());
    // Only the first 24 characters are compared, up to the end of the part's kind; whatever
    // follows in the line is left open.
    EXPECT_EQ(node.lines.front().substr(0, 24), "G:0%|P:  |P:( 0 )|R: E |");
    GmpResults exact;
    test::reference_results(series, 0, 2000, exact);
    // The single part is exact (R: E) and nothing is merged into it, so P and Q must equal GMP's
    // integers themselves, not just have the same quotient.
    EXPECT_TRUE(test::view_equals(P.view, exact.P));
    EXPECT_TRUE(test::view_equals(Q.view, exact.Q));
}

// Scratch short of a part's figures, or more tasks than planned, fail before
// the part runs.
TEST_F(PartsLoop, ChecksOfAMergedPart) {
    test::CommonP2B3TestSeries series(true, 3000);
    series.target_nats = 40 / kWordsPerNat;
    series.falloff_nats = std::log(3.0);
    const PsrPlanB<SeriesForm::CommonP2B3> plan = make_plan<SeriesForm::CommonP2B3>(series, {0, 1000, 3000}, 2, 0);
    const uint64_t b = plan.nodes[0]->block.words;
    // X is one word short of the 2b words the first part needs; the other buffers have their full
    // planned size, so X alone can cause the failure.
    test::ViewBuffer P(plan.peak.w1), Q(plan.peak.w1), X(2 * b - 1), Y(plan.peak.w2);
    test::GuardedScratch scratch(plan.peak.bytes);
    BSR_ContextB ctx{};
    ctx.tasks = 2;
    ctx.parallelizer = &test::threads();
    ctx.scratch = scratch.data();
    ctx.scratch_bytes = plan.peak.bytes;
    // The last part runs in X as its R; the first needs twice its words.
    ASSERT_GE(2 * b - 1, plan.nodes[1]->block.words);
    // The exception is caught by hand because its fields are checked too; returning normally has
    // to be reported as a failure explicitly.
    try {
        BinarySplitting::CommonP2B3::run_parts(plan, ctx, nullptr, P.view, Q.view, X.view, Y.view);
        ADD_FAILURE() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "PSR_BlockB::run()");
        EXPECT_EQ(e.buffer_size, 2 * b - 1);
        EXPECT_EQ(e.required_size, 2 * b);
    }
    // Three tasks against a plan made for two. X2 has the full planned size, so the buffer check
    // passes and the task check is the one reached.
    ctx.tasks = 3;
    test::ViewBuffer X2(plan.peak.w2);
    try {
        BinarySplitting::CommonP2B3::run_parts(plan, ctx, nullptr, P.view, Q.view, X2.view, Y.view);
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "BSR_BlockB::run()");
        EXPECT_EQ(e.message, "Attempted to run with a larger tds than the plan supports.");
    }
}

// A Brent-McMillan node sized as the pair's plan sizes it: the running
// result at the precision of its start, the part's numbers behind the
// scratch views.
std::unique_ptr<PsrNodePlan<SeriesForm::BrentMcMillanAB>> ab_node(const test::BrentMcMillanTestSeries& series,
                                                                   uint64_t a, uint64_t b, uint64_t tds, bool last) {
    auto node = std::make_unique<PsrNodePlan<SeriesForm::BrentMcMillanAB>>();
    node->start_precision = static_cast<uint64_t>(series.precision_words(a));
    node->end_precision = static_cast<uint64_t>(series.precision_words(b));
    node->prec_start2 = node->start_precision + 2;
    node->block = std::move(*test::ab_block(series, a, b, tds, 0, node->start_precision));
    const BrentMcMillanBlockSizing& k = node->block;
    // Rounds up to a multiple of 8: 41 becomes 48, and 48 stays.
    auto r8 = [](uint64_t x) { return (x + 7) / 8 * 8; };
    // The last part runs first, with no running result to its right yet, so its buffers hold only
    // the part's own numbers.
    if (last) {
        node->f1 = k.stack_words;
        node->f2 = k.half_stack_words + k.stack_words;
        node->f3 = node->f4 = k.stack_words;
    } else {
        // A view must hold both the rounded running result and the part's stack, so w is the
        // larger. With a start precision of 39 and 44 stack words, u = 41, v = 48, w = 48 and f4 =
        // r8(48 + 44) = 96.
        const uint64_t u = node->prec_start2, v = r8(u), w = std::max(v, k.stack_words);
        node->f1 = v;
        node->scratch_words[0] = node->scratch_words[1] = node->scratch_words[2] = w;
        node->f2 = w + 2 * k.half_stack_words;
        node->f3 = w + k.stack_words2;
        node->f4 = r8(w + std::max(k.stack_words, u));
    }
    return node;
}

// The parts of the pair added from the last give S/R to the precision of
// the first part's start.
TEST_F(PartsLoop, BrentMcMillanPartsGiveTheSum) {
    test::BrentMcMillanTestSeries series(4, 1200);
    const std::vector<uint64_t> cuts = {0, 40, 300, 700, 1200};
    PsrNodeList<SeriesForm::BrentMcMillanAB> nodes;
    // The parts share one set of buffers, so each buffer takes the largest figure found among the
    // nodes.
    uint64_t f1 = 0, f2 = 0, f3 = 0, f4 = 0, bytes = 0;
    for (size_t i = 0; i + 1 < cuts.size(); i++) {
        nodes.push_back(ab_node(series, cuts[i], cuts[i + 1], 2, i + 2 == cuts.size()));
        f1 = std::max(f1, nodes.back()->f1);
        f2 = std::max(f2, nodes.back()->f2);
        f3 = std::max(f3, nodes.back()->f3);
        f4 = std::max(f4, nodes.back()->f4);
        bytes = std::max(bytes, nodes.back()->block.node->bytes);
    }
    // Scratch is given at least 4 MiB (1 << 22 bytes). The template argument is spelled out
    // because the two operands differ in type.
    bytes = std::max<uint64_t>(bytes, 1 << 22);
    test::ViewBuffer Q(f1), R(f1), S(f1), W(f2), T2(f3), T3(f4);
    test::GuardedScratch scratch(bytes);
    EventLog log;
    BSR_ContextB ctx{};
    ctx.tasks = 2;
    ctx.parallelizer = &test::threads();
    ctx.scratch = scratch.data();
    ctx.scratch_bytes = bytes;
    ctx.log = &log;
    test::RecordingNode node;
    BinarySplitting::BrentMcMillanAB::run_parts({nodes, 0, 1200}, ctx, &node, Q.view, R.view, S.view, W.view, T2.view, T3.view);
    GmpResults exact;
    test::reference_results(series, 0, 1200, exact);
    // The first node starts at term 0, so its start precision is that of the whole sum.
    const uint64_t p = nodes.front()->start_precision;
    EXPECT_TRUE(test::ratio_near(S.view, R.view, exact.S, exact.R, p - 1));
    for (const test::ViewBuffer* b : {&Q, &R, &S, &W, &T2, &T3}) EXPECT_TRUE(b->area.guards_intact());
    EXPECT_TRUE(node.stack.empty());
    const std::vector<std::string> lines = test::log_texts(log);
    // This has to stop the test on a mismatch, as the loop below assumes one line per part.
    ASSERT_EQ(lines.size(), nodes.size());
    bool truncated = false, exact_part = false;
    for (const std::string& line : lines) {
        // A search allowed to match only at position 0 is a prefix test. The prefix is 16
        // characters long, so line[16] is the letter of the part's kind.
        EXPECT_EQ(line.rfind("Series A and B: ", 0), 0u) << line;
        (line[16] == 'A' ? truncated : exact_part) = true;
    }
    EXPECT_TRUE(truncated && exact_part) << "the plan should have parts of both kinds";
}

}  // namespace
}  // namespace kvp
