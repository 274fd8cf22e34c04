// Pi and 1/Pi from the Chudnovsky and Ramanujan series in memory, plain and
// reduced, against MPFR's Pi; the steps a run shows on the console and in
// the event log; a workspace one byte short refused before anything runs.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "console_capture.h"
#include "constants/constants_fixture.h"
#include "constants/pi/pi_series.h"
#include "core/exceptions.h"
#include "functions/capturing_sink.h"
#include "multiply/algorithm_table.h"
#include "platform/system/event_log.h"
#include "platform/system/status_nodes.h"
#include "series/planning/series_evaluators.h"
#include "series/planning/series_runners.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace {

using test::ConstantRun;
using test::MpfrValue;
using test::printed_lines;

// Pi or 1/Pi by one of the two series, plain or reduced.
struct Variant {
    const char* name;
    // Also decides the root step: for Pi, InvSqrt(10005) when true and InvSqrt(8) when false; for
    // 1/Pi the radicals are 10005 and 2.
    bool chudnovsky;
    bool reduced;
};
// The order matters, because some tests pick rows by index: TwentyThousandWords takes 0 and 3,
// ReciprocalRows takes 0 and 1. Moving a row changes what those tests cover.
const Variant kVariants[] = {
    {"chudnovsky", true, false},
    {"ramanujan", false, false},
    {"chudnovsky-reduced", true, true},
    {"ramanujan-reduced", false, true},
};

// tds is the number of tasks the object plans for; callers run it in a context made with the same
// figure.
std::unique_ptr<Pi_Series_BigFloatR> make_pi(const Variant& v, bool reciprocal, uint64_t words, uint64_t tds) {
    if (v.chudnovsky) return std::make_unique<FusedPiChudnovskyB>(reciprocal, words, tds, v.reduced);
    return std::make_unique<FusedPiRamanujanB>(reciprocal, words, tds, v.reduced);
}

// The object's run in a destination and workspace of exactly its figures
// (the workspace `short_by` bytes less).
struct PiRun : ConstantRun {
    // The subtraction is unsigned, so short_by must not exceed scratch_bytes. The object's own
    // figures stay as they are, and so a run can notice the shortage.
    explicit PiRun(const Pi_Series_BigFloatR& pi, uint64_t short_by = 0)
        : ConstantRun(pi.result_words, pi.scratch_bytes - short_by) {}
};

// The parameter is the target length in words.
class PiSeries : public ::testing::TestWithParam<uint64_t> {};
// The suffix names each case by its length, 50 giving "50words"; GoogleTest accepts only letters,
// digits and underscores here, hence no space.
INSTANTIATE_TEST_SUITE_P(Targets, PiSeries, ::testing::ValuesIn(test::kConstantTargets),
                         [](const auto& info) { return std::to_string(info.param) + "words"; });

TEST_P(PiSeries, EqualsMpfrPi) {
    const uint64_t words = GetParam();
    MpfrValue pi(test::oracle_bits(words));
    // Computed once per length and only read afterwards, so the eight runs below (two task counts,
    // four variants) share one reference.
    mpfr_const_pi(pi, MPFR_RNDN);
    for (const uint64_t tds : {uint64_t(1), uint64_t(4)}) {
        const ComputeContext context = test::constants_context(tds);
        for (const Variant& v : kVariants) {
            SCOPED_TRACE(::testing::Message() << v.name << ", " << tds << " tasks");
            const std::unique_ptr<Pi_Series_BigFloatR> object = make_pi(v, false, words, tds);
            // Sized from this object's figures, which differ between objects, so each variant gets
            // buffers of its own.
            PiRun run(*object);
            object->run(context, nullptr, run.D.view, run.buffer());
            EXPECT_TRUE(run.intact());
            EXPECT_TRUE(test::agrees_to(run.D.view, pi, words));
        }
    }
}

// Past the FFT's range: the largest products run on the Vector Transform.
// (bench_series_vs_mpfr and bench_pi_vs_gmp_vs_mpfr run larger sizes.)
TEST(PiSeriesSizes, TwentyThousandWords) {
    const uint64_t words = 20000;
    MpfrValue pi(test::oracle_bits(words));
    mpfr_const_pi(pi, MPFR_RNDN);
    const ComputeContext context = test::constants_context(8);
    // Compares addresses: the table must hand out the Vector Transform's own algorithm object for
    // 2 * 20000 = 40000 words. If the table's thresholds move, the test stops here instead of
    // passing without having exercised that transform.
    ASSERT_EQ(&mul_table_basic64().get_basic64(2 * words), &module_algorithm<uint64_t>(vst_module));
    // Plain Chudnovsky and reduced Ramanujan: two runs cover both series and both forms at this
    // size.
    for (const Variant& v : {kVariants[0], kVariants[3]}) {
        SCOPED_TRACE(v.name);
        const std::unique_ptr<Pi_Series_BigFloatR> object = make_pi(v, false, words, 8);
        PiRun run(*object);
        object->run(context, nullptr, run.D.view, run.buffer());
        EXPECT_TRUE(run.intact());
        EXPECT_TRUE(test::agrees_to(run.D.view, pi, words));
    }
}

// 1/Pi: the series summed without inversion and times 10005^(-1/2) or, by
// Ramanujan with 4, 4412 and 9801, 2^(-1/2).
TEST_P(PiSeries, ReciprocalRows) {
    const uint64_t words = GetParam();
    MpfrValue want(test::oracle_bits(words));
    mpfr_const_pi(want, MPFR_RNDN);
    // Turns Pi into 1/Pi in place, at the oracle's precision.
    mpfr_ui_div(want, 1, want, MPFR_RNDN);
    const ComputeContext context = test::constants_context(2);
    for (const Variant& v : {kVariants[0], kVariants[1]}) {
        SCOPED_TRACE(v.name);
        const std::unique_ptr<Pi_Series_BigFloatR> object = make_pi(v, true, words, 2);
        // Both figures are fixed when the object is built, so they are checked before the run.
        EXPECT_FALSE(object->psr.negative_power);
        EXPECT_EQ(object->radical, v.chudnovsky ? 10005u : 2u);
        PiRun run(*object);
        object->run(context, nullptr, run.D.view, run.buffer());
        EXPECT_TRUE(run.intact());
        EXPECT_TRUE(test::agrees_to(run.D.view, want, words));
    }
}

// n with "," between groups of three digits.
std::string with_commas(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); i++) {
        // A comma goes before digit i when the digits left are a multiple of three: 1234567 has 6
        // left at i = 1 and 3 left at i = 4, giving 1,234,567. The test i > 0 keeps 123 from
        // becoming ",123".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

TEST(PiSeriesSteps, TitleLineRootAndLargeMultiplyOnTheConsoleAndInTheLog) {
    const uint64_t words = 1000;
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const ComputeContext base = test::constants_context(2);
        const std::unique_ptr<Pi_Series_BigFloatR> object = make_pi(v, false, words, 2);
        PiRun run(*object);
        EventLog log;
        test::ConsoleCapture console("", false);
        {
            // The inner block ends the sink before the output is read, so anything it writes on
            // closing is in the captured text.
            LinearConsoleStatus sink(79, 1.0);
            object->run(test::with_log(base, &log), &sink, run.D.view, run.buffer());
        }
        const std::vector<std::string> lines = printed_lines(console.output());
        // regex_match needs the whole line to fit, so extra text on the title line would leave
        // "series" out of titles. Group 1 is the term count with its commas.
        const std::regex title_form(
            R"(Series CommonP2B3\.\.\.  ([0-9,]+) terms  \(Expansion Factor = [0-9]+\.[0-9]{3}\))");
        std::vector<std::string> titles;
        std::smatch m;
        for (const std::string& line : lines) {
            if (std::regex_match(line, m, title_form)) {
                // The terms the plan sums, and the factor of the series' cost.
                const uint64_t terms = object->psr.plan.end;
                // Checked by with_commas, apart from series_title_line, so the digit grouping does
                // not rest on the code that prints it.
                EXPECT_EQ(m[1].str(), with_commas(terms));
                // Rebuilds the line from the object's own plan; hi is the leading double of the
                // series' cost.
                EXPECT_EQ(line, series_title_line("Series CommonP2B3...  ", terms,
                                                  object->psr.plan.series->log_range_size(0, terms).hi, words));
                titles.push_back("series");
            } else if (line == "Large Division..." || line == "Large Multiply..." ||
                       line == (v.chudnovsky ? "InvSqrt(10005)..." : "InvSqrt(8)...")) {
                titles.push_back(line);
            }
        }
        // Comparing whole lists checks the order and also that each step is shown exactly once.
        // The division belongs to Pi, where the series is inverted.
        const std::vector<std::string> in_order = {"series", "Large Division...",
                                                   v.chudnovsky ? "InvSqrt(10005)..." : "InvSqrt(8)...",
                                                   "Large Multiply..."};
        EXPECT_EQ(titles, in_order) << console.output();
        // The last step ends with its time.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("Time:", 0), 0u) << lines.back();

        const std::vector<std::string> logged = test::log_lines(log);
        ASSERT_FALSE(logged.empty());
        // The log has the step's title without the dots shown on the console.
        EXPECT_EQ(logged.back(), "Large Multiply");
        EXPECT_TRUE(run.intact());
    }
}

TEST(PiSeriesSteps, WorkspaceOneByteShortIsRefusedBeforeAnything) {
    const ComputeContext base = test::constants_context(1);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const std::unique_ptr<Pi_Series_BigFloatR> object = make_pi(v, false, 1000, 1);
        // Only the workspace is short; the destination has its full size, so the exception can
        // come only from the scratch check.
        PiRun run(*object, 1);
        EventLog log;
        test::ConsoleCapture console("", false);
        LinearConsoleStatus sink(79, 1.0);
        try {
            object->run(test::with_log(base, &log), &sink, run.D.view, run.buffer());
            // Not fatal, so the checks below and the remaining variants still run.
            ADD_FAILURE() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, "Pi_Series_BigFloatR::run()");
            EXPECT_EQ(e.buffer_size, object->scratch_bytes - 1);
            EXPECT_EQ(e.required_size, object->scratch_bytes);
        }
        // From here on, the refusal must have left no trace: no title, no log line, no byte of
        // workspace written and the destination's length still 0.
        EXPECT_EQ(console.output(), "");
        EXPECT_EQ(log.text(), "");
        EXPECT_TRUE(run.workspace.untouched());
        EXPECT_EQ(run.D.view.length, 0u);
        EXPECT_TRUE(run.intact());
    }
}

}  // namespace
}  // namespace kvp
