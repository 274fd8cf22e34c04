// The Euler-Mascheroni constant by both Brent-McMillan forms in memory
// against MPFR's, in a destination and workspace of exactly their figures;
// the refusal of a small k, and of a large one whose plan would pass its
// block count, with the largest parameter that meets the target; the
// precision of the correction; a workspace one byte short refused before
// anything runs.
#include "constants/gamma/brent_mcmillan.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <memory>
#include <string>

#include "console_capture.h"
#include "constants/constants_fixture.h"
#include "core/exceptions.h"
#include "functions/capturing_sink.h"
#include "platform/system/event_log.h"
#include "series/planning/series_estimator.h"
#include "series/planning/series_runners.h"

namespace kvp {
namespace {

using test::ConstantRun;
using test::MpfrValue;

template <class Form>
void expect_gamma(uint64_t words, uint32_t k, uint64_t tds, mpfr_srcptr want) {
    const ComputeContext context = test::constants_context(tds);
    const Form form(k, words, tds);
    ConstantRun run(form.result_words, form.scratch_bytes);
    form.run(context, nullptr, run.D.view, run.buffer());
    EXPECT_TRUE(run.intact());
    EXPECT_TRUE(test::agrees_to(run.D.view, want, words));
}

class BrentMcMillan : public ::testing::TestWithParam<uint64_t> {};
INSTANTIATE_TEST_SUITE_P(Targets, BrentMcMillan, ::testing::Values(uint64_t(100), uint64_t(5000)),
                         [](const auto& info) { return std::to_string(info.param) + "words"; });

// The refined form takes one less than the exponent the original takes.
TEST_P(BrentMcMillan, BothFormsEqualMpfrEuler) {
    const uint64_t words = GetParam();
    MpfrValue gamma(test::oracle_bits(words));
    mpfr_const_euler(gamma, MPFR_RNDN);
    const uint32_t k = brent_mcmillan_exponent(words);
    for (const uint64_t tds : {uint64_t(1), uint64_t(4)}) {
        SCOPED_TRACE(::testing::Message() << tds << " tasks, k = " << k);
        expect_gamma<BrentMcMillan_BigFloatR>(words, k, tds, gamma);
        expect_gamma<BrentMcMillan_Refined_BigFloatR>(words, k - 1, tds, gamma);
    }
}

// Exponents above the chosen one sum more terms and agree as well.
TEST(BrentMcMillanParameter, LargerExponentsAgree) {
    MpfrValue gamma(test::oracle_bits(300));
    mpfr_const_euler(gamma, MPFR_RNDN);
    const uint32_t k = brent_mcmillan_exponent(300);
    for (uint32_t extra : {1u, 3u}) {
        SCOPED_TRACE(extra);
        expect_gamma<BrentMcMillan_BigFloatR>(300, k + extra, 2, gamma);
        expect_gamma<BrentMcMillan_Refined_BigFloatR>(300, k + extra - 1, 2, gamma);
    }
}

TEST(BrentMcMillanParameter, CorrectionPrecision) {
    // 1000 words: k = 14 and 13; x = 2^15 / (64 ln 2) = 738.66.
    EXPECT_EQ(brent_mcmillan_exponent(1000), 14u);
    EXPECT_NEAR(brent_exact_words(13).hi, 738.66, 0.01);
    EXPECT_EQ(brent_series_c_words(13, 1000), 262u);
    EXPECT_EQ(brent_mcmillan_exponent(1000000), 24u);
    // One word: k = 5, the refined 4, and target - x is negative.
    EXPECT_EQ(brent_mcmillan_exponent(1), 5u);
    EXPECT_EQ(brent_series_c_words(4, 1), 0u);
    EXPECT_EQ(brent_mcmillan_exponent(0), 4u);
}

// The refusal of a k too small for p words; empty when k meets them.
std::string refusal_of(uint32_t k, uint64_t p) {
    try {
        euler_gamma_parameter_check(k, p);
    } catch (const InvalidParametersException& e) {
        return e.message;
    }
    return "";
}

// A k too small for the target would give wrong digits past its limit: it
// is refused with both digit counts and the smallest k that meets the
// target, and prints nothing; a large enough one passes.
TEST(BrentMcMillanParameter, SmallParameterIsRefusedNamingTheSmallestThatMeetsTheTarget) {
    test::ConsoleCapture capture({}, true);
    // Target 1000 words = 44361.4 nats, 19265 digits; limit 4096 nats, 1778
    // digits; 4 2^14 = 65536 nats is the first limit to reach the target.
    EXPECT_EQ(refusal_of(10, 1000),
              "The current parameter is too small to meet the target precision.\n"
              "Target: 19,265\nLimit:  1,778\n"
              "The smallest parameter that meets the target is 14.");
    EXPECT_EQ(refusal_of(13, 1000).substr(0, 65),
              "The current parameter is too small to meet the target precision.\n");
    EXPECT_EQ(refusal_of(14, 1000), "");
    EXPECT_EQ(capture.output(), "");

    const ComputeContext context = test::constants_context(2);
    const BrentMcMillan_BigFloatR form(6, 40, 2);
    ConstantRun run(form.result_words, form.scratch_bytes);
    EXPECT_THROW(form.run(context, nullptr, run.D.view, run.buffer()), InvalidParametersException);
    EXPECT_EQ(capture.output(), "");
    EXPECT_TRUE(run.intact());
}

// The smallest parameter is the first whose limit 4 2^k nats is not below
// the target, to the exact edge: 2^k words are 2^k 64 ln 2 nats, so 4 2^k
// nats meet just under 2^(k+2) / 44.36 words.
TEST(BrentMcMillanParameter, TheSmallestParameterMeetsTheTargetAndOneLessDoesNot) {
    for (const uint64_t p : {uint64_t(1), uint64_t(2), uint64_t(54), uint64_t(92), uint64_t(93), uint64_t(1000),
                             uint64_t(1) << 20, uint64_t(123456789), uint64_t(1) << 40}) {
        SCOPED_TRACE(p);
        const uint32_t k = brent_smallest_parameter(p);
        EXPECT_EQ(refusal_of(k, p), "");
        if (k > 1) {
            EXPECT_NE(refusal_of(k - 1, p), "");
        }
    }
    // 92 words are 4081.2 nats, under 4 2^10; 93 are 4125.6, past it.
    EXPECT_EQ(brent_smallest_parameter(92), 10u);
    EXPECT_EQ(brent_smallest_parameter(93), 11u);
}

// The refusal of a form's plan of k at `words` for tds tasks: the limit under
// the plan's name; empty when planned.
template <class Form>
std::string large_refusal_of(uint32_t k, uint64_t words, uint64_t tds) {
    try {
        const Form form(k, words, tds);
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.function, brent_plan_limit_function);
        EXPECT_EQ(e.limit, 10000u);
        return e.message;
    }
    return "";
}

constexpr const char* kLongPlan = "The current parameter is too large for the target precision.\n"
                                  "Its series plan would need more than 10,000 blocks.";

// A k far above the target makes ever more, ever smaller blocks. Where the
// sizes alone show the plan passing its block count (k = 30 or 40 at 54
// words: over ten million blocks) it is refused without cutting any; near the
// edge (k = 20: 17,717 blocks) the cut stops at its count; neither prints
// the plan's warning. k = 19 (8,425 blocks) is planned.
TEST(BrentMcMillanParameter, LargeParameterWhosePlanPassesItsBlockCountIsRefused) {
    test::ConsoleCapture capture({}, false);
    for (const uint64_t tds : {uint64_t(1), uint64_t(8)}) {
        EXPECT_EQ(large_refusal_of<BrentMcMillan_BigFloatR>(30, 54, tds), kLongPlan);
        EXPECT_EQ(large_refusal_of<BrentMcMillan_Refined_BigFloatR>(40, 54, tds), kLongPlan);
    }
    EXPECT_EQ(large_refusal_of<BrentMcMillan_BigFloatR>(20, 54, 1), kLongPlan);
    EXPECT_EQ(capture.take(), "");
    const BrentMcMillan_BigFloatR planned(19, 54, 1);
    EXPECT_EQ(planned.plan_ab.nodes.size(), 8425u);
    EXPECT_EQ(capture.take(), "");
}

// The largest parameter named for a k refused so: its plan is made and the
// next one's is refused, the search's test agreeing with the plan; the
// refined form, planning with one less, names one more; below the smallest
// that meets the target there is nothing to find.
TEST(BrentMcMillanParameter, TheLargestParameterIsPlannedAndTheNextIsNot) {
    struct Case {
        uint64_t words;
        uint64_t tds;
        uint32_t largest;
    };
    test::ConsoleCapture capture({}, false);
    for (const Case& c : {Case{4, 1, 15}, Case{54, 8, 19}}) {
        SCOPED_TRACE(::testing::Message() << c.words << " words, " << c.tds << " tasks");
        EXPECT_EQ(brent_largest_parameter(40, 0, c.words, c.tds), c.largest);
        EXPECT_EQ(large_refusal_of<BrentMcMillan_BigFloatR>(c.largest, c.words, c.tds), "");
        EXPECT_EQ(large_refusal_of<BrentMcMillan_Refined_BigFloatR>(c.largest + 1, c.words, c.tds), kLongPlan);
    }
    EXPECT_TRUE(brent_plan_within_count(15, 4, 1));
    EXPECT_FALSE(brent_plan_within_count(16, 4, 1));
    try {
        brent_refuse_large_parameter(40, 1, 4, 1);
        FAIL() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, std::string(kLongPlan) + "\nThe largest parameter that meets the target is 16.");
    }
    EXPECT_EQ(brent_largest_parameter(brent_smallest_parameter(54), 0, 54, 1), 0u);
    EXPECT_EQ(capture.output(), "");
}

TEST(BrentMcMillanParameter, WorkspaceOneByteShortIsRefused) {
    const ComputeContext context = test::constants_context(1);
    const BrentMcMillan_Refined_BigFloatR form(brent_mcmillan_exponent(200) - 1, 200, 1);
    ConstantRun run(form.result_words, form.scratch_bytes - 64);
    try {
        form.run(context, nullptr, run.D.view, run.buffer());
        FAIL() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "BrentMcMillan_Refined_BigFloatR::run()");
    }
}

// The steps a run writes to the event log, in order: the A/B title, the
// correction's squarings and series C only when it has a precision.
template <class Form>
std::vector<std::string> logged_steps(const Form& form, uint64_t words) {
    EventLog log;
    const ComputeContext context = test::with_log(test::constants_context(2), &log);
    ConstantRun run(form.result_words, form.scratch_bytes);
    form.run(context, nullptr, run.D.view, run.buffer());
    EXPECT_TRUE(run.intact());
    std::vector<std::string> steps;
    for (const std::string& line : test::log_lines(log)) {
        if (line.rfind("Series A and B...  ", 0) == 0) {
            EXPECT_EQ(line, series_title_line("Series A and B...  ", form.series_ab.terms,
                                              form.series_ab.log_range_size(0, form.series_ab.terms).hi, words));
            steps.push_back("AB");
        } else if (line.rfind("Series C...  ", 0) == 0) {
            steps.push_back("C");
        } else if (line == "Squaring...") {
            steps.push_back(line);
        }
    }
    return steps;
}

TEST(BrentMcMillanSteps, TheCorrectionRunsOnlyWithAPrecision) {
    const uint32_t k = brent_mcmillan_exponent(300);
    EXPECT_EQ(logged_steps(BrentMcMillan_BigFloatR(k, 300, 2), 300), (std::vector<std::string>{"AB"}));
    const BrentMcMillan_Refined_BigFloatR refined(k - 1, 300, 2);
    EXPECT_GT(refined.series_c_words, 0u);
    EXPECT_EQ(logged_steps(refined, 300), (std::vector<std::string>{"AB", "Squaring...", "C"}));
    // One word: the refined exponent 4 makes 4.6 words exact, so C/B^2 is
    // skipped and the run is the original form's with k = 4.
    const BrentMcMillan_Refined_BigFloatR small(brent_mcmillan_exponent(1) - 1, 1, 2);
    EXPECT_EQ(small.series_c_words, 0u);
    EXPECT_EQ(logged_steps(small, 1), (std::vector<std::string>{"AB"}));
}

}  // namespace
}  // namespace kvp
