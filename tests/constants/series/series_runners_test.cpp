// The series runners against MPFR (zeta(3) through its GMP oracle): every finishing path (a Q term or none,
// equal magnitudes, negative coefficients, the reciprocal), both PSR forms
// and the Hyperdescent form, in exactly the planned memory; the title line
// and the steps through a capturing sink and log; the checks made before
// anything is shown; nothing printed without sink and log.
#include "series/planning/series_runners.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console_capture.h"
#include "constants/constants_fixture.h"
#include "core/exceptions.h"
#include "functions/capturing_sink.h"
#include "numbers/double_double.h"
#include "platform/system/event_log.h"
#include "series/planning/builtin_series.h"
#include "series/planning/psr_plan.h"
#include "series/planning/runner_cases.h"

namespace kvp {
namespace {

using test::ConstantRun;
using test::MpfrValue;
using test::RunnerCase;
using test::runner_cases;
using test::PlannedRunner;

constexpr SeriesForm kCommon = SeriesForm::CommonP2B3;

class SeriesRunners : public ::testing::TestWithParam<uint64_t> {};
INSTANTIATE_TEST_SUITE_P(Targets, SeriesRunners, ::testing::ValuesIn(test::kConstantTargets),
                         [](const auto& info) { return std::to_string(info.param) + "words"; });

TEST_P(SeriesRunners, EveryFinishingPathGivesItsValue) {
    const uint64_t words = GetParam();
    const uint64_t tds = 2;
    const ComputeContext ctx = test::constants_context(tds);
    for (const RunnerCase& c : runner_cases()) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Series> series = c.series(words);
        // Planning sizes the products already.
        const auto planned = std::make_unique<PlannedRunner>(c, *series, words, tds);
        const auto run = std::make_unique<ConstantRun>(planned->result_words(), planned->scratch_bytes());
        planned->run(ctx, nullptr, run->D.view, run->buffer());
        EXPECT_TRUE(run->intact());
        MpfrValue want(test::oracle_bits(words));
        c.want(want);
        EXPECT_TRUE(test::agrees_to(run->D.view, want, words));
    }
}

// Below 10 words the division multiplies by the reciprocal directly, the
// numerator being the destination itself.
TEST(SeriesRunnerSteps, ShortTargets) {
    const ComputeContext ctx = test::constants_context(1);
    for (uint64_t words : {1, 2, 5, 9, 10}) {
        SCOPED_TRACE(words);
        for (const RunnerCase& c : runner_cases()) {
            if (c.form != kCommon) continue;
            SCOPED_TRACE(c.name);
            const std::unique_ptr<Series> series = c.series(words);
            const PlannedRunner planned(c, *series, words, 1);
            ConstantRun run(planned.result_words(), planned.scratch_bytes());
            planned.run(ctx, nullptr, run.D.view, run.buffer());
            EXPECT_TRUE(run.intact());
            MpfrValue want(test::oracle_bits(words));
            c.want(want);
            EXPECT_TRUE(test::agrees_to(run.D.view, want, words));
        }
    }
}

// The title with its term count and expansion factor, the summing item,
// "Finishing Series", then the division as its own step.
TEST(SeriesRunnerSteps, TitleLineSummingAndDivision) {
    const uint64_t words = 200, tds = 2;
    const ComputeContext ctx = test::constants_context(tds);
    const Series_Zeta3Wedeniwski series(words);
    const PSR_SeriesB<kCommon> psr(series, 1, 1, 12463, 10368, words, tds, false);
    ConstantRun run(psr.result_words, psr.scratch_bytes);
    test::CapturingSink sink;
    EventLog log;
    psr.run(test::with_log(ctx, &log), &sink, run.D.view, run.buffer());

    const std::string title = series_title_line("Series CommonP2B3...  ", psr.plan.end,
                                                series.log_range_size(0, psr.plan.end).hi, words);
    EXPECT_EQ(title.rfind("Series CommonP2B3...  " + std::to_string(psr.plan.end) + " terms  (Expansion Factor = ", 0),
              0u);
    EXPECT_EQ(sink.titles, (std::vector<std::string>{title, "Large Division..."}));
    EXPECT_EQ(sink.ended, 2);
    ASSERT_EQ(sink.nodes.size(), 2u);
    EXPECT_TRUE(sink.nodes[0]->line.empty());
    const std::vector<std::string> lines = test::log_lines(log);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), title);
    EXPECT_EQ(lines[lines.size() - 2], "Finishing Series");
    EXPECT_EQ(lines.back(), "Large Division");
    for (size_t i = 1; i + 2 < lines.size(); i++) EXPECT_EQ(lines[i].rfind("Series: ", 0), 0u) << lines[i];

    // Without sink and log: nothing printed, the same value.
    ConstantRun quiet(psr.result_words, psr.scratch_bytes);
    test::ConsoleCapture console;
    psr.run(ctx, nullptr, quiet.D.view, quiet.buffer());
    EXPECT_EQ(console.output(), "");
    EXPECT_EQ(std::vector<uint64_t>(quiet.D.view.words, quiet.D.view.words + quiet.D.view.length),
              std::vector<uint64_t>(run.D.view.words, run.D.view.words + run.D.view.length));
}

TEST(SeriesRunnerSteps, TitleLineFigures) {
    // A cost of exactly p words gives the factor 1.
    EXPECT_EQ(series_title_line("Series CommonP2B3...  ", 1234567, 1000.0 / kWordsPerNat, 1000),
              "Series CommonP2B3...  1,234,567 terms  (Expansion Factor = 1.000)");
    EXPECT_EQ(series_title_line("Series BinaryBBP...  ", 12, 2.5 * 64 / kWordsPerNat, 64),
              "Series BinaryBBP...  12 terms  (Expansion Factor = 2.500)");
    EXPECT_EQ(series_title_line("Series Hyperdescent...  ", 999, 0.0, 10),
              "Series Hyperdescent...  999 terms  (Expansion Factor = 0.000)");
}

TEST(SeriesRunnerSteps, SmallBuffersAreRefusedBeforeAnythingIsShown) {
    const uint64_t words = 100, tds = 1;
    const ComputeContext ctx = test::constants_context(tds);
    const Series_CatalanLupas series(words);
    const PSR_SeriesB<kCommon> psr(series, 1, 1, 19, 18, words, tds, false);
    test::CapturingSink sink;
    EventLog log;
    const ComputeContext logged = test::with_log(ctx, &log);
    {
        ConstantRun run(psr.result_words, psr.scratch_bytes - 1);
        EXPECT_EQ(test::failure([&] { psr.run(logged, &sink, run.D.view, run.buffer()); }),
                  "PSR_SeriesB::run(): " + std::to_string(psr.scratch_bytes - 1) + " " +
                      std::to_string(psr.scratch_bytes));
        EXPECT_TRUE(run.workspace.untouched());
    }
    {
        ConstantRun run(psr.result_words - 1, psr.scratch_bytes);
        EXPECT_EQ(test::failure([&] { psr.run(logged, &sink, run.D.view, run.buffer()); }),
                  "PSR_SeriesB::run(): " + std::to_string(psr.result_words - 1) + " " +
                      std::to_string(psr.result_words));
        EXPECT_TRUE(run.workspace.untouched());
    }
    EXPECT_TRUE(sink.titles.empty());
    EXPECT_TRUE(log.text().empty());
    // An exact fit runs.
    ConstantRun run(psr.result_words, psr.scratch_bytes);
    psr.run(logged, &sink, run.D.view, run.buffer());
    EXPECT_TRUE(run.intact());
    MpfrValue want(test::oracle_bits(words));
    mpfr_const_catalan(want, MPFR_RNDN);
    EXPECT_TRUE(test::agrees_to(run.D.view, want, words));
}

// A failure while summing (here more tasks than the plan has) passes on
// with the step's items gone and its time reported.
TEST(SeriesRunnerSteps, AFailureWhileSummingClosesTheStep) {
    const uint64_t words = 100;
    const Series_Zeta3AZ1 series(words);
    const PSR_SeriesB<kCommon> psr(series, 1, 1, 77, 64, words, 1, false);
    ConstantRun run(psr.result_words, psr.scratch_bytes);
    test::CapturingSink sink;
    EXPECT_EQ(test::failure([&] { psr.run(test::constants_context(4), &sink, run.D.view, run.buffer()); }),
              "BSR_BlockB::run(): Attempted to run with a larger tds than the plan supports.");
    ASSERT_EQ(sink.titles.size(), 1u);
    EXPECT_EQ(sink.ended, 1);
    EXPECT_TRUE(sink.nodes[0]->line.empty());
}

TEST(SeriesRunnerSteps, PrintersWriteOnlyToASink) {
    test::ConsoleCapture console("", false);
    print_blank_line(nullptr);
    print_heading(nullptr, ColorString{'G', "Zeta(3) - Wedeniwski (1998):"});
    EXPECT_EQ(console.output(), "");
    LinearConsoleStatus sink(79, 1.0);
    print_blank_line(&sink);
    print_heading(&sink, ColorString{'G', "Zeta(3) - Wedeniwski (1998):"});
    EXPECT_EQ(console.output(), "\nZeta(3) - Wedeniwski (1998):\n");
}

}  // namespace
}  // namespace kvp
