// e by exp(1) and exp(-1), and 1/e, against MPFR in exactly the planned
// memory; the Hyperdescent title and steps; the checks before anything is
// shown; the evaluator's direction and refusals.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "constants/constants_fixture.h"
#include "constants/e/e_taylor.h"
#include "core/exceptions.h"
#include "functions/capturing_sink.h"
#include "platform/system/event_log.h"
#include "series/planning/e_series.h"
#include "series/planning/series_runners.h"

namespace kvp {
namespace {

using test::ConstantRun;
using test::MpfrValue;

// One way to ask for the constant: alternating picks the series of exp(-1) over that of exp(1),
// and power is the sign of the exponent of e in the result. Power takes only 1 or -1, and -1 only
// together with alternating.
struct Request {
    const char* name;
    bool alternating;
    int32_t power;
};
// The middle row asks for e from a series that sums to 1/e, so it is the one that needs the final
// division turned over.
const Request kRequests[] = {{"exp(1)", false, 1}, {"exp(-1)", true, 1}, {"1/e", true, -1}};

class ETaylor : public ::testing::TestWithParam<uint64_t> {};
// The parameter is the target length in 64-bit words and also names the test, so the targets must
// differ from each other.
INSTANTIATE_TEST_SUITE_P(Targets, ETaylor, ::testing::ValuesIn(test::kConstantTargets),
                         [](const auto& info) { return std::to_string(info.param) + "words"; });

TEST_P(ETaylor, BothSeriesGiveEAndTheAlternatingOneGivesItsReciprocal) {
    const uint64_t words = GetParam(), tds = 2;
    const ComputeContext ctx = test::constants_context(tds);
    // MPFR computes e once per target, and every request is measured against that value or its
    // reciprocal.
    MpfrValue e(test::oracle_bits(words)), want(test::oracle_bits(words));
    mpfr_set_ui(e, 1, MPFR_RNDN);
    mpfr_exp(e, e, MPFR_RNDN);
    for (const Request& r : kRequests) {
        SCOPED_TRACE(r.name);
        const e_Taylor_BigFloatR object(r.alternating, r.power, words, tds);
        ConstantRun run(object.result_words(), object.scratch_bytes());
        object.run(ctx, nullptr, run.D.view, run.buffer());
        EXPECT_TRUE(run.intact());
        if (r.power == 1) {
            mpfr_set(want, e, MPFR_RNDN);
        } else {
            mpfr_ui_div(want, 1, e, MPFR_RNDN);
        }
        EXPECT_TRUE(test::agrees_to(run.D.view, want, words));
    }
}

// The plain series is finished with 2 in a new top word; the title is the
// Hyperdescent runner's, with the series' own term count.
TEST(ETaylorSteps, TitleAndCorrection) {
    const uint64_t words = 300, tds = 1;
    const ComputeContext ctx = test::constants_context(tds);
    const e_Taylor_BigFloatR object(false, 1, words, tds);
    ConstantRun run(object.result_words(), object.scratch_bytes());
    test::CapturingSink sink;
    EventLog log;
    object.run(test::with_log(ctx, &log), &sink, run.D.view, run.buffer());
    const uint64_t terms = object.series.terms;
    const std::string title = series_title_line("Series Hyperdescent...  ", terms,
                                                object.series.log_range_size(0, terms).hi, words);
    // The expected title comes from the same formatter as the run's, so this prefix check pins its
    // wording and the comma-grouped term count on its own.
    EXPECT_EQ(title.rfind("Series Hyperdescent...  " + to_string_commas(terms) + " terms  (Expansion Factor = ", 0),
              0u);
    // The sink sees two titles where the log has three lines: "Finishing Series" goes to the log
    // alone.
    EXPECT_EQ(sink.titles, (std::vector<std::string>{title, "Large Division..."}));
    EXPECT_EQ(sink.ended, 2);
    EXPECT_EQ(test::log_lines(log), (std::vector<std::string>{title, "Finishing Series", "Large Division"}));
    ASSERT_FALSE(sink.nodes.empty());
    EXPECT_TRUE(sink.nodes[0]->line.empty());
    // Stops the test before length - 1 could wrap around on an empty result.
    ASSERT_GT(run.D.view.length, 0u);
    // The value is the word integer times 2^(64 * exponent), so a sum of 1 leaves exactly one word
    // above the point. With 301 words the exponent would be -300, and the top word holds the
    // integer part of 2.718..., which is 2.
    EXPECT_EQ(run.D.view.exponent + static_cast<int64_t>(run.D.view.length), 1);
    EXPECT_EQ(run.D.view.words[run.D.view.length - 1], 2u);
}

TEST(ETaylorSteps, SmallBuffersAreRefusedBeforeAnythingIsShown) {
    const uint64_t words = 100;
    const ComputeContext ctx = test::constants_context(1);
    const e_Taylor_BigFloatR object(true, 1, words, 1);
    test::CapturingSink sink;
    EventLog log;
    // Both refusals below share this sink and log, so the two checks at the end cover them
    // together.
    const ComputeContext logged = test::with_log(ctx, &log);
    {
        // Only the workspace is short here and only the destination in the next block, so each
        // message, giving the size found and then the size needed, comes from its own check.
        ConstantRun run(object.result_words(), object.scratch_bytes() - 1);
        EXPECT_EQ(test::failure([&] { object.run(logged, &sink, run.D.view, run.buffer()); }),
                  "Hyperdescent::SeriesB::run(): " + std::to_string(object.scratch_bytes() - 1) + " " +
                      std::to_string(object.scratch_bytes()));
        EXPECT_TRUE(run.workspace.untouched());
    }
    {
        ConstantRun run(object.result_words() - 1, object.scratch_bytes());
        EXPECT_EQ(test::failure([&] { object.run(logged, &sink, run.D.view, run.buffer()); }),
                  "PSR_SeriesB::run(): " + std::to_string(object.result_words() - 1) + " " +
                      std::to_string(object.result_words()));
    }
    EXPECT_TRUE(sink.titles.empty());
    EXPECT_TRUE(log.text().empty());
}

TEST(ETaylorSeries, EvaluatorDirectionAndRefusals) {
    // The direction is inverted when the sign of the requested power differs from that of the
    // series' exponent: exp(-1) with power 1 is inverted, exp(-1) with power -1 is not.
    struct Case {
        bool alternating;
        int32_t power;
        bool inverted;
    };
    for (const Case& c : {Case{false, 1, false}, Case{true, 1, true}, Case{true, -1, false}}) {
        const e_Taylor_BigFloatR e(c.alternating, c.power, 50, 2);
        EXPECT_EQ(e.record.power_negative, c.inverted);
        // Follows the request alone, unlike power_negative, which also depends on the series.
        EXPECT_EQ(e.negative_power, c.power < 0);
        EXPECT_EQ(e.record.c1, 1u);
        EXPECT_EQ(e.record.c2, 0u);
        EXPECT_EQ(e.record.c3, 1u);
        EXPECT_EQ(e.record.n, 50u);
        EXPECT_EQ(e.record.block.b, e.series.terms);
        EXPECT_EQ(e.result_words(), e.record.words);
        EXPECT_EQ(e.scratch_bytes(), e.record.bytes);
    }
    // Gives "none" when the constructor accepts its arguments, so a lost refusal shows up as a
    // mismatch in the comparisons below.
    const auto message = [](bool alternating, int32_t power) {
        try {
            const e_Taylor_BigFloatR e(alternating, power, 50, 1);
        } catch (const InvalidParametersException& x) {
            return x.function + ": " + x.message;
        }
        return std::string("none");
    };
    EXPECT_EQ(message(false, -1), "e_Taylor_BigFloatR(): Inversion not supported for non-alternating series.");
    EXPECT_EQ(message(true, 2), "e_Taylor_BigFloatR(): Power must be 1 or -1.");
    // Power 0 on the plain series gets the message about the power, not the one about inversion,
    // which is kept for -1.
    EXPECT_EQ(message(false, 0), "e_Taylor_BigFloatR(): Power must be 1 or -1.");
}

}  // namespace
}  // namespace kvp
