// The swap-mode series runners against the in-memory ones and MPFR: every
// finishing path (a Q term or none, equal magnitudes with P + Q and P - Q,
// negative coefficients, the reciprocal) of both PSR forms with far parts
// and of the Hyperdescent form with far levels, in an I/O buffer far smaller
// than the in-memory run takes; the title, items and division on a
// capturing sink; runs stopped after any checkpoint and resumed from the
// file (after the last one only the division runs again); a stored step the
// runners do not have.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "core/exceptions.h"
#include "functions/capturing_sink.h"
#include "multiply/plan_tables.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/system/event_log.h"
#include "series/bsr/swap_series_fixture.h"
#include "series/planning/builtin_series.h"
#include "series/planning/e_series.h"
#include "series/planning/far_parts_plan.h"
#include "series/planning/psr_plan.h"
#include "series/planning/psr_swap_plan.h"
#include "series/planning/runner_cases.h"
#include "series/planning/series_runners.h"
#include "series/planning/words_agree.h"
#include "support/console_capture.h"
#include "support/mpfr_number.h"

namespace kvp {
namespace {

using test::Mpfr;
using test::RunnerCase;

constexpr SeriesForm kP2B3 = SeriesForm::CommonP2B3;
constexpr SeriesForm kBBP = SeriesForm::BinaryBBP;

// A far or in-memory number as an MPFR value.
void far_value(mpfr_ptr out, const SwapFloat<uint64_t>& x) {
    test::far_to_mpfr<uint64_t>(out, test::view_words(x), x.exp, x.sign);
}
void memory_value(mpfr_ptr out, const BigFloat64& x) {
    test::far_to_mpfr<uint64_t>(out, std::vector<uint64_t>(x.words, x.words + x.length), x.exponent, x.sign);
}

mpfr_prec_t bits_of(uint64_t words) { return static_cast<mpfr_prec_t>(64 * words + 256); }

// A plan of `count` blocks of equal cost, every one but the last a far part.
template <SeriesForm F>
void plan_far_parts(PSR_SeriesS<F>& psr, const SwapContext& context, uint64_t count) {
    const size_t blocks = test::replan_in_far_parts(psr, context, count);
    ASSERT_EQ(psr.plan.parts.size(), blocks - 1);
    ASSERT_GE(blocks, 3u);
}

// The planned object of a case in both modes.
class PlannedPair {
public:
    PlannedPair(const RunnerCase& c, const SwapContext& plan_context, const Series& series, uint64_t words)
        : memory(c, series, words, plan_context.task_count()) {
        if (c.form == kP2B3) {
            swap_p2b3 = std::make_unique<PSR_SeriesS<kP2B3>>(plan_context, series, c.power, c.coefP, c.coefQ, c.coefD,
                                                             words, false);
        } else {
            swap_bbp = std::make_unique<PSR_SeriesS<kBBP>>(plan_context, series, c.power, c.coefP, c.coefQ, c.coefD,
                                                           words);
        }
    }
    void replan(const SwapContext& context, uint64_t count) {
        if (swap_p2b3) {
            plan_far_parts(*swap_p2b3, context, count);
        } else {
            plan_far_parts(*swap_bbp, context, count);
        }
    }
    size_t parts() const { return swap_p2b3 ? swap_p2b3->plan.parts.size() : swap_bbp->plan.parts.size(); }
    // What the run needs at least: the division's and the plan's working memory.
    uint64_t swap_scratch() const {
        return swap_p2b3 ? std::max(swap_p2b3->scratch_bytes, swap_p2b3->plan.scratch_bytes)
                         : std::max(swap_bbp->scratch_bytes, swap_bbp->plan.scratch_bytes);
    }
    uint64_t memory_scratch() const { return memory.scratch_bytes(); }
    uint64_t result_words() const { return memory.result_words(); }
    SwapFloatO<uint64_t> run(const SwapContext& context, CheckpointManager& checkpoints, ConsoleStatus* sink) const {
        return swap_p2b3 ? swap_p2b3->run(context, checkpoints, sink) : swap_bbp->run(context, checkpoints, sink);
    }
    void run(const ComputeContext& context, BigFloat64& D, const AlignedBufferC& workspace) const {
        memory.run(context, nullptr, D, workspace);
    }

    test::PlannedRunner memory;
    std::unique_ptr<PSR_SeriesS<kP2B3>> swap_p2b3;
    std::unique_ptr<PSR_SeriesS<kBBP>> swap_bbp;
};

class SwapSeriesRunners : public test::SwapSeriesTest {
protected:
    static constexpr uint64_t kWords = 1500;

    // Transforms that hold every product of the far division whole: the
    // reference transform does not wrap around.
    SwapSeriesRunners() { far_.algorithm.extra_words = 4096; }

    // The in-memory value of the planned pair, into `out`.
    void memory_run(const PlannedPair& planned, mpfr_ptr out) {
        test::ViewBuffer D(planned.result_words());
        test::GuardedBlock workspace(planned.memory_scratch());
        planned.run(compute_, D.view, AlignedBufferC::over(workspace.data(), planned.memory_scratch()));
        EXPECT_TRUE(workspace.guards_intact());
        memory_value(out, D.view);
    }
    // The working memory of a swap run: the budget the plan was made for,
    // or what its parts and division need, whichever is larger.
    SwapContext run_context(uint64_t budget, uint64_t scratch) { return swap(std::max(budget, scratch)); }

    ComputeContext compute_ = test::newton_context(1);
};

// A budget an eighth of the in-memory run's scratch.
uint64_t small_budget(uint64_t memory_scratch) { return memory_scratch / 8 / 64 * 64; }

TEST_F(SwapSeriesRunners, EveryFinishingPathAgreesWithTheInMemoryRun) {
    for (const RunnerCase& c : test::runner_cases()) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Series> series = c.series(kWords);
        // Planned first with a large budget for the in-memory figures.
        const PlannedPair sizing(c, swap(1 << 20), *series, kWords);
        const SwapContext plan_context = swap(small_budget(sizing.memory_scratch()));
        PlannedPair planned(c, plan_context, *series, kWords);
        planned.replan(plan_context, 4);
        ASSERT_EQ(planned.parts(), 3u);

        Mpfr memory(bits_of(kWords)), far(bits_of(kWords)), want(bits_of(kWords));
        memory_run(planned, memory.v);
        NullManager none;
        const SwapFloatO<uint64_t> result =
            planned.run(run_context(plan_context.memory_bytes, planned.swap_scratch()), none, nullptr);
        far_value(far.v, result);
        c.want(want.v);
        EXPECT_TRUE(test::agrees_in_words(far.v, memory.v, kWords - 1));
        EXPECT_TRUE(test::agrees_in_words(far.v, want.v, kWords - 2));
        EXPECT_TRUE(guards_intact());
    }
}

// e - 2 by the Taylor series of exp(1), and 1/(e - 2) as its reciprocal,
// large enough for far levels above the in-memory part.
TEST_F(SwapSeriesRunners, HyperdescentAgreesWithTheInMemoryRun) {
    const uint64_t words = 4000;
    const Series_eTaylor series(false, words);
    for (const int64_t power : {1, -1}) {
        SCOPED_TRACE(power);
        SeriesMemoryPlan memory;
        plan_series_memory(memory, series, power, 1, 0, 1, words, 1);
        const SwapContext plan_context = swap(small_budget(memory.bytes));
        SwapSeriesMemoryPlan far;
        plan_swap_series_memory(far, plan_context, series, power, 1, 0, 1, words);
        ASSERT_GT(far.block.n, series_in_memory_part(SeriesForm::Hyperdescent, series)) << "no far level";

        test::ViewBuffer D(memory.words);
        test::GuardedBlock workspace(memory.bytes);
        memory.run(compute_, nullptr, D.view, AlignedBufferC::over(workspace.data(), memory.bytes));
        Mpfr in_memory(bits_of(words)), got(bits_of(words)), want(bits_of(words));
        memory_value(in_memory.v, D.view);

        NullManager none;
        const SwapFloatO<uint64_t> result = far.run(run_context(plan_context.memory_bytes, far.ram), none, nullptr);
        far_value(got.v, result);
        mpfr_set_ui(want.v, 1, MPFR_RNDN);
        mpfr_exp(want.v, want.v, MPFR_RNDN);
        mpfr_sub_ui(want.v, want.v, 2, MPFR_RNDN);
        if (power < 0) mpfr_ui_div(want.v, 1, want.v, MPFR_RNDN);
        EXPECT_TRUE(test::agrees_in_words(got.v, in_memory.v, words - 1));
        EXPECT_TRUE(test::agrees_in_words(got.v, want.v, words - 2));
    }
}

// The title line, "Summing: " while the parts run, each finishing item in
// its order, then the division as its own step; the log as in memory.
TEST_F(SwapSeriesRunners, TitleItemsAndDivisionOnTheSink) {
    struct Case {
        int64_t coefP, coefQ;
        std::vector<std::string> items;
    };
    const std::string pq = "w:Finalizing: P + Q: ", pp = "w:Finalizing: P * coefP: ",
                      qq = "w:Finalizing: Q * coefQ: ", qd = "w:Finalizing: Q * coefD: ";
    const Case cases[] = {{1, 77, {pp, qq, qd, pq}}, {-1, 0, {pp, qd}}, {1, -1, {pq, pp, qd}}};
    const Series_Zeta3AZ1 series(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.coefP << ", " << c.coefQ);
        const SwapContext context = swap(1 << 22);
        const PSR_SeriesS<kP2B3> psr(context, series, 1, c.coefP, c.coefQ, 64, 200, false);
        test::CapturingSink sink;
        EventLog log;
        SwapContext logged = context;
        logged.event_log = &log;
        NullManager none;
        (void)psr.run(logged, none, &sink);

        const std::string title = series_title_line("Series CommonP2B3...  ", psr.plan.end,
                                                    series.log_range_size(0, psr.plan.end).hi, 200);
        EXPECT_EQ(sink.titles, (std::vector<std::string>{title, "Large Division..."}));
        EXPECT_EQ(sink.ended, 2);
        ASSERT_GE(sink.nodes.size(), 1u);
        const test::CapturingStatusNode& node = *sink.nodes[0];
        EXPECT_TRUE(node.line.empty());
        ASSERT_FALSE(node.redraws.empty());
        // The finishing items in order, each alone on the line.
        std::vector<std::string> seen;
        for (const std::string& redraw : node.redraws) {
            const std::string r = redraw.substr(0, redraw.find('|'));
            if (r.rfind("w:Finalizing: ", 0) == 0 && (seen.empty() || seen.back() != r)) seen.push_back(r);
        }
        EXPECT_EQ(seen, c.items);
        const std::vector<std::string> lines = test::log_lines(log);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.front(), title);
        EXPECT_EQ(lines[lines.size() - 2], "Finishing Series");
        EXPECT_EQ(lines.back(), "Large Division");
    }

    // The Hyperdescent runner's summing item is in W (seen beside the far
    // merges' steps).
    const Series_eTaylor e(false, 4000);
    SwapSeriesMemoryPlan plan;
    const SwapContext context = swap(1 << 22);
    plan_swap_series_memory(plan, context, e, 1, 1, 0, 1, 4000);
    test::CapturingSink sink;
    NullManager none;
    (void)plan.run(context, none, &sink);
    ASSERT_EQ(sink.titles.size(), 2u);
    EXPECT_EQ(sink.titles[0].rfind("Series Hyperdescent...  ", 0), 0u);
    bool summing = false;
    for (const std::string& r : sink.nodes[0]->redraws) summing = summing || r.rfind("W:Summing: ", 0) == 0;
    EXPECT_TRUE(summing);

    // Without sink and log nothing is printed.
    test::ConsoleCapture console;
    (void)plan.run(context, none, nullptr);
    EXPECT_EQ(console.output(), "");
}

// Runs of one case, stopped after any commit and resumed from the file.
class SwapSeriesResume : public SwapSeriesRunners {
protected:
    // Zeta(3) with far parts.
    void SetUp() override {
        SwapSeriesRunners::SetUp();
        series_ = std::make_unique<Series_Zeta3AZ1>(kWords);
        const PSR_SeriesB<kP2B3> memory(*series_, 1, 1, 77, 64, kWords, 1, false);
        const SwapContext plan_context = swap(small_budget(memory.scratch_bytes));
        psr_ = std::make_unique<PSR_SeriesS<kP2B3>>(plan_context, *series_, 1, 1, 77, 64, kWords, false);
        plan_far_parts(*psr_, plan_context, 3);
        context_ = run_context(plan_context.memory_bytes, std::max(psr_->scratch_bytes, psr_->plan.scratch_bytes));
    }
    std::vector<std::vector<uint64_t>> run(CheckpointManager& checkpoints, ConsoleStatus* sink = nullptr) {
        const SwapFloatO<uint64_t> x = psr_->run(context_, checkpoints, sink);
        return test::far_words({&x});
    }

    std::unique_ptr<Series> series_;
    std::unique_ptr<PSR_SeriesS<kP2B3>> psr_;
    SwapContext context_;
};

TEST_F(SwapSeriesResume, StoppedAfterAnyCommitAndResumedGivesTheSameWords) {
    ASSERT_GE(psr_->plan.parts.size(), 1u);
    const auto whole_run = [&](CheckpointManager& checkpoints) { return run(checkpoints); };
    int commits = 0;
    const std::vector<std::vector<uint64_t>> whole = test::run_counting_commits(whole_run, commits);
    ASSERT_GE(commits, 2);
    {
        NullManager none;
        EXPECT_EQ(run(none), whole);
    }
    test::for_each_commit_stop(commits, whole_run, [&](int k, CheckpointManager& resumed) {
        test::CapturingSink sink;
        const test::CountLeaves leaves;
        EXPECT_EQ(run(resumed, &sink), whole);
        if (k == commits) {
            // Stopped after the runner's own checkpoint: only the division.
            EXPECT_EQ(sink.titles, (std::vector<std::string>{"Large Division..."}));
            EXPECT_TRUE(leaves.ranges.empty());
        }
    });
}

// A runner's stored step past its last refuses the resume as a checkpoint
// that does not fit.
void expect_unknown_step(const std::function<void()>& run, const std::string& function) {
    try {
        run();
        ADD_FAILURE() << "no exception";
    } catch (const CheckpointObjectException& e) {
        EXPECT_EQ(e.function, function);
        EXPECT_EQ(e.message, "Unknown checkpoint step.");
    }
}

TEST_F(SwapSeriesResume, AStoredStepTheRunnerDoesNotHaveIsRefused) {
    // The checkpoint file's own check: a step past the last is refused when
    // the frame opens, and the sound checkpoint still resumes.
    std::vector<std::vector<uint64_t>> whole;
    int commits = 0;
    {
        NullManager none;
        whole = run(none);
    }
    const auto whole_run = [&](CheckpointManager& checkpoints) { return run(checkpoints); };
    (void)test::run_counting_commits(whole_run, commits);
    test::stop_after_commit(commits, whole_run);
    const std::string kept_file = "series checkpoint.kept";
    std::filesystem::copy_file(checkpoint_file_name, kept_file, std::filesystem::copy_options::overwrite_existing);
    {
        Checkpoint stored;
        stored.load_file(checkpoint_file_name);
        std::string& text = stored.items.at(0);
        ASSERT_NE(text.find("BinarySplitting::CommonP2B3::PSR_SeriesS::run()"), std::string::npos) << text;
        const size_t at = text.find("Step:");
        ASSERT_NE(at, std::string::npos);
        text.replace(text.find_first_of("0123456789", at), 1, "2");
        test::rewrite_checkpoint(stored, test::toy_version);
        KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
        try {
            (void)run(resumed);
            ADD_FAILURE() << "a step out of range was taken as work done";
        } catch (const StringException& e) {
            EXPECT_EQ(e.message.rfind("Step Out of Range", 0), 0u) << e.message;
        }
    }
    std::filesystem::copy_file(kept_file, checkpoint_file_name, std::filesystem::copy_options::overwrite_existing);
    {
        KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
        EXPECT_EQ(run(resumed), whole);
        resumed.delete_checkpoint();
    }

    // The runners' own check, for a manager that hands the step on.
    test::StepManager stepped(2);
    expect_unknown_step([&] { (void)psr_->run(context_, stepped, nullptr); },
                        "BinarySplitting::CommonP2B3::PSR_SeriesS::run()");
    const Series_CatalanHuvent huvent(100);
    const PSR_SeriesS<kBBP> bbp(context_, huvent, 1, 1334025, 469137217, 512265600, 100);
    expect_unknown_step([&] { (void)bbp.run(context_, stepped, nullptr); },
                        "BinarySplitting::BinaryBBP::PSR_SeriesS::run()");
    const Series_eTaylor e(false, 100);
    SwapSeriesMemoryPlan hyper;
    plan_swap_series_memory(hyper, context_, e, 1, 1, 0, 1, 100);
    expect_unknown_step([&] { (void)hyper.run(context_, stepped, nullptr); },
                        "BinarySplitting::Hyperdescent::SeriesS::run()");
    EXPECT_EQ(stepped.names, (std::vector<std::string>{"BinarySplitting::CommonP2B3::PSR_SeriesS::run()",
                                                        "BinarySplitting::BinaryBBP::PSR_SeriesS::run()",
                                                        "BinarySplitting::Hyperdescent::SeriesS::run()"}));
}

}  // namespace
}  // namespace kvp
