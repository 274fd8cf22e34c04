// The formula function "Pi": Pi or 1/Pi by either series against MPFR, in
// the normal form, after its heading (a blank line first unless the output
// is fresh), leaving the fresh flag false.
#include "constants/pi/pi_evaluator.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console_capture.h"
#include "constants/constants_fixture.h"
#include "functions/capturing_sink.h"
#include "platform/system/event_log.h"

namespace kvp {
namespace {

using test::ConstantRun;
using test::MpfrValue;

// Runs each series for Pi and for 1/Pi, each with the fresh flag set and cleared, and checks the
// value, the heading and the four reported steps. The radical depends on the value asked for: 1/Pi
// by Ramanujan needs the factor 2 sqrt(2), written as 4 times 2^(-1/2), so its root is InvSqrt(2)
// and its coefficients are 4 and 4 * 1103 = 4412.
TEST(PiEvaluator, ValuesHeadingsStepsAndTheFreshFlag) {
    const uint64_t words = 300, tds = 2;
    const ComputeContext ctx = test::constants_context(tds);
    struct Case {
        bool chudnovsky;
        int32_t power;
        const char* heading;
        const char* root;  // the radical's step
    };
    // 1/Pi by Ramanujan: 4 P + 4412 Q over 9801 Q, times 2^(-1/2).
    const Case cases[] = {
        {true, 1, "Pi - Chudnovsky (1988):", "InvSqrt(10005)..."},
        {true, -1, "Pi - Chudnovsky (1988):", "InvSqrt(10005)..."},
        {false, 1, "Pi - Ramanujan (1910):", "InvSqrt(8)..."},
        {false, -1, "Pi - Ramanujan (1910):", "InvSqrt(2)..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.heading << " power " << c.power);
        const PiEvaluatorB evaluator(c.chudnovsky, c.power, words, tds);
        EXPECT_FALSE(evaluator.pi->reduced);
        // The evaluator passes on the figures of the inner Pi object, and the result and work
        // buffer below are allocated from them.
        EXPECT_EQ(evaluator.result_words, evaluator.pi->result_words);
        EXPECT_EQ(evaluator.workspace_bytes, evaluator.pi->scratch_bytes);
        MpfrValue want(test::oracle_bits(words));
        mpfr_const_pi(want, MPFR_RNDN);
        // The reference is inverted in place, so one MPFR constant serves both powers.
        if (c.power == -1) mpfr_ui_div(want, 1, want, MPFR_RNDN);
        for (const bool fresh_before : {true, false}) {
            ConstantRun run(evaluator.result_words, evaluator.workspace_bytes);
            test::ConsoleCapture console("", false);
            test::CapturingSink sink;
            EventLog log;
            const VariableTableB state;
            bool fresh = fresh_before;
            evaluator.run(fresh, test::with_log(ctx, &log), &sink, state, run.D.view, run.buffer());
            EXPECT_FALSE(fresh);
            EXPECT_TRUE(run.intact());
            EXPECT_TRUE(test::agrees_to(run.D.view, want, words));
            // The console gets a blank line before the heading only when something was printed
            // earlier, while the log's first line is the bare heading in both cases.
            EXPECT_EQ(console.output(), std::string(fresh_before ? "" : "\n") + c.heading + "\n");
            const std::vector<std::string> lines = test::log_lines(log);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), c.heading);
            ASSERT_EQ(sink.titles.size(), 4u);
            // Only the start of the series title is compared, unlike the three fixed titles after
            // it. The order is the order of work: series, division, inverse square root, final
            // product.
            EXPECT_EQ(sink.titles[0].rfind("Series CommonP2B3...  ", 0), 0u);
            EXPECT_EQ(sink.titles[1], "Large Division...");
            EXPECT_EQ(sink.titles[2], c.root);
            EXPECT_EQ(sink.titles[3], "Large Multiply...");
            EXPECT_EQ(sink.ended, 4);
        }
    }
}

}  // namespace
}  // namespace kvp
