// The parts driver of swap plans built by hand (far parts over an in-memory
// tail) against GMP: every form's running result to the precision at the
// series' start; the buffer checks; a plan of the tail alone; event-log and
// progress lines; runs stopped after every commit and resumed from the file;
// a stored step the driver or a part does not have.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/text_format.h"
#include "platform/system/event_log.h"
#include "series/bsr/swap_blocks.h"
#include "series/bsr/swap_series_fixture.h"
#include "series/log_texts.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::GmpResults;

constexpr SeriesForm kDrvBbp = SeriesForm::BinaryBBP;
constexpr SeriesForm kDrvCommon = SeriesForm::CommonP2B3;
constexpr SeriesForm kDrvPair = SeriesForm::BrentMcMillanAB;

// A swap plan of the series: far parts between the first cuts up to
// `far_end`, in-memory nodes between the rest; the parts' least memory 0
// (the tests choose the working memory), the plan's scratch figure 0.
template <SeriesForm F>
PSR_SeriesPartsS<F> hand_swap_plan(const SwapContext& c, const Series& series, const std::vector<uint64_t>& cuts,
                              size_t far_parts) {
    PSR_SeriesPartsS<F> plan;
    plan.series = &series;
    plan.start = cuts.front();
    plan.end = cuts.back();
    for (size_t i = 0; i < far_parts; i++) {
        plan.parts.push_back(std::make_unique<PsrSwapNodePlan<F>>(c, series, cuts[i], cuts[i + 1], 1, 1));
        plan.parts.back()->block.ram = 0;
    }
    PsrNodeList<F> nodes;
    for (size_t i = far_parts; i + 1 < cuts.size(); i++) {
        nodes.push_back(std::make_unique<PsrNodePlan<F>>(series, i + 2 == cuts.size(), cuts[i], cuts[i + 1],
                                                         c.task_count(), 1, 0));
    }
    plan.tail = std::make_unique<PsrPlanB<F>>(series, std::move(nodes), far_parts);
    return plan;
}

std::string driver_percent_text(uint64_t done, uint64_t total) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f%%", 100.0 * double(done) / double(total));
    return text;
}

// The running result of a driver run.
template <SeriesForm F>
struct DriverRunning {
    std::array<SwapFloat64O, BinarySplitting::swap_running_count<F>> x;
    std::vector<const SwapFloat<uint64_t>*> views() const {
        std::vector<const SwapFloat<uint64_t>*> v;
        for (const SwapFloat64O& y : x) v.push_back(&y);
        return v;
    }
};

class SwapPartsLoop : public test::SwapSeriesTest {
public:
    // Hand plans cut no part where its merge's precision binds: the running
    // results stay exact, below the figure their parts give them, and are
    // kept without it; their resumes go on all the same.
    void SetUp() override {
        test::SwapSeriesTest::SetUp();
        checkpoint_write_hooks().figure_missed = [this](const std::string&, const std::string&) { missed++; };
    }
    uint64_t missed = 0;

    // The driver over `plan` in `memory` bytes, logging to `log`.
    template <SeriesForm F>
    DriverRunning<F> run(const PSR_SeriesPartsS<F>& plan, uint64_t memory, CheckpointManager& checkpoints,
                   EventLog* log = nullptr, StatusNode* progress = nullptr) {
        SwapContext c = swap(memory);
        c.event_log = log;
        const BSR_ContextS context = swap_series_context(c, checkpoints);
        DriverRunning<F> r;
        if constexpr (F == kDrvPair) {
            BinarySplitting::swap_run_parts(plan, context, progress, r.x[0], r.x[1], r.x[2]);
        } else {
            BinarySplitting::swap_run_parts<F>(plan, context, progress, r.x[0], r.x[1]);
        }
        return r;
    }
};

// The working memory of a plan: its tail's, or a 400-term leaf's when more.
template <SeriesForm F>
uint64_t swap_plan_memory(const PSR_SeriesPartsS<F>& plan, const Series& series, uint64_t p) {
    return std::max(psr_cost<F>(plan.tail->peak), test::leaf_bytes<F>(series, 0, 400, p, 1, 0));
}

// Three far parts over a two-node tail: the running result to the
// precision at the start, with one log line per part, far parts numbered
// below the tail's.
template <SeriesForm F, class TestSeries>
void expect_swap_driver(SwapPartsLoop& t, TestSeries& series, double falloff_nats, int num, int den) {
    const std::vector<uint64_t> cuts = {0, 1200, 2000, 2500, 2800, 3000};
    GmpResults exact;
    test::reference_results(series, 0, 3000, exact);
    const uint64_t p = test::largest_words(exact, BsrShape<F>::results) / 3;
    if constexpr (F != kDrvPair) {
        series.target_nats = static_cast<double>(p) / kWordsPerNat;
        series.falloff_nats = falloff_nats;
    }
    const SwapContext c = t.swap(64);
    const PSR_SeriesPartsS<F> plan = hand_swap_plan<F>(c, series, cuts, 3);
    const uint64_t memory = swap_plan_memory<F>(plan, series, p);
    EventLog log;
    NullManager none;
    test::RecordingNode node;
    const DriverRunning<F> r = t.template run<F>(plan, memory, none, &log, &node);
    if constexpr (F == kDrvPair) {
        EXPECT_TRUE(test::far_ratio_near(r.x[2], r.x[1], exact[num], exact[den], p - 2));
    } else {
        EXPECT_TRUE(test::far_ratio_near(r.x[0], r.x[1], exact[num], exact[den], p - 2));
    }
    EXPECT_TRUE(t.guards_intact());
    EXPECT_TRUE(node.stack.empty());

    const std::string far_text = F == kDrvPair ? "Series A and B: S" : "Series: S";
    const std::vector<std::string> lines = test::log_texts(log);
    ASSERT_EQ(lines.size(), 5u);
    for (int i = 0; i < 2; i++) {
        EXPECT_NE(lines[i].find(" ( " + std::to_string(4 - i) + " ) "), std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].find(far_text), std::string::npos) << lines[i];
    }
    for (int i = 2; i >= 0; i--) {
        EXPECT_EQ(lines[4 - i], far_text + " ( " + std::to_string(i) + " ) " + driver_percent_text(3000 - cuts[i + 1], 3000));
    }
    // Each far part's line stays up while it runs: percentage, its number,
    // its kind.
    for (int i = 2; i >= 0; i--) {
        const std::string head = "G:" + format_progress_percent('G', 3000 - cuts[i + 1], 3000).text +
                                 "|P:  |P:( " + std::to_string(i) + " )|R: S |";
        bool seen = false;
        for (const std::string& l : node.lines) seen = seen || l.rfind(head, 0) == 0;
        EXPECT_TRUE(seen) << head;
    }
}

TEST_F(SwapPartsLoop, BinaryBbpPartsGiveTheSum) {
    test::BinaryBbpTestSeries series(3000);
    expect_swap_driver<kDrvBbp>(*this, series, 0.0, 0, 1);
}

TEST_F(SwapPartsLoop, CommonP2B3PartsGiveTheSum) {
    test::CommonP2B3TestSeries series(true, 3000);
    expect_swap_driver<kDrvCommon>(*this, series, std::log(3.0), 0, 1);
}

TEST_F(SwapPartsLoop, BrentMcMillanPartsGiveTheSum) {
    test::BrentMcMillanTestSeries series(3, 3000);
    expect_swap_driver<kDrvPair>(*this, series, 0.0, 3, 2);
}

// The exact tail's workspace passes; a byte less, or less than the plan's
// scratch figure, is refused before anything runs.
template <SeriesForm F>
void expect_driver_buffer_checks(SwapPartsLoop& t, const Series& series, const char* name) {
    const SwapContext c = t.swap(64);
    PSR_SeriesPartsS<F> plan = hand_swap_plan<F>(c, series, {0, 2000, 2600, 3000}, 1);
    const uint64_t tail = psr_cost<F>(plan.tail->peak);
    // The far part's leaves need less than the tail.
    ASSERT_GE(tail, test::leaf_bytes<F>(series, 0, 150, 0, 1, 0));
    {
        NullManager none;
        const DriverRunning<F> r = t.template run<F>(plan, tail, none);
        EXPECT_NE(r.x[0].L, 0u);
    }
    NullManager none;
    EventLog log;
    try {
        (void)t.template run<F>(plan, tail - 1, none, &log);
        ADD_FAILURE() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, name);
        EXPECT_EQ(e.buffer_size, tail - 1);
        EXPECT_EQ(e.required_size, tail);
    }
    EXPECT_TRUE(log.text().empty());
    plan.scratch_bytes = tail + 64;
    try {
        (void)t.template run<F>(plan, tail, none, &log);
        ADD_FAILURE() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, name);
        EXPECT_EQ(e.buffer_size, tail);
        EXPECT_EQ(e.required_size, tail + 64);
    }
    EXPECT_TRUE(log.text().empty());
}

TEST_F(SwapPartsLoop, TheBufferChecks) {
    {
        const test::BinaryBbpTestSeries series(3000);
        expect_driver_buffer_checks<kDrvBbp>(*this, series, "BinaryBBP::PSR_SeriesPartsS::run()");
    }
    {
        test::CommonP2B3TestSeries series(false, 3000);
        expect_driver_buffer_checks<kDrvCommon>(*this, series, "CommonP2B3::PSR_SeriesPartsS::run()");
    }
    {
        const test::BrentMcMillanTestSeries series(3, 3000);
        expect_driver_buffer_checks<kDrvPair>(*this, series, "BrentMcMillanAB::PSR_SeriesPartsS::run()");
    }
}

// A plan of the tail alone: the tail's result in far memory, no checkpoint.
TEST_F(SwapPartsLoop, APlanWithoutFarPartsRunsTheTailOnly) {
    test::CommonP2B3TestSeries series(false, 3000);
    // Every node exact.
    series.target_nats = 5000 / kWordsPerNat;
    const SwapContext c = swap(64);
    const PSR_SeriesPartsS<kDrvCommon> plan = hand_swap_plan<kDrvCommon>(c, series, {0, 1000, 3000}, 0);
    GmpResults exact;
    test::reference_results(series, 0, 3000, exact);
    test::CountCommits commits;
    KeyValueManager manager(test::toy_version, "");
    EventLog log;
    const DriverRunning<kDrvCommon> r = run<kDrvCommon>(plan, psr_cost<kDrvCommon>(plan.tail->peak), manager, &log);
    EXPECT_TRUE(test::far_equals(r.x[0], exact.P));
    EXPECT_TRUE(test::far_equals(r.x[1], exact.Q));
    EXPECT_EQ(commits.count, 0);
    EXPECT_FALSE(std::filesystem::exists(checkpoint_file_name));
    const std::vector<std::string> lines = test::log_texts(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Series: E ( 1 ) ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Series: E ( 0 ) ", 0), 0u) << lines[1];
}

// Stopped after any commit and resumed from the file: the same words; the
// tail never runs again, and the parts from the interrupted one down run.
template <SeriesForm F, class TestSeries>
void expect_swap_driver_resumes(SwapPartsLoop& t, TestSeries& series) {
    const std::vector<uint64_t> cuts = {0, 1200, 2000, 2500, 2800, 3000};
    const SwapContext c = t.swap(64);
    const PSR_SeriesPartsS<F> plan = hand_swap_plan<F>(c, series, cuts, 3);
    const uint64_t memory = swap_plan_memory<F>(plan, series, 0);
    const auto run = [&](CheckpointManager& checkpoints, EventLog* log = nullptr) {
        return test::far_words(t.template run<F>(plan, memory, checkpoints, log).views());
    };
    int commits = 0;
    const std::vector<std::vector<uint64_t>> whole = test::run_counting_commits(run, commits);
    ASSERT_GE(commits, 6);
    test::for_each_commit_stop(commits, run, [&](int k, CheckpointManager& resumed) {
        const test::CountCommits rest;
        EventLog log;
        EXPECT_EQ(run(resumed, &log), whole);
        EXPECT_EQ(rest.count, commits - k);
        // Only far parts, counting down to 0.
        const std::vector<std::string> lines = test::log_texts(log);
        ASSERT_FALSE(lines.empty());
        for (size_t i = 0; i < lines.size(); i++) {
            EXPECT_NE(lines[i].find(": S ( " + std::to_string(lines.size() - 1 - i) + " ) "), std::string::npos)
                << lines[i];
        }
    });
}

TEST_F(SwapPartsLoop, EveryFormResumesAfterAnyCommit) {
    {
        SCOPED_TRACE("BinaryBBP");
        test::BinaryBbpTestSeries series(3000);
        expect_swap_driver_resumes<kDrvBbp>(*this, series);
    }
    {
        SCOPED_TRACE("CommonP2B3");
        test::CommonP2B3TestSeries series(true, 3000);
        series.target_nats = 200 / kWordsPerNat;
        series.falloff_nats = std::log(3.0);
        expect_swap_driver_resumes<kDrvCommon>(*this, series);
    }
    {
        SCOPED_TRACE("BrentMcMillanAB");
        test::BrentMcMillanTestSeries series(3, 3000);
        expect_swap_driver_resumes<kDrvPair>(*this, series);
    }
    // Objects kept without their figures were among those resumed.
    EXPECT_GT(missed, 0u);
}

// A resumed part index the plan does not have is refused.
TEST_F(SwapPartsLoop, APartIndexThePlanDoesNotHaveIsRefused) {
    test::CommonP2B3TestSeries series(false, 3000);
    const SwapContext c = swap(64);
    const PSR_SeriesPartsS<kDrvCommon> plan = hand_swap_plan<kDrvCommon>(c, series, {0, 1200, 2000, 2500, 3000}, 2);
    const uint64_t memory = swap_plan_memory<kDrvCommon>(plan, series, 0);
    test::stop_after_commit(1, [&](CheckpointManager& manager) { return run<kDrvCommon>(plan, memory, manager); });
    Checkpoint stored;
    stored.load_file(checkpoint_file_name);
    std::string& text = stored.items.at(0);
    const size_t at = text.find("PSR:");
    ASSERT_NE(at, std::string::npos);
    text.replace(text.find_first_of("0123456789", at), 1, "7");
    test::rewrite_checkpoint(stored, test::toy_version);
    test::ConsoleCapture quiet;
    KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
    try {
        (void)run<kDrvCommon>(plan, memory, resumed);
        ADD_FAILURE() << "no exception";
    } catch (const CheckpointObjectException& e) {
        EXPECT_EQ(e.function, "BinarySplitting::CommonP2B3::PSR_SeriesPartsS::run()");
        EXPECT_EQ(e.message.rfind("Unknown part index in checkpoint.\n\nIts part 7 is none of the 2 parts of the plan",
                                  0),
                  0u)
            << e.message;
    }
}

// Steps past the driver's or a part's last are refused, never taken for a
// finished sum.
template <SeriesForm F>
void expect_driver_unknown_steps(SwapPartsLoop& t, const Series& series, const char* driver, const char* part) {
    const SwapContext c = t.swap(64);
    const PSR_SeriesPartsS<F> plan = hand_swap_plan<F>(c, series, {0, 2000, 2600, 3000}, 1);
    const uint64_t memory = swap_plan_memory<F>(plan, series, 0);
    struct Case {
        const char* frame;
        uint64_t step;
    };
    for (const Case& k : {Case{driver, 2}, Case{driver, 9}, Case{part, 2}}) {
        SCOPED_TRACE(std::string(k.frame) + " " + std::to_string(k.step));
        test::StepManager steps({{k.frame, k.step}});
        try {
            (void)t.template run<F>(plan, memory, steps);
            ADD_FAILURE() << "no exception";
        } catch (const CheckpointObjectException& e) {
            EXPECT_EQ(e.function, k.frame);
            EXPECT_EQ(e.message, "Unknown checkpoint step.");
        }
    }
}

TEST_F(SwapPartsLoop, AStoredStepTheDriverOrAPartDoesNotHaveIsRefused) {
    {
        const test::BinaryBbpTestSeries series(3000);
        expect_driver_unknown_steps<kDrvBbp>(*this, series, "BinarySplitting::BinaryBBP::PSR_SeriesPartsS::run()",
                                      "BinarySplitting::BinaryBBP::PSR_BlockS::run()");
    }
    {
        const test::CommonP2B3TestSeries series(false, 3000);
        expect_driver_unknown_steps<kDrvCommon>(*this, series, "BinarySplitting::CommonP2B3::PSR_SeriesPartsS::run()",
                                         "BinarySplitting::CommonP2B3::PSR_BlockS::run()");
    }
    {
        const test::BrentMcMillanTestSeries series(3, 3000);
        expect_driver_unknown_steps<kDrvPair>(*this, series, "BinarySplitting::BrentMcMillanAB::PSR_SeriesPartsS::run()",
                                       "BinarySplitting::BrentMcMillanAB::PSR_BlockS::run()");
    }
}

// A part resumed in its step 1 merges without summing its range again.
TEST_F(SwapPartsLoop, APartResumedAfterItsCommitOnlyMerges) {
    test::CommonP2B3TestSeries series(false, 3000);
    const SwapContext c = swap(64);
    const PSR_SeriesPartsS<kDrvCommon> plan = hand_swap_plan<kDrvCommon>(c, series, {0, 2000, 2600, 3000}, 1);
    const uint64_t memory = swap_plan_memory<kDrvCommon>(plan, series, 0);
    std::vector<std::vector<uint64_t>> whole;
    int commits = 0;
    {
        test::CountCommits count;
        test::CountLeaves leaves;
        KeyValueManager manager(test::toy_version, "");
        whole = test::far_words(run<kDrvCommon>(plan, memory, manager).views());
        commits = count.count;
        ASSERT_FALSE(leaves.ranges.empty());
        manager.delete_checkpoint();
    }
    // The last commit is the part's own, after its range.
    test::stop_after_commit(commits, [&](CheckpointManager& manager) { return run<kDrvCommon>(plan, memory, manager); });
    Checkpoint stored;
    stored.load_file(checkpoint_file_name);
    ASSERT_NE(stored.items.at(1).find("BinarySplitting::CommonP2B3::PSR_BlockS::run()"), std::string::npos);
    test::CountLeaves leaves;
    KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
    EXPECT_EQ(test::far_words(run<kDrvCommon>(plan, memory, resumed).views()), whole);
    EXPECT_TRUE(leaves.ranges.empty());
    resumed.delete_checkpoint();
}

}  // namespace
}  // namespace kvp
