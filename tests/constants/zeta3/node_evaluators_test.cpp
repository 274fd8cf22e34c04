// The formula evaluators of the built-in series and of Zeta(3), Catalan's
// constant and e: their values against MPFR, their headings (a blank line
// first unless the output is fresh, none for the plain series functions),
// and the fresh flag they leave.
#include "constants/series/node_evaluators.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console_capture.h"
#include "constants/constants_fixture.h"
#include "constants/e/e_evaluators.h"
#include "constants/series/evaluator_run.h"
#include "constants/zeta3/zeta3_catalan_evaluators.h"
#include "functions/capturing_sink.h"
#include "platform/system/event_log.h"
#include "series/planning/builtin_series.h"

namespace kvp {
namespace {

using test::ConstantRun;
using test::MpfrValue;

// Precision in 64-bit words: 120 words are 7,680 bits, about 2,300 decimal digits.
constexpr uint64_t kWords = 120;
constexpr uint64_t kTds = 2;

// One row of the table. The evaluator is built by a factory, so building the table plans nothing
// and each evaluator lives only for its own turn of the loop. The want function fills an MPFR
// variable that the caller has already initialised, and that variable's precision governs the
// result.
struct Case {
    const char* name;
    std::function<std::unique_ptr<FormulaEvaluatorB>()> make;
    const char* heading;  // null: none
    std::function<void(mpfr_ptr)> want;
};

void zeta3(mpfr_ptr v) { mpfr_zeta_ui(v, 3, MPFR_RNDN); }
void catalan(mpfr_ptr v) { mpfr_const_catalan(v, MPFR_RNDN); }
void e(mpfr_ptr v) {
    mpfr_set_ui(v, 1, MPFR_RNDN);
    mpfr_exp(v, v, MPFR_RNDN);
}
// The constant is a template argument, so each instantiation is a plain function that fits the
// want field without a capturing lambda.
template <void (*F)(mpfr_ptr)>
void reciprocal(mpfr_ptr v) {
    // F leaves the constant in v, which is then inverted in place; MPFR allows the same variable
    // as operand and result.
    F(v);
    mpfr_ui_div(v, 1, v, MPFR_RNDN);
}

// The three integers after the power are the coefficients that finish the series sum P / Q: a, b,
// d with power 1 give (a P + b Q) / (d Q). So 1, 77, 64 means (P + 77 Q) / (64 Q), and -1, 0, 2
// means -P / (2 Q). Power -1 turns the fraction over: the alternating Taylor series with 1, 0, 1
// sums to 1/e, and Q / P is then e itself.
std::vector<Case> cases() {
    return {
        {"SeriesZeta3AZ1", [] { return std::make_unique<SeriesEvaluatorB<Series_Zeta3AZ1>>(1, 1, 77, 64, kWords, kTds); },
         nullptr, zeta3},
        // (4 P + 4412 Q) / (9801 Q) = sqrt(2) / pi.
        {"SeriesPiRamanujan",
         [] { return std::make_unique<SeriesEvaluatorB<Series_PiRamanujan>>(1, 4, 4412, 9801, kWords, kTds); }, nullptr,
         [](mpfr_ptr v) {
             // Pi takes the precision of v, so the quotient is not limited by a shorter operand.
             MpfrValue pi(mpfr_get_prec(v));
             mpfr_const_pi(pi, MPFR_RNDN);
             mpfr_sqrt_ui(v, 2, MPFR_RNDN);
             mpfr_div(v, v, pi, MPFR_RNDN);
         }},
        {"SeriesCatalanGuillera2019",
         [] { return std::make_unique<SeriesEvaluatorB<Series_CatalanGuillera2019>>(1, -1, 0, 2, kWords, kTds); },
         nullptr, catalan},
        {"Zeta3 wedeniwski", [] { return std::make_unique<Zeta3EvaluatorB>(true, 1, kWords, kTds); },
         "Zeta(3) - Wedeniwski (1998):", zeta3},
        // 64 Q / (P + 77 Q).
        {"Zeta3 az, power -1", [] { return std::make_unique<Zeta3EvaluatorB>(false, -1, kWords, kTds); },
         "Zeta(3) - Amdeberhan-Zeilberger (1997):", reciprocal<zeta3>},
        {"Catalan short", [] { return std::make_unique<CatalanEvaluatorB>(true, 1, kWords, kTds); },
         "Catalan - Pilehrood (2010-short):", catalan},
        {"Catalan long, power -1", [] { return std::make_unique<CatalanEvaluatorB>(false, -1, kWords, kTds); },
         "Catalan - Pilehrood (2010-long):", reciprocal<catalan>},
        {"E", [] { return std::make_unique<ENodeEvaluatorB>(1, kWords, kTds); }, "e - exp(1)", e},
        {"E, power -1", [] { return std::make_unique<ENodeEvaluatorB>(-1, kWords, kTds); }, "e - exp(-1):",
         reciprocal<e>},
        // (P + 2 Q) / Q = e from the plain series.
        {"SeriesETaylor",
         [] { return std::make_unique<SeriesETaylorNodeEvaluatorB>(false, 1, 1, 2, 1, kWords, kTds); }, nullptr, e},
        {"SeriesETaylor alternating, power -1",
         [] { return std::make_unique<SeriesETaylorNodeEvaluatorB>(true, -1, 1, 0, 1, kWords, kTds); }, nullptr, e},
    };
}

// Each evaluator runs twice, once with the output marked fresh and once not, because only the
// second case may put a blank line before a heading.
TEST(NodeEvaluators, ValuesHeadingsAndTheFreshFlag) {
    const ComputeContext ctx = test::constants_context(kTds);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<FormulaEvaluatorB> evaluator = c.make();
        // The reference depends on the case alone, so one value serves both runs.
        MpfrValue want(test::oracle_bits(kWords));
        c.want(want);
        for (bool fresh_before : {true, false}) {
            const test::EvaluatorRun<> r(*evaluator, ctx, fresh_before);
            // The flag must end false whatever it was before, even for a plain series that prints
            // no heading.
            EXPECT_FALSE(r.separated);
            EXPECT_TRUE(r.run.intact());
            EXPECT_TRUE(test::agrees_to(r.run.D.view, want, kWords));
            // These two are assertions that stop the test, since front() below is undefined on an
            // empty container.
            ASSERT_FALSE(r.log.empty());
            ASSERT_FALSE(r.sink.titles.empty());
            // With no heading, the first log entry is already the series title. With one, the log
            // holds the bare heading, while the console adds the line break and the optional blank
            // line.
            if (c.heading == nullptr) {
                EXPECT_EQ(r.console, "");
                EXPECT_EQ(r.log.front(), r.sink.titles.front());
            } else {
                EXPECT_EQ(r.console, std::string(fresh_before ? "" : "\n") + c.heading + "\n");
                EXPECT_EQ(r.log.front(), c.heading);
            }
            // Searching backwards from position 0 can match only at the start, so a result of 0
            // means the title begins with this text.
            EXPECT_EQ(r.sink.titles.front().rfind("Series ", 0), 0u);
        }
    }
}

// Without sink and log nothing is printed, heading or not.
TEST(NodeEvaluators, SilentWithoutSinkAndLog) {
    const ComputeContext ctx = test::constants_context(kTds);
    const ENodeEvaluatorB evaluator(1, kWords, kTds);
    // The buffers are sized from the evaluator's own figures, so these must be read before the
    // run.
    ConstantRun run(evaluator.result_words, evaluator.workspace_bytes);
    test::ConsoleCapture console;
    const VariableTableB state;
    // Starting from false is the stricter choice: a heading would bring a blank line as well, and
    // the capture would show both.
    bool fresh = false;
    evaluator.run(fresh, ctx, nullptr, state, run.D.view, run.buffer());
    EXPECT_EQ(console.output(), "");
    EXPECT_FALSE(fresh);
}

}  // namespace
}  // namespace kvp
