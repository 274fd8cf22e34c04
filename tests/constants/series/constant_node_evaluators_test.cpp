// The evaluators of the formula functions ArcSinlemn and ArcCoth: the heading
// of each coefficient's form, the blank line before it unless the output is
// fresh, the value within exactly their figures.
#include "constants/series/constant_node_evaluators.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console_capture.h"
#include "constants/constants_fixture.h"
#include "constants/series/evaluator_run.h"
#include "functions/capturing_sink.h"
#include "lemniscate_oracle.h"
#include "platform/system/event_log.h"

namespace kvp {
namespace constant_node_evaluators_test {
namespace {

using test::ConstantRun;
using test::MpfrValue;

// Planned length, oracle precision and required agreement all follow from this one figure.
constexpr uint64_t kWords = 60;
// Shared by the context and the evaluators, so a run never has more tasks than were planned.
constexpr uint64_t kTds = 2;

TEST(TermNodeHeadings, OneAndMinusOneAreWrittenWithoutTheDigit) {
    EXPECT_EQ(term_node_heading(1, "ArcCoth", "2"), "ArcCoth( 2 ):");
    EXPECT_EQ(term_node_heading(-1, "ArcCoth", "2"), "- ArcCoth( 2 ):");
    EXPECT_EQ(term_node_heading(3, "ArcCoth", "7"), "3 ArcCoth( 7 ):");
    EXPECT_EQ(term_node_heading(-2, "ArcSinlemn", "1/2"), "-2 ArcSinlemn( 1/2 ):");
    // INT64_MIN has no positive counterpart in int64_t, so a heading made by negating the
    // coefficient would overflow.
    EXPECT_EQ(term_node_heading(INT64_MIN, "ArcSinlemn", "1/2"), "-9223372036854775808 ArcSinlemn( 1/2 ):");
}

TEST(TermNodeEvaluators, HeadingAfterABlankLineUnlessFreshThenTheValue) {
    const ComputeContext ctx = test::constants_context(kTds);
    struct Case {
        // A factory, so each evaluator is built inside the loop under its own trace.
        std::function<std::unique_ptr<FormulaEvaluatorB>()> make;
        const char* heading;
        // Writes the expected value into a variable the caller has already given its precision.
        std::function<void(mpfr_ptr)> want;
    };
    const std::vector<Case> cases = {
        // 1 / (3 ArcCoth(7)) = 1 / (3 atanh(1/7)).
        {[] { return std::make_unique<ArcCothNodeEvaluatorB>(-1, 7, 3, kWords, kTds); }, "3 ArcCoth( 7 ):",
         [](mpfr_ptr v) {
             mpfr_set_ui(v, 1, MPFR_RNDN);
             mpfr_div_ui(v, v, 7, MPFR_RNDN);
             mpfr_atanh(v, v, MPFR_RNDN);
             mpfr_mul_ui(v, v, 3, MPFR_RNDN);
             mpfr_ui_div(v, 1, v, MPFR_RNDN);
         }},
        {[] { return std::make_unique<ArcSinlemnNodeEvaluatorB>(1, 1, 3, -1, kWords, kTds); }, "- ArcSinlemn( 1/3 ):",
         [](mpfr_ptr v) {
             // The coefficient is -1, so the oracle's value is negated afterwards.
             test::set_arcsinlemn(v, 1, 3);
             mpfr_neg(v, v, MPFR_RNDN);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        const std::unique_ptr<FormulaEvaluatorB> evaluator = c.make();
        // One evaluator runs twice, so the first run must not change it. With true the output
        // starts at the heading; with false a "\n" comes first.
        for (bool fresh_before : {true, false}) {
            const test::EvaluatorRun<> r(*evaluator, ctx, fresh_before);
            // Whatever the flag was, it ends false: a heading has been written, so the next item
            // needs its blank line.
            EXPECT_FALSE(r.separated);
            EXPECT_TRUE(r.run.intact());
            EXPECT_EQ(r.console, std::string(fresh_before ? "" : "\n") + c.heading + "\n");
            // front() on an empty list is undefined, so this has to stop the test.
            ASSERT_FALSE(r.log.empty());
            // The blank line goes to the console alone; the log opens with the heading in both
            // cases.
            EXPECT_EQ(r.log.front(), c.heading);
            MpfrValue want(test::oracle_bits(kWords));
            c.want(want);
            EXPECT_TRUE(test::agrees_to(r.run.D.view, want, kWords));
        }
    }
}

}  // namespace
}  // namespace constant_node_evaluators_test
}  // namespace kvp
