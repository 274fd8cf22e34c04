// The evaluators of the user's polynomial series against MPFR at 10,000
// digits: J0(2) by the descending form, Pi by the binary form and Zeta(3) by
// the hypergeometric form, with their reciprocals; no heading of their own;
// the power refused by every builder.
#include "constants/series/user_series_evaluators.h"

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
#include "core/exceptions.h"
#include "functions/capturing_sink.h"
#include "platform/system/event_log.h"
#include "series/planning/user_series_data.h"
#include "zeta3_oracle.h"

namespace kvp::user_series_evaluators_test {
namespace {

using test::ConstantRun;
using test::MpfrValue;
using test::TestUserSeriesData;

// 10,000 digits.
constexpr uint64_t kWords = 520;
constexpr uint64_t kTds = 2;

const TestUserSeriesData& j0() {
    static const TestUserSeriesData data = test::bessel_j0_data();
    return data;
}
const TestUserSeriesData& bbp() {
    static const TestUserSeriesData data = test::pi_bbp_data();
    return data;
}
const TestUserSeriesData& apery() {
    static const TestUserSeriesData data = test::zeta3_apery_data();
    return data;
}

struct Case {
    const char* name;
    std::function<std::unique_ptr<FormulaEvaluatorB>(int32_t power)> make;
    std::function<void(mpfr_ptr)> want;
};

std::vector<Case> cases() {
    return {
        {"J0(2) = 1 + S",
         [](int32_t power) { return build_user_hyperdescent_evaluator_B(j0(), power, 1, 1, 1, kWords, kTds); },
         [](mpfr_ptr v) {
             mpfr_set_ui(v, 2, MPFR_RNDN);
             mpfr_j0(v, v, MPFR_RNDN);
         }},
        {"Pi = (15 S + 47) / 15",
         [](int32_t power) {
             return build_user_binary_bbp_evaluator_B(bbp(), false, 0, power, 15, 47, 15, kWords, kTds);
         },
         [](mpfr_ptr v) { mpfr_const_pi(v, MPFR_RNDN); }},
        {"Zeta(3) = (5 S + 5) / 4",
         [](int32_t power) { return build_user_hypergeometric_evaluator_B(apery(), power, 5, 5, 4, kWords, kTds); },
         [](mpfr_ptr v) { mpfr_zeta_ui(v, 3, MPFR_RNDN); }},
    };
}

TEST(UserSeriesEvaluators, ValuesAndReciprocalsWithoutAHeading) {
    const ComputeContext ctx = test::constants_context(kTds);
    for (const Case& c : cases()) {
        for (const int32_t power : {1, -1}) {
            SCOPED_TRACE(std::string(c.name) + ", power " + std::to_string(power));
            const std::unique_ptr<FormulaEvaluatorB> evaluator = c.make(power);
            MpfrValue want(test::oracle_bits(kWords));
            c.want(want);
            if (power == -1) mpfr_ui_div(want, 1, want, MPFR_RNDN);
            const test::EvaluatorRun<> r(*evaluator, ctx, true);
            EXPECT_FALSE(r.separated);
            EXPECT_TRUE(r.run.intact());
            EXPECT_TRUE(test::agrees_to(r.run.D.view, want, kWords));
            EXPECT_EQ(r.console, "");
            ASSERT_FALSE(r.sink.titles.empty());
            EXPECT_EQ(r.sink.titles.front().rfind("Series ", 0), 0u);
        }
    }
}

// The evaluator run without sink in buffers of its figures, which stay
// intact, agrees with the value `set_want` gives to `words`.
void expect_silent_value(const FormulaEvaluatorB& e, const ComputeContext& ctx, uint64_t words,
                         const std::function<void(mpfr_ptr)>& set_want) {
    ConstantRun run(e.result_words, e.workspace_bytes);
    const VariableTableB scope;
    bool separated = false;
    e.run(separated, ctx, nullptr, scope, run.D.view, run.buffer());
    MpfrValue want(test::oracle_bits(words));
    set_want(want);
    EXPECT_TRUE(run.intact());
    EXPECT_TRUE(test::agrees_to(run.D.view, want, words));
}

// The alternating binary form: the sum over k of (-1)^k / (k 2^k) is
// -ln(3/2); the shift 3 makes every term 8 times larger.
TEST(UserSeriesEvaluators, AlternatingBinaryFormWithAShift) {
    const ComputeContext ctx = test::constants_context(kTds);
    const TestUserSeriesData data({{1}, {}}, {{0, 1}, {test::zero_box(0, 0, 0, 0)}}, 1);
    const std::unique_ptr<FormulaEvaluatorB> evaluator =
        build_user_binary_bbp_evaluator_B(data, true, 3, 1, -1, 0, 8, kWords, kTds);
    // -S / 8 = ln(3/2).
    expect_silent_value(*evaluator, ctx, kWords, [](mpfr_ptr want) {
        mpfr_set_ui(want, 3, MPFR_RNDN);
        mpfr_div_ui(want, want, 2, MPFR_RNDN);
        mpfr_log(want, want, MPFR_RNDN);
    });
}

// Terms falling by a power above a word each: the last terms need none of
// the target, and a range of them still keeps its Q (at these lengths the
// recursion cuts off a range of two such terms).
TEST(UserSeriesEvaluators, BinaryFormOfAPowerAboveAWord) {
    const ComputeContext ctx = test::constants_context(kTds);
    struct Case {
        uint64_t power, words;
    };
    for (const Case c : {Case{1000, kWords}, Case{1000, 200}, Case{1000, 400}, Case{1024, 300}, Case{512, 300}}) {
        SCOPED_TRACE(std::to_string(c.power) + " bits at " + std::to_string(c.words) + " words");
        const TestUserSeriesData data({{1}, {}}, {{0, 1}, {test::zero_box(0, 0, 0, 0)}}, c.power);
        const std::unique_ptr<FormulaEvaluatorB> evaluator =
            build_user_binary_bbp_evaluator_B(data, false, 0, 1, 1, 0, 1, c.words, kTds);
        // S = -ln(1 - 2^-power).
        expect_silent_value(*evaluator, ctx, c.words, [&c](mpfr_ptr want) {
            mpfr_set_ui_2exp(want, 1, -static_cast<long>(c.power), MPFR_RNDN);
            mpfr_neg(want, want, MPFR_RNDN);
            mpfr_log1p(want, want, MPFR_RNDN);
            mpfr_neg(want, want, MPFR_RNDN);
        });
    }
}

// The hypergeometric terms are P(k) R(1) ... R(k) / (Q(1) ... Q(k)):
// arctan(1/5) = (1 + S) / 5 with Q = 25 (2x + 1), R = 1 - 2x.
TEST(UserSeriesEvaluators, HypergeometricTermsCarryTheirOwnR) {
    const ComputeContext ctx = test::constants_context(kTds);
    const TestUserSeriesData data({{1}, {}}, {{25, 50}, {test::zero_box(-1, 0, 0, 0)}},
                                  {{1, -2}, {test::zero_box(0, 1, 0, 0)}});
    const std::unique_ptr<FormulaEvaluatorB> evaluator =
        build_user_hypergeometric_evaluator_B(data, 1, 1, 1, 5, kWords, kTds);
    expect_silent_value(*evaluator, ctx, kWords, [](mpfr_ptr want) {
        mpfr_set_ui(want, 1, MPFR_RNDN);
        mpfr_div_ui(want, want, 5, MPFR_RNDN);
        mpfr_atan(want, want, MPFR_RNDN);
    });
}

// 100,000 digits: plans of two parts, so that the parts loop merges a
// later part's truncated products into the running sum.
TEST(UserSeriesEvaluators, PlansOfSeveralParts) {
    constexpr uint64_t words = 5200;
    const ComputeContext ctx = test::constants_context(kTds);
    const SeriesHypergeometricNodeEvaluatorB zeta3(apery(), 1, 5, 5, 4, words, kTds);
    const SeriesBinaryBBPNodeEvaluatorB pi(bbp(), false, 0, 1, 15, 47, 15, words, kTds);
    EXPECT_GE(zeta3.psr.plan.nodes.size(), 2u);
    EXPECT_GE(pi.psr.plan.nodes.size(), 2u);
    const FormulaEvaluatorB* evaluators[] = {&zeta3, &pi};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i == 0 ? "Zeta(3)" : "Pi");
        expect_silent_value(*evaluators[i], ctx, words, [i](mpfr_ptr want) {
            if (i == 0) {
                // MPFR's zeta(3) takes seconds here; the oracle is held to it.
                test::set_zeta3(want);
            } else {
                mpfr_const_pi(want, MPFR_RNDN);
            }
        });
    }
}

TEST(UserSeriesEvaluators, PowerMustBeOneOrMinusOne) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        for (const int32_t power : {0, 2, -2}) {
            try {
                c.make(power);
                ADD_FAILURE() << "no exception for power " << power;
            } catch (const InvalidParametersException& e) {
                EXPECT_EQ(e.message, "Power must be 1 or -1.");
            }
        }
    }
}

}  // namespace
}  // namespace kvp::user_series_evaluators_test
