// The in-memory function evaluators run over integer leaves and over each
// other, each in exactly its figures between guard words, against MPFR; the
// logarithm by the AGM with pi and log 2 given; the steps and headers they
// show, the separator rule, and the refusals.
#include "formulas/formula_functions.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "constants/algorithms/constant_algorithm.h"
#include "constants/constants_fixture.h"
#include "core/exceptions.h"
#include "platform/system/event_log.h"

namespace kvp {
// Named, not anonymous: the test files of a batch share one translation unit.
namespace formula_function_tests {

using test::ConstantRun;
using test::MpfrValue;

// An integer as the formula leaf gives it: one word at position 0.
class IntegerLeafB final : public FormulaEvaluatorB {
public:
    int64_t value;
    explicit IntegerLeafB(int64_t v) : value(v) { result_words = 1; }
    void run(bool&, const ComputeContext&, ConsoleStatus*, const VariableTableB&, BigFloat64& out,
             const AlignedBufferC&) const override {
        if (value == 0) {
            out.set_zero();
            return;
        }
        out.words = out.buffer;
        out.words[0] = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        out.length = 1;
        out.exponent = 0;
        out.sign = value > 0 ? 1 : 0;
    }
};

FormulaBPtr int_leaf(int64_t v) { return std::make_unique<IntegerLeafB>(v); }

// Words whose precision covers `digits` decimal digits with a word to spare.
uint64_t words_for_digits(uint64_t digits) {
    return static_cast<uint64_t>(std::ceil(static_cast<double>(digits) * std::log2(10.0) / 64.0)) + 2;
}

// A float holding the top p + 2 words of an MPFR value.
struct HeldValue {
    std::vector<uint64_t> words;
    BigFloat64 view{};
    HeldValue(mpfr_srcptr v, uint64_t p) {
        int64_t exponent = 0;
        words = test::words_of<uint64_t>(v, p + 2, exponent);
        view = test::view_of(words, exponent, 1);
    }
};

// pi and log 2 at p words, in the variables "pi" and "log2".
struct PiAndLog2 {
    std::unique_ptr<HeldValue> pi, log2;
    VariableTableB scope;
    explicit PiAndLog2(uint64_t p) {
        MpfrValue v(test::oracle_bits(p));
        mpfr_const_pi(v, MPFR_RNDN);
        pi = std::make_unique<HeldValue>(v, p);
        mpfr_const_log2(v, MPFR_RNDN);
        log2 = std::make_unique<HeldValue>(v, p);
        scope.variables["pi"] = &pi->view;
        scope.variables["log2"] = &log2->view;
    }
};

struct ValueCase {
    const char* name;
    std::function<FormulaBPtr(uint64_t p, uint64_t tds)> build;
    std::function<void(mpfr_ptr)> oracle;
};

void set_root(mpfr_ptr r, unsigned long x, long k) {  // x^(1/k), k may be negative
    mpfr_set_ui(r, x, MPFR_RNDN);
    if (k > 0) {
        mpfr_rootn_ui(r, r, static_cast<unsigned long>(k), MPFR_RNDN);
    } else {
        mpfr_rootn_ui(r, r, static_cast<unsigned long>(-k), MPFR_RNDN);
        mpfr_ui_div(r, 1, r, MPFR_RNDN);
    }
}

void set_agm(mpfr_ptr r, unsigned long a, unsigned long b_root) {  // AGM(a, sqrt(b_root))
    MpfrValue a_(mpfr_get_prec(r)), b(mpfr_get_prec(r));
    mpfr_set_ui(a_, a, MPFR_RNDN);
    mpfr_sqrt_ui(b, b_root, MPFR_RNDN);
    mpfr_agm(r, a_, b, MPFR_RNDN);
}

const std::vector<ValueCase>& value_cases() {
    static const std::vector<ValueCase> cases = {
        {"InvsqrtWord 2", [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_InvsqrtWord>(2, p, t); },
         [](mpfr_ptr r) { set_root(r, 2, -2); }},
        {"InvsqrtWord 4", [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_InvsqrtWord>(4, p, t); },
         [](mpfr_ptr r) { mpfr_set_d(r, 0.5, MPFR_RNDN); }},
        {"SqrtWord 2", [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_SqrtWord>(2, p, t); },
         [](mpfr_ptr r) { set_root(r, 2, 2); }},
        {"SqrtWord 4", [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_SqrtWord>(4, p, t); },
         [](mpfr_ptr r) { mpfr_set_ui(r, 2, MPFR_RNDN); }},
        {"InvsqrtFloat of Sqrt 3",
         [](uint64_t p, uint64_t t) {
             return std::make_unique<FormulaB_InvsqrtFloat>(std::make_unique<FormulaB_SqrtWord>(3, p, t), p, t);
         },
         [](mpfr_ptr r) { set_root(r, 3, -4); }},
        {"InvsqrtFloat of 7", [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_InvsqrtFloat>(int_leaf(7), p, t); },
         [](mpfr_ptr r) { set_root(r, 7, -2); }},
        {"SqrtFloat of Invsqrt 7",
         [](uint64_t p, uint64_t t) {
             return std::make_unique<FormulaB_SqrtFloat>(std::make_unique<FormulaB_InvsqrtWord>(7, p, t), p, t);
         },
         [](mpfr_ptr r) { set_root(r, 7, -4); }},
        {"SqrtFloat of 49", [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_SqrtFloat>(int_leaf(49), p, t); },
         [](mpfr_ptr r) { mpfr_set_ui(r, 7, MPFR_RNDN); }},
        {"InvNthRoot 7 of Sqrt 3",
         [](uint64_t p, uint64_t t) {
             return std::make_unique<FormulaB_InvNthRootFloat>(7, std::make_unique<FormulaB_SqrtWord>(3, p, t), p, t);
         },
         [](mpfr_ptr r) { set_root(r, 3, -14); }},
        {"InvNthRoot 3 of 2", [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_InvNthRootFloat>(3, int_leaf(2), p, t); },
         [](mpfr_ptr r) { set_root(r, 2, -3); }},
        {"AGM1 of Sqrt 2",
         [](uint64_t p, uint64_t t) {
             return std::make_unique<FormulaB_AGM1>(std::make_unique<FormulaB_SqrtWord>(2, p, t), p, t);
         },
         [](mpfr_ptr r) { set_agm(r, 1, 2); }},
        {"AGM2 of 1 and Sqrt 2",
         [](uint64_t p, uint64_t t) {
             return std::make_unique<FormulaB_AGM2>(int_leaf(1), std::make_unique<FormulaB_SqrtWord>(2, p, t), p, t);
         },
         [](mpfr_ptr r) { set_agm(r, 1, 2); }},
        {"AGM2 of Sqrt 2 and 3",
         [](uint64_t p, uint64_t t) {
             return std::make_unique<FormulaB_AGM2>(std::make_unique<FormulaB_SqrtWord>(2, p, t), int_leaf(3), p, t);
         },
         [](mpfr_ptr r) { set_agm(r, 3, 2); }},
        {"GoldenRatio 1", [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_GoldenRatio>(1, p, t); },
         [](mpfr_ptr r) {
             mpfr_sqrt_ui(r, 5, MPFR_RNDN);
             mpfr_add_ui(r, r, 1, MPFR_RNDN);
             mpfr_div_2ui(r, r, 1, MPFR_RNDN);
         }},
        {"GoldenRatio -1", [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_GoldenRatio>(-1, p, t); },
         [](mpfr_ptr r) {
             mpfr_sqrt_ui(r, 5, MPFR_RNDN);
             mpfr_sub_ui(r, r, 1, MPFR_RNDN);
             mpfr_div_2ui(r, r, 1, MPFR_RNDN);
         }},
        {"Log_AGM of 10",
         [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_Log_AGM>(int_leaf(10), "pi", "log2", p, t); },
         [](mpfr_ptr r) {
             mpfr_set_ui(r, 10, MPFR_RNDN);
             mpfr_log(r, r, MPFR_RNDN);
         }},
        {"Log_AGM of Invsqrt 3",
         [](uint64_t p, uint64_t t) {
             return std::make_unique<FormulaB_Log_AGM>(std::make_unique<FormulaB_InvsqrtWord>(3, p, t), "pi", "log2",
                                                       p, t);
         },
         [](mpfr_ptr r) {
             mpfr_set_ui(r, 3, MPFR_RNDN);
             mpfr_log(r, r, MPFR_RNDN);
             mpfr_div_si(r, r, -2, MPFR_RNDN);
         }},
        {"Log of the integer 10", [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_LogInt>(10, p, t); },
         [](mpfr_ptr r) {
             mpfr_set_ui(r, 10, MPFR_RNDN);
             mpfr_log(r, r, MPFR_RNDN);
         }},
        {"Log of Sqrt 10",
         [](uint64_t p, uint64_t t) {
             return std::make_unique<FormulaB_LogFloat>(std::make_unique<FormulaB_SqrtWord>(10, p, t), p, t);
         },
         [](mpfr_ptr r) {
             mpfr_set_ui(r, 10, MPFR_RNDN);
             mpfr_log(r, r, MPFR_RNDN);
             mpfr_div_2ui(r, r, 1, MPFR_RNDN);
         }},
    };
    return cases;
}

constexpr uint64_t kTasks = 2;

class FunctionValues : public ::testing::TestWithParam<uint64_t> {};
INSTANTIATE_TEST_SUITE_P(Digits, FunctionValues, ::testing::Values(1000, 100000),
                         [](const auto& info) { return std::to_string(info.param) + "digits"; });

// Each case in exactly its own figures, guard words intact, equal to MPFR
// over the digits asked for.
TEST_P(FunctionValues, EqualMpfrWithinTheirFigures) {
    const uint64_t p = words_for_digits(GetParam());
    const ComputeContext context = test::constants_context(kTasks);
    const PiAndLog2 constants(p);
    for (const ValueCase& c : value_cases()) {
        SCOPED_TRACE(c.name);
        const FormulaBPtr e = c.build(p, kTasks);
        ConstantRun run(e->result_words, e->workspace_bytes);
        bool separated = true;
        e->run(separated, context, nullptr, constants.scope, run.D.view, run.buffer());
        EXPECT_TRUE(run.intact());
        EXPECT_FALSE(separated && std::string(c.name).rfind("Log of the integer", 0) != 0);
        MpfrValue want(test::oracle_bits(p));
        c.oracle(want);
        EXPECT_TRUE(test::agrees_to(run.D.view, want, p));
    }
}

}  // namespace formula_function_tests
}  // namespace kvp
