// The arithmetic evaluators of formulas run on trees built directly from
// integer leaves: their values against MPFR, each in a destination and a
// workspace of exactly its figures, the steps they show, the separator
// line, the exponent bound and the refusals of sizes past 64 bits.
#include "formulas/formula_actions.h"
#include "formulas/formula_arithmetic.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "console_capture.h"
#include "constants/constants_fixture.h"
#include "core/exceptions.h"
#include "platform/system/event_log.h"

namespace kvp {
namespace arithmetic_evaluators {
namespace {

using test::ConstantRun;
using test::MpfrValue;

constexpr uint64_t tds = 2;

ComputeContext context() { return test::constants_context(tds); }

FormulaBPtr I(int64_t v) { return std::make_unique<FormulaB_Integer>(v); }
FormulaBPtr divide(FormulaBPtr a, int64_t d, uint64_t n) {
    return std::make_unique<FormulaB_DivideWord>(std::move(a), d, n);
}
FormulaBPtr shift(FormulaBPtr a, int64_t s) { return std::make_unique<FormulaB_Shift>(std::move(a), s, 0, tds); }
// Pushes the arguments in turn. A braced list would not do: its elements are const, so the
// move-only pointers could not be moved out of it. An argument may be of any type that converts to
// FormulaBPtr, such as a fresh make_unique of a subclass.
template <class... T>
std::vector<FormulaBPtr> list(T... t) {
    std::vector<FormulaBPtr> v;
    (v.push_back(std::move(t)), ...);
    return v;
}
FormulaBPtr combination(std::vector<int64_t> c, std::vector<FormulaBPtr> t, uint64_t n) {
    return std::make_unique<FormulaB_LinearCombination>(std::move(c), std::move(t), n, tds);
}

// The evaluator run once in a destination of exactly result_words and a
// workspace of exactly workspace_bytes, both between guard words.
struct Guarded {
    ConstantRun run;
    bool separated;

    // The evaluator runs inside the constructor, so a throw leaves no object to inspect; tests
    // that expect an exception set up a ConstantRun by hand instead. The evaluator is borrowed for
    // the call, and value() refers into run, so it lives as long as this object.
    Guarded(const FormulaEvaluatorB& e, const ComputeContext& parameters, ConsoleStatus* progress = nullptr,
            bool separated_in = true)
        : run(e.result_words, e.workspace_bytes), separated(separated_in) {
        const VariableTableB scope;
        e.run(separated, parameters, progress, scope, run.D.view, run.buffer());
    }
    const BigFloat64& value() const { return run.D.view; }
};

// A decimal digit takes just under 10/3 bits, hence 10/192 of a 64-bit word; four words are added
// on top. 1000 digits give 10000 / 192 + 4 = 56 words and 100000 give 5212.
uint64_t words_for(uint64_t digits) { return digits * 10 / 192 + 4; }

// ---- values against MPFR ----

struct ValueCase {
    const char* name;
    std::function<FormulaBPtr(uint64_t n)> make;
    std::function<void(mpfr_ptr)> want;  // at the oracle's precision
};

// Writes a / b at r's own precision. The numerator fits a long and so is exact at the oracle's
// precision, which leaves the division as the single rounding.
void q(mpfr_ptr r, long a, long b) {
    mpfr_set_si(r, a, MPFR_RNDN);
    mpfr_div_si(r, r, b, MPFR_RNDN);
}

// Pairs each tree with its value worked out independently in MPFR. The _nL evaluators take a
// negative exponent as its positive size: (-7, 5) means (-7)^-5 = -1/16807. INT64_MIN matters
// because its magnitude, 2^63, does not fit an int64_t; its cube is -2^189. The shifts sit around
// a word boundary, where 64 moves the exponent alone and 65 also changes the words.
const std::vector<ValueCase>& value_cases() {
    static const std::vector<ValueCase> cases = {
        {"OneThird", [](uint64_t n) { return divide(I(1), 3, n); }, [](mpfr_ptr r) { q(r, 1, 3); }},
        {"MinusSevenOverThree", [](uint64_t n) { return divide(I(7), -3, n); }, [](mpfr_ptr r) { q(r, -7, 3); }},
        {"ThirdOverFour", [](uint64_t n) { return divide(divide(I(1), 3, n), 4, n); },
         [](mpfr_ptr r) { q(r, 1, 12); }},
        {"ThirdOverMinusOne", [](uint64_t n) { return divide(divide(I(1), 3, n), -1, n); },
         [](mpfr_ptr r) { q(r, -1, 3); }},
        {"ThirdOverMostNegative", [](uint64_t n) { return divide(divide(I(1), 3, n), INT64_MIN, n); },
         [](mpfr_ptr r) { q(r, -1, 3), mpfr_mul_2si(r, r, -63, MPFR_RNDN); }},
        {"SevenOverLargestOdd", [](uint64_t n) { return divide(I(7), INT64_MAX, n); },
         [](mpfr_ptr r) { mpfr_set_ui(r, 7, MPFR_RNDN), mpfr_div_si(r, r, INT64_MAX, MPFR_RNDN); }},
        {"ThirdShiftedByMinusOne", [](uint64_t n) { return shift(divide(I(1), 3, n), -1); },
         [](mpfr_ptr r) { q(r, 1, 6); }},
        {"ThirdShiftedBy64", [](uint64_t n) { return shift(divide(I(1), 3, n), 64); },
         [](mpfr_ptr r) { q(r, 1, 3), mpfr_mul_2si(r, r, 64, MPFR_RNDN); }},
        {"ThirdShiftedBy65", [](uint64_t n) { return shift(divide(I(1), 3, n), 65); },
         [](mpfr_ptr r) { q(r, 1, 3), mpfr_mul_2si(r, r, 65, MPFR_RNDN); }},
        {"MinusFiveShiftedByMinus130", [](uint64_t) { return shift(I(-5), -130); },
         [](mpfr_ptr r) { mpfr_set_si_2exp(r, -5, -130, MPFR_RNDN); }},
        {"FirstCoefficientMinusThree",
         [](uint64_t n) { return combination({-3}, list(divide(I(1), 7, n)), n); }, [](mpfr_ptr r) { q(r, -3, 7); }},
        {"MinusThreeSeventhsPlusOne",
         [](uint64_t n) { return combination({-3, 1}, list(divide(I(1), 7, n), I(1)), n); },
         [](mpfr_ptr r) { q(r, 4, 7); }},
        {"ZeroCoefficientDropsItsTerm",
         [](uint64_t n) { return combination({0, 2}, list(divide(I(1), 3, n), divide(I(1), 7, n)), n); },
         [](mpfr_ptr r) { q(r, 2, 7); }},
        {"MostNegativeCoefficient",
         [](uint64_t n) {
             // The value is -2^63 / 3 + 1/5. The coefficient's magnitude cannot be had by negating
             // it as int64_t, which would overflow.
             return combination({INT64_MIN, 1}, list(divide(I(1), 3, n), divide(I(1), 5, n)), n);
         },
         [](mpfr_ptr r) {
             MpfrValue t(mpfr_get_prec(r));
             mpfr_set_si_2exp(r, -1, 63, MPFR_RNDN);
             mpfr_div_ui(r, r, 3, MPFR_RNDN);
             mpfr_set_ui(t, 1, MPFR_RNDN);
             mpfr_div_ui(t, t, 5, MPFR_RNDN);
             mpfr_add(r, r, t, MPFR_RNDN);
         }},
        {"SumOfThreeTerms",
         [](uint64_t n) {
             // Over the common denominator 42, 1 - 1/3 + 5 * (1/7 / 2) is 42 - 14 + 15 = 43, so
             // the value is 43/42.
             return combination({1, -1, 5}, list(I(1), divide(I(1), 3, n), shift(divide(I(1), 7, n), -1)), n);
         },
         [](mpfr_ptr r) { q(r, 1 * 42 - 14 + 15, 42); }},
        {"ProductOfThree",
         [](uint64_t n) {
             // With three operands the first product is itself an operand of the second, and the
             // integer leaf brings in the negative sign: 1/3 * 1/7 * -5 = -5/21.
             return std::make_unique<FormulaB_Multiply>(list(divide(I(1), 3, n), divide(I(1), 7, n), I(-5)), n, tds);
         },
         [](mpfr_ptr r) { q(r, -5, 21); }},
        {"QuotientOfFormulas",
         [](uint64_t n) { return std::make_unique<FormulaB_DivideFloat>(I(-1), divide(I(7), 3, n), n, tds); },
         [](mpfr_ptr r) { q(r, -3, 7); }},
        {"MinusThreeCubed", [](uint64_t n) { return std::make_unique<FormulaB_PowerWord_uL>(-3, 3, n, tds); },
         [](mpfr_ptr r) { mpfr_set_si(r, -27, MPFR_RNDN); }},
        {"MinusThreeSquared", [](uint64_t n) { return std::make_unique<FormulaB_PowerWord_uL>(-3, 2, n, tds); },
         [](mpfr_ptr r) { mpfr_set_si(r, 9, MPFR_RNDN); }},
        {"ThreeToThe1000", [](uint64_t n) { return std::make_unique<FormulaB_PowerWord_uL>(3, 1000, n, tds); },
         [](mpfr_ptr r) { mpfr_ui_pow_ui(r, 3, 1000, MPFR_RNDN); }},
        {"MostNegativeCubed",
         [](uint64_t n) { return std::make_unique<FormulaB_PowerWord_uL>(INT64_MIN, 3, n, tds); },
         [](mpfr_ptr r) { mpfr_set_si_2exp(r, -1, 189, MPFR_RNDN); }},
        {"MostNegativeToTheMinusOne",
         [](uint64_t n) { return std::make_unique<FormulaB_PowerWord_nL>(INT64_MIN, 1, n, tds); },
         [](mpfr_ptr r) { mpfr_set_si_2exp(r, -1, -63, MPFR_RNDN); }},
        {"OneToTheMinusOne", [](uint64_t n) { return std::make_unique<FormulaB_PowerWord_nL>(1, 1, n, tds); },
         [](mpfr_ptr r) { mpfr_set_ui(r, 1, MPFR_RNDN); }},
        {"MinusTwoToTheMinusOne", [](uint64_t n) { return std::make_unique<FormulaB_PowerWord_nL>(-2, 1, n, tds); },
         [](mpfr_ptr r) { q(r, -1, 2); }},
        {"MinusSevenToTheMinusOne",
         [](uint64_t n) { return std::make_unique<FormulaB_PowerWord_nL>(-7, 1, n, tds); },
         [](mpfr_ptr r) { q(r, -1, 7); }},
        {"MinusSevenToTheMinusFive",
         [](uint64_t n) { return std::make_unique<FormulaB_PowerWord_nL>(-7, 5, n, tds); },
         [](mpfr_ptr r) { q(r, -1, 16807); }},
        {"FormulaSevenToTheMinusFive",
         [](uint64_t n) { return std::make_unique<FormulaB_Power_nL>(I(7), 5, n, tds); },
         [](mpfr_ptr r) { q(r, 1, 16807); }},
        {"FormulaInverse", [](uint64_t n) { return std::make_unique<FormulaB_Power_nL>(divide(I(3), 7, n), 1, n, tds); },
         [](mpfr_ptr r) { q(r, 7, 3); }},
        {"FormulaSquare", [](uint64_t n) { return std::make_unique<FormulaB_Power_uL>(divide(I(1), 3, n), 2, n, tds); },
         [](mpfr_ptr r) { q(r, 1, 9); }},
        {"FormulaFifthPower",
         [](uint64_t n) { return std::make_unique<FormulaB_Power_uL>(divide(I(-2), 3, n), 5, n, tds); },
         [](mpfr_ptr r) { q(r, -32, 243); }},
        {"FormulaToTheZero", [](uint64_t n) { return std::make_unique<FormulaB_Power_nL>(divide(I(1), 3, n), 0, n, tds); },
         [](mpfr_ptr r) { mpfr_set_ui(r, 1, MPFR_RNDN); }},
    };
    return cases;
}

class Values : public ::testing::TestWithParam<uint64_t> {};
INSTANTIATE_TEST_SUITE_P(Digits, Values, ::testing::Values(1000, 100000),
                         [](const auto& info) { return std::to_string(info.param) + "digits"; });

// Builds the tree for n words, runs it in buffers of exactly its declared sizes, then compares
// with the oracle. Intact guard words show that the run stayed within result_words and
// workspace_bytes.
TEST_P(Values, AgreeWithMpfrInExactlyTheirFigures) {
    const uint64_t n = words_for(GetParam());
    const ComputeContext parameters = context();
    for (const ValueCase& c : value_cases()) {
        SCOPED_TRACE(c.name);
        const FormulaBPtr e = c.make(n);
        const Guarded g(*e, parameters);
        EXPECT_TRUE(g.run.intact());
        MpfrValue want(test::oracle_bits(n));
        c.want(want);
        // Zero has length 0 and no top word to look at; for anything else the top word must be
        // non-zero, so that length is the true size.
        if (g.value().length != 0) {
            EXPECT_NE(g.value().words[g.value().length - 1], 0u) << "top word zero";
        }
        // Agreement is asked for to n - 1 of the n words, which leaves the lowest word to
        // rounding.
        EXPECT_TRUE(test::agrees_to(g.value(), want, n - 1));
    }
}

TEST(Values, EqualTermsWithOppositeCoefficientsCancelToZero) {
    const uint64_t n = words_for(1000);
    struct Case {
        const char* name;
        FormulaBPtr e;
    };
    // The first two subtract equal values from either side. The third has no term left once the
    // coefficient 0 drops its only one, and the last would have exponent 1 if the whole word in 65
    // were applied to a zero.
    Case cases[] = {
        {"(1, -1) of 1/3", combination({1, -1}, list(divide(I(1), 3, n), divide(I(1), 3, n)), n)},
        {"(-1, 1) of 1/3", combination({-1, 1}, list(divide(I(1), 3, n), divide(I(1), 3, n)), n)},
        {"coefficient 0 alone", combination({0}, list(divide(I(1), 3, n)), n)},
        {"zero shifted", shift(I(0), 65)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Guarded g(*c.e, context());
        EXPECT_TRUE(g.run.intact());
        EXPECT_EQ(g.value().length, 0u);
        EXPECT_EQ(g.value().exponent, 0);
    }
}

TEST(Values, IntegerLeavesHoldOneWordAndASign) {
    struct Case {
        int64_t v;
        uint64_t length, word;
        uint8_t sign;
    };
    // Sign 1 means positive and 0 negative, and zero carries 0 with length 0. INT64_MIN fits one
    // word because the magnitude is stored unsigned, as 2^63.
    for (const Case& c : {Case{0, 0, 0, 0}, Case{-1, 1, 1, 0}, Case{5, 1, 5, 1},
                          Case{INT64_MIN, 1, uint64_t(1) << 63, 0}}) {
        SCOPED_TRACE(c.v);
        const FormulaB_Integer e(c.v);
        EXPECT_EQ(e.result_words, 1u);
        EXPECT_EQ(e.workspace_bytes, 0u);
        const Guarded g(e, context(), nullptr, false);
        EXPECT_TRUE(g.run.intact());
        EXPECT_FALSE(g.separated) << "the leaf leaves the flag alone";
        EXPECT_EQ(g.value().length, c.length);
        EXPECT_EQ(g.value().sign, c.sign);
        EXPECT_EQ(g.value().exponent, 0);
        if (c.length == 1) {
            EXPECT_EQ(g.value().words[0], c.word);
        }
    }
}

// A shift of 64 bits is one word of exponent and nothing else; 65 also
// doubles; -1 lowers one word and multiplies by 2^63.
TEST(Values, ShiftsMoveWholeWordsThenTheRemainder) {
    struct Case {
        int64_t s;
        int64_t exponent;
        std::vector<uint64_t> words;
    };
    // The shift splits as s = 64 * words + rest with rest from 0 to 63, so -1 is one word down and
    // 63 bits up. Words are listed lowest first: 3 * 2^63 = 2^64 + 2^63 is {2^63, 1}, which both
    // 63 and -1 give, with exponents 0 and -1.
    for (const Case& c : {Case{64, 1, {3}}, Case{65, 1, {6}}, Case{-1, -1, {uint64_t(1) << 63, 1}},
                          Case{63, 0, {uint64_t(1) << 63, 1}}, Case{-64, -1, {3}}}) {
        SCOPED_TRACE(c.s);
        const FormulaBPtr e = shift(I(3), c.s);
        const Guarded g(*e, context());
        EXPECT_EQ(g.value().exponent, c.exponent);
        EXPECT_EQ(std::vector<uint64_t>(g.value().words, g.value().words + g.value().length), c.words);
    }
}

// A huge exponent of an integer base: no size depends on it, and the power
// lands where e log2(3) bits put it.
TEST(Values, HugeExponentOfAnIntegerBaseKeepsItsSizes) {
    // 3^(2^62) is far too large to write out; the result keeps its leading words and the exponent
    // field carries the rest.
    const uint64_t n = 12, e = uint64_t(1) << 62;
    const FormulaB_PowerWord_uL small(3, 7, n, tds);
    const FormulaB_PowerWord_uL huge(3, e, n, tds);
    EXPECT_EQ(huge.result_words, small.result_words);
    EXPECT_EQ(huge.workspace_bytes, small.workspace_bytes);
    const Guarded g(huge, context());
    EXPECT_TRUE(g.run.intact());
    // log2(3^e) = e log2(3): its integer part gives the top word's place,
    // its fraction the leading bits.
    MpfrValue bits(64 * n + 256), fraction(64 * n + 256), top(64);
    mpfr_set_ui(bits, 3, MPFR_RNDN);
    mpfr_log2(bits, bits, MPFR_RNDN);
    mpfr_mul_2ui(bits, bits, 62, MPFR_RNDN);
    // The fraction has to be taken before the floor overwrites bits.
    mpfr_frac(fraction, bits, MPFR_RNDN);
    mpfr_floor(bits, bits);
    // 2^62 * 1.585 is about 7.3 * 10^18, below 2^63, so the integer part fits an unsigned word.
    const uint64_t whole = mpfr_get_ui(bits, MPFR_RNDN);
    // The leading bit of the power is bit number whole, which lies in word whole / 64; exponent +
    // length - 1 is the place of the view's top word.
    EXPECT_EQ(g.value().exponent + static_cast<int64_t>(g.value().length) - 1, static_cast<int64_t>(whole / 64));
    // Within the top word the leading bit sits at whole % 64, so 2^(whole % 64 + fraction) is that
    // word's value with the bits below it as a fraction.
    mpfr_add_ui(fraction, fraction, whole % 64, MPFR_RNDN);
    mpfr_ui_pow(fraction, 2, fraction, MPFR_RNDN);  // the top word with its fraction
    mpfr_set_ui(top, g.value().words[g.value().length - 1], MPFR_RNDN);
    // What is left after taking the stored word away must lie in [0, 1): the word is the true
    // value cut off, neither rounded up nor one too small.
    mpfr_sub(fraction, fraction, top, MPFR_RNDN);
    EXPECT_GE(mpfr_get_d(fraction, MPFR_RNDN), 0.0);
    EXPECT_LT(mpfr_get_d(fraction, MPFR_RNDN), 1.0);
}

// ---- workspace ----

struct Built {
    const char* name;
    const char* run_name;
    FormulaBPtr e;
};

// Exponents that take a route of their own have separate entries: a square, an inverse, and the
// inverse of a word. Entries are pushed one at a time because Built holds a move-only pointer,
// which an initializer list could not hand over. The integer leaf is absent, since its workspace
// is 0 bytes and cannot be made smaller.
std::vector<Built> one_of_each(uint64_t n) {
    std::vector<Built> v;
    v.push_back({"Shift", "FormulaB_Shift::run()", shift(divide(I(1), 3, n), 65)});
    v.push_back({"LinearCombination", "FormulaB_LinearCombination::run()",
                 combination({2, -3}, list(divide(I(1), 3, n), divide(I(1), 7, n)), n)});
    v.push_back({"Multiply", "FormulaB_Multiply::run()",
                 std::make_unique<FormulaB_Multiply>(list(divide(I(1), 3, n), divide(I(1), 7, n)), n, tds)});
    v.push_back({"DivideWord", "FormulaB_DivideWord::run()", divide(I(1), 3, n)});
    v.push_back({"DivideFloat", "FormulaB_DivideFloat::run()",
                 std::make_unique<FormulaB_DivideFloat>(I(1), divide(I(7), 3, n), n, tds)});
    v.push_back({"Power_uL square", "FormulaB_Power_uL::run()",
                 std::make_unique<FormulaB_Power_uL>(divide(I(1), 3, n), 2, n, tds)});
    v.push_back({"Power_uL", "FormulaB_Power_uL::run()",
                 std::make_unique<FormulaB_Power_uL>(divide(I(1), 3, n), 5, n, tds)});
    v.push_back({"Power_nL inverse", "FormulaB_Power_nL::run()",
                 std::make_unique<FormulaB_Power_nL>(divide(I(1), 3, n), 1, n, tds)});
    v.push_back({"Power_nL", "FormulaB_Power_nL::run()",
                 std::make_unique<FormulaB_Power_nL>(divide(I(1), 3, n), 5, n, tds)});
    v.push_back({"PowerWord_uL", "FormulaB_PowerWord_uL::run()", std::make_unique<FormulaB_PowerWord_uL>(3, 77, n, tds)});
    v.push_back({"PowerWord_nL", "FormulaB_PowerWord_nL::run()", std::make_unique<FormulaB_PowerWord_nL>(3, 77, n, tds)});
    v.push_back({"PowerWord_nL by a word", "FormulaB_PowerWord_nL::run()",
                 std::make_unique<FormulaB_PowerWord_nL>(3, 1, n, tds)});
    return v;
}

class Workspace : public ::testing::TestWithParam<uint64_t> {};
INSTANTIATE_TEST_SUITE_P(Digits, Workspace, ::testing::Values(1000, 100000),
                         [](const auto& info) { return std::to_string(info.param) + "digits"; });

TEST_P(Workspace, EachEvaluatorRunsInItsFiguresAndRefusesOneByteLess) {
    const uint64_t n = words_for(GetParam());
    const ComputeContext parameters = context();
    for (const Built& b : one_of_each(n)) {
        SCOPED_TRACE(b.name);
        // Keeps the subtraction below from wrapping around at 0.
        ASSERT_GT(b.e->workspace_bytes, 0u);
        {
            const Guarded g(*b.e, parameters);
            EXPECT_TRUE(g.run.intact());
        }
        ConstantRun short_run(b.e->result_words, b.e->workspace_bytes - 1);
        bool separated = true;
        const VariableTableB scope;
        try {
            b.e->run(separated, parameters, nullptr, scope, short_run.D.view, short_run.buffer());
            ADD_FAILURE() << "ran in one byte less";
        } catch (const BufferTooSmallException& x) {
            // The outer evaluator has to be the one that refuses. Shift needs no more workspace
            // than the division inside it, so a check left to the operand would report
            // FormulaB_DivideWord::run() instead.
            EXPECT_EQ(x.function, b.run_name);
            EXPECT_EQ(x.buffer_size, b.e->workspace_bytes - 1);
            EXPECT_EQ(x.required_size, b.e->workspace_bytes);
        }
        EXPECT_TRUE(short_run.intact());
        EXPECT_TRUE(short_run.workspace.untouched()) << "refused before any work";
    }
}

// ---- what they show ----

struct Shown {
    std::vector<std::string> lines;
    std::string log;
    bool separated;
};

// Runs the tree once with a line sink and an event log attached and collects both. Guarded runs in
// its constructor, so both are complete by the next statement, and the log's text is taken before
// the local log object goes.
Shown show(const FormulaEvaluatorB& e, bool separated) {
    test::LineSink sink;
    EventLog events;
    const Guarded g(e, test::with_log(context(), &events), &sink, separated);
    return Shown{sink.lines, events.text(), g.separated};
}

TEST(Shown, StepsInOrderAndTheSeparatorFlag) {
    const uint64_t n = 60;
    struct Case {
        const char* name;
        FormulaBPtr e;
        std::vector<std::string> lines;
        bool separated_after;
    };
    // A shown step leaves the flag false, and a combination that finds it false prints the empty
    // line and sets it true. Trees that show nothing leave it as it was, but for the word power
    // -1, which shows no line and still clears it. A product of k operands takes k - 1
    // multiplications: three operands show two, one operand none.
    Case cases[] = {
        {"Shift", shift(I(3), 5), {"[Shift...]"}, false},
        {"Shift of zero", shift(I(0), 5), {"[Shift...]"}, false},
        {"DivideWord", divide(I(1), 3, n), {"[Small Divide...]"}, false},
        {"Multiply of three",
         std::make_unique<FormulaB_Multiply>(list(divide(I(1), 3, n), I(5), I(7)), n, tds),
         {"[Small Divide...]", "[Large Multiply...]", "[Large Multiply...]"},
         false},
        {"Multiply of one", std::make_unique<FormulaB_Multiply>(list(I(5)), n, tds), {}, true},
        {"Power 0", std::make_unique<FormulaB_Power_uL>(divide(I(1), 3, n), 0, n, tds), {}, true},
        {"Power 1", std::make_unique<FormulaB_Power_uL>(divide(I(1), 3, n), 1, n, tds), {"[Small Divide...]"},
         false},
        {"Power 2", std::make_unique<FormulaB_Power_uL>(I(3), 2, n, tds), {"[Squaring...]"}, false},
        {"Power 5", std::make_unique<FormulaB_Power_uL>(I(3), 5, n, tds), {"[Powering...]"}, false},
        {"Power -1", std::make_unique<FormulaB_Power_nL>(I(3), 1, n, tds), {"[Inverting...]"}, false},
        {"Power -5", std::make_unique<FormulaB_Power_nL>(I(3), 5, n, tds), {"[Powering...]", "[Inverting...]"},
         false},
        {"Power word 5", std::make_unique<FormulaB_PowerWord_uL>(3, 5, n, tds), {"[Powering...]"}, false},
        {"Power word -5", std::make_unique<FormulaB_PowerWord_nL>(3, 5, n, tds), {"[Powering...]", "[Inverting...]"},
         false},
        {"Power word -1", std::make_unique<FormulaB_PowerWord_nL>(-2, 1, n, tds), {}, false},
        {"Combination of integers", combination({1, 2, 3}, list(I(1), I(2), I(3)), n), {}, true},
        {"Combination after a step", combination({1, 2}, list(divide(I(1), 3, n), I(2)), n),
         {"[Small Divide...]", ""}, true},
        {"Combination, step in the second term", combination({1, 2}, list(I(1), divide(I(1), 3, n)), n),
         {"[Small Divide...]", ""}, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shown s = show(*c.e, true);
        EXPECT_EQ(s.lines, c.lines);
        EXPECT_EQ(s.separated, c.separated_after);
    }
}

TEST(Shown, CombinationPrintsOneEmptyLineExactlyWhenNotSeparated) {
    // Three terms take two additions, yet one empty line appears: once it is out the flag is set,
    // so the rest of the sum adds none. run() is const, so the same tree can be run twice.
    const FormulaBPtr e = combination({1, -1, 4}, list(I(1), I(2), I(3)), 60);
    const Shown apart = show(*e, false);
    EXPECT_EQ(apart.lines, std::vector<std::string>{""});
    EXPECT_TRUE(apart.separated);
    EXPECT_EQ(show(*e, true).lines, std::vector<std::string>{});
}

TEST(Shown, EventLogNamesTheOperations) {
    const uint64_t n = 60;
    const FormulaBPtr e = std::make_unique<FormulaB_Multiply>(
        list(shift(divide(I(1), 3, n), 1), std::make_unique<FormulaB_Power_nL>(I(3), 2, n, tds),
             std::make_unique<FormulaB_Power_uL>(I(3), 2, n, tds)),
        n, tds);
    const std::string log = show(*e, true).log;
    size_t at = 0;
    for (const char* name : {"Small Divide", "Shift", "Powering", "Inverting", "Large Multiply", "Squaring",
                             "Large Multiply"}) {
        // The search goes on from just past the last hit, so the names must come in this order and
        // the second "Large Multiply" needs an entry of its own. The order also shows that the
        // product is folded as it goes: the third operand's squaring comes after the first
        // multiplication.
        const size_t next = log.find(name, at);
        ASSERT_NE(next, std::string::npos) << name << " after " << at << " in\n" << log;
        at = next + 1;
    }
}

TEST(Shown, NothingWithoutAProgressSink) {
    const uint64_t n = 60;
    const FormulaBPtr e = combination({1, 2}, list(divide(I(1), 3, n), I(2)), n);
    // With a sink this tree would show both a step and the separator line, so empty output covers
    // the two.
    test::ConsoleCapture console("", false);
    const Guarded g(*e, context(), nullptr, false);
    EXPECT_EQ(console.output(), "");
}

// ---- zero divisors ----

TEST(Failures, ZeroDivisorsAndBasesSayDivideByZero) {
    const uint64_t n = 60;
    struct Case {
        const char* name;
        FormulaBPtr e;
    };
    // The trees are made outside the try, so building them must not throw; the zero is found while
    // running. A zero base under a negative exponent counts as a division by zero, be it a word or
    // a formula, for exponent -1 as for larger ones.
    Case cases[] = {
        {"by the word 0", divide(I(5), 0, n)},
        {"by a zero formula", std::make_unique<FormulaB_DivideFloat>(I(5), I(0), n, tds)},
        {"0^-1", std::make_unique<FormulaB_PowerWord_nL>(0, 1, n, tds)},
        {"0^-3", std::make_unique<FormulaB_PowerWord_nL>(0, 3, n, tds)},
        {"zero formula ^-1", std::make_unique<FormulaB_Power_nL>(I(0), 1, n, tds)},
        {"zero formula ^-2", std::make_unique<FormulaB_Power_nL>(I(0), 2, n, tds)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConstantRun run(c.e->result_words, c.e->workspace_bytes);
        bool separated = true;
        const VariableTableB scope;
        try {
            c.e->run(separated, context(), nullptr, scope, run.D.view, run.buffer());
            ADD_FAILURE() << "no error";
        } catch (const ArithmeticException& x) {
            EXPECT_EQ(x.message, "Divide by zero.");
        }
        EXPECT_TRUE(run.intact());
    }
}

// ---- exponent bound ----

// Shifts of whole words piled onto the integer 1 until the exponent is
// exactly at or just past the bound in either direction.
FormulaBPtr shifted_words(std::vector<int64_t> word_shifts) {
    FormulaBPtr e = I(1);
    // An entry counts words and becomes 64 times as many bits. INT64_MIN / 64 = -2^57 words is
    // exactly INT64_MIN bits, the lowest shift an int64_t holds. One shift cannot reach the bound,
    // so the tree nests one Shift per entry and the exponents add up.
    for (int64_t w : word_shifts) e = shift(std::move(e), w == INT64_MIN / 64 ? INT64_MIN : w * 64);
    return e;
}

TEST(ExponentBound, PassesAtTheBoundAndRaisesPastIt) {
    // 2^57 - 1 is the largest word count whose bits fit upward: 64 (2^57 - 1) = 2^63 - 64, while
    // 2^57 words would be 2^63. Downward, 2^57 words still fit.
    const int64_t big = (int64_t(1) << 57) - 1, most_negative = INT64_MIN / 64;
    std::vector<int64_t> up(16, big), down(15, most_negative);
    up.push_back(15);    // 16 (2^57 - 1) + 15 = 2^61 - 1
    down.push_back(-big);  // -15 2^57 - (2^57 - 1) = -(2^61 - 1)
    struct Case {
        const char* name;
        std::vector<int64_t> shifts;
        bool raises;
        int64_t exponent;
    };
    // The sums above land on the bound itself, 2^61 - 1, so one more word in the same direction is
    // the smallest step past it.
    std::vector<int64_t> up_past = up, down_past = down;
    up_past.push_back(1);
    down_past.push_back(-1);
    for (const Case& c : {Case{"up to the bound", up, false, formula_exponent_limit},
                          Case{"down to the bound", down, false, -formula_exponent_limit},
                          Case{"one past it upward", up_past, true, formula_exponent_limit + 1},
                          Case{"one past it downward", down_past, true, -formula_exponent_limit - 1}}) {
        SCOPED_TRACE(c.name);
        const FormulaBPtr e = shifted_words(c.shifts);
        ConstantRun run(e->result_words, e->workspace_bytes);
        bool separated = true;
        const VariableTableB scope;
        try {
            e->run(separated, context(), nullptr, scope, run.D.view, run.buffer());
            EXPECT_FALSE(c.raises);
            EXPECT_EQ(run.D.view.exponent, c.exponent);
        } catch (const ExponentOverflowException& x) {
            EXPECT_TRUE(c.raises);
            EXPECT_EQ(x.function, "Shift()");
            // The exception carries the exponent that would have resulted, and the limit with the
            // sign of the direction.
            EXPECT_EQ(x.value, c.exponent);
            EXPECT_EQ(x.limit, c.exponent > 0 ? formula_exponent_limit : -formula_exponent_limit);
        }
    }
}

// ---- figures ----

class HugeLeaf final : public FormulaEvaluatorB {
public:
    // Claims sizes without holding anything, so a constructor can be given figures near 2^64 with
    // no memory behind them. Running it fails the test: it is meant for trees that are refused or
    // that skip their operand.
    HugeLeaf(uint64_t words, uint64_t bytes) {
        result_words = words;
        workspace_bytes = bytes;
    }
    void run(bool&, const ComputeContext&, ConsoleStatus*, const VariableTableB&, BigFloat64&,
             const AlignedBufferC&) const override {
        ADD_FAILURE() << "a refused evaluator ran";
    }
};

FormulaBPtr huge(uint64_t words, uint64_t bytes = 0) { return std::make_unique<HugeLeaf>(words, bytes); }


TEST(Figures, ShiftAddsACarryWordAndKeepsTheWorkspace) {
    const FormulaBPtr inner = divide(I(1), 3, 60);
    const uint64_t w = inner->result_words, b = inner->workspace_bytes;
    // A Shift reserves a carry word for negative shifts as well: -7 bits is one word down and 57
    // bits up, which can still spill into a new top word. Two nested shifts therefore give w + 2.
    const FormulaB_Shift twice(shift(divide(I(1), 3, 60), 5), -7, 60, tds);
    EXPECT_EQ(twice.result_words, w + 2);
    EXPECT_EQ(twice.workspace_bytes, b);
}

class LeafS final : public FormulaEvaluatorS {
public:
    LeafS(uint64_t w, uint64_t m, uint64_t f, uint64_t h) {
        result_words = w;
        memory_bytes = m;
        far_peak_bytes = f;
        far_held_bytes = h;
    }
};
FormulaSPtr leaf_s(uint64_t w, uint64_t m, uint64_t f, uint64_t h) { return std::make_unique<LeafS>(w, m, f, h); }

TEST(Figures, SwapShiftAndCombination) {
    const uint64_t p = 100;
    const SwapContext swap{};
    const FormulaS_Shift s(leaf_s(10, 20, 30, 40), 3);
    EXPECT_EQ(s.result_words, 11u);
    EXPECT_EQ(s.memory_bytes, 20u);
    EXPECT_EQ(s.far_peak_bytes, 30u);
    EXPECT_EQ(s.far_held_bytes, 40u);

    std::vector<FormulaSPtr> one;
    one.push_back(leaf_s(10, 20, 30, 40));
    const FormulaS_LinearCombination c1(swap, {3}, std::move(one), p);
    EXPECT_EQ(c1.result_words, 11u);
    EXPECT_EQ(c1.memory_bytes, 20u);
    // This equals 8 * (10 + 11) = 168 bytes, room for the term of 10 words beside its product of
    // 11, and more than the leaf's own peak of 30.
    EXPECT_EQ(c1.far_peak_bytes, 16u * 10 + 8);
    EXPECT_EQ(c1.far_held_bytes, 40u);

    std::vector<FormulaSPtr> two;
    two.push_back(leaf_s(1, 0, 0, 0));
    two.push_back(leaf_s(1, 0, 0, 0));
    const FormulaS_LinearCombination c2(swap, {1, 1}, std::move(two), p);
    EXPECT_EQ(c2.result_words, p + 2);
    EXPECT_EQ(c2.memory_bytes, 0u);
    // p + 7 follows the pattern spelled out for three terms below: 2 words of partial sum, here
    // the first term and its carry, then p + 3, then twice the one-word term. Likewise the held 24
    // bytes are 8 * (2 + 1).
    EXPECT_EQ(c2.far_peak_bytes, 8 * (p + 7));
    EXPECT_EQ(c2.far_held_bytes, 24u);

    // A third term holds the partial sum at p + 2 words beside it.
    std::vector<FormulaSPtr> three;
    three.push_back(leaf_s(1, 0, 0, 0));
    three.push_back(leaf_s(1, 0, 0, 0));
    three.push_back(leaf_s(50, 7, 9000, 5000));
    const FormulaS_LinearCombination c3(swap, {1, 1, 1}, std::move(three), p);
    EXPECT_EQ(c3.memory_bytes, 7u);
    // With p = 100 the first choice is 8 * 305 = 2440 and the second 9000 + 816 = 9816, so the
    // third term's own peak beside the partial sum decides. In the same way the held figure is 816
    // + 5000 = 5816 against 8 * 152 = 1216.
    EXPECT_EQ(c3.far_peak_bytes, std::max<uint64_t>(8 * (p + 2 + p + 3 + 100), 9000 + 8 * (p + 2)));
    EXPECT_EQ(c3.far_held_bytes, std::max<uint64_t>(8 * (p + 2) + 5000, 8 * (p + 2 + 50)));
}

TEST(Figures, CombinationBuffersHoldTheWidestTermAndItsCarry) {
    const uint64_t n = 20;
    // A later term wider than the sum: its buffer and the copy follow it.
    const FormulaB_LinearCombination c({1, 1}, list(I(1), huge(40, 100)), n, tds);
    // 40 words and a carry are 41, which rounded up to a multiple of 8 gives 48. The workspace is
    // two buffers of that size, 768 bytes, while the result stays at n + 3 = 23 words.
    EXPECT_EQ(c.term_words, 48u);
    EXPECT_EQ(c.result_words, n + 3);
    EXPECT_EQ(c.workspace_bytes, 2 * 8 * 48u);
    const FormulaB_LinearCombination d({1, 1}, list(huge(40, 5000), huge(1, 1000)), n, tds);
    // The wide term comes first here, and it widens the result to 40 + 1 words instead of the term
    // buffers. The workspace is then the first term's own 5000 bytes, far above two 24-word
    // buffers at 384.
    EXPECT_EQ(d.term_words, 24u);
    EXPECT_EQ(d.result_words, 41u);
    EXPECT_EQ(d.workspace_bytes, 5000u);
}

// ---- sizes past 64 bits ----

TEST(Values, PowerZeroIsOneWithoutRunningTheBase) {
    for (bool negative : {false, true}) {
        SCOPED_TRACE(negative);
        // The base is a HugeLeaf, whose run() fails the test, so this passes when exponent 0 is
        // answered without evaluating it. The casts give both arms of the conditional one type.
        const FormulaBPtr e = negative ? FormulaBPtr(std::make_unique<FormulaB_Power_nL>(huge(10), 0, 60, tds))
                                       : FormulaBPtr(std::make_unique<FormulaB_Power_uL>(huge(10), 0, 60, tds));
        const Guarded g(*e, context(), nullptr, false);
        EXPECT_TRUE(g.run.intact());
        ASSERT_EQ(g.value().length, 1u);
        EXPECT_EQ(g.value().words[0], 1u);
        EXPECT_EQ(g.value().sign, 1);
        EXPECT_EQ(g.value().exponent, 0);
        EXPECT_FALSE(g.separated);
    }
}

TEST(Sizes, FiguresPast64BitsAreRefusedNotWrapped) {
    const uint64_t n = 60, top = UINT64_MAX;
    struct Case {
        const char* name;
        // Building is delayed in a function, so that the constructor throws inside the try below
        // and not while the table is made.
        std::function<void()> build;
        const char* function;
    };
    // A wrapped sum would yield a small figure and a buffer far too short: UINT64_MAX words and
    // one carry word would wrap to 0. top / 8 words is the largest count whose bytes fit in 64
    // bits, so a carry word on top passes the limit. The cases with top - 10 and top - 100 get
    // there through the operand's workspace.
    const std::vector<Case> cases = {
        {"Shift", [] { FormulaB_Shift(huge(top), 1, 60, tds); }, "FormulaB_Shift::FormulaB_Shift()"},
        {"LinearCombination of one", [] { FormulaB_LinearCombination({1}, list(huge(top)), 60, tds); },
         "FormulaB_LinearCombination::FormulaB_LinearCombination()"},
        {"LinearCombination's buffers",
         [&] { FormulaB_LinearCombination({1, 1}, list(I(1), huge(top / 8)), n, tds); },
         "FormulaB_LinearCombination::FormulaB_LinearCombination()"},
        {"LinearCombination's workspace",
         [&] { FormulaB_LinearCombination({1, 1}, list(I(1), huge(1, top - 100)), n, tds); },
         "FormulaB_LinearCombination::FormulaB_LinearCombination()"},
        {"Multiply", [&] { FormulaB_Multiply(list(I(1), huge(top / 8 - 3)), n, tds); },
         "FormulaB_Multiply::FormulaB_Multiply()"},
        {"DivideWord", [&] { FormulaB_DivideWord(huge(5, top - 10), 3, n); },
         "FormulaB_DivideWord::FormulaB_DivideWord()"},
        {"DivideFloat", [&] { FormulaB_DivideFloat(I(1), huge(top / 8 - 3), n, tds); },
         "FormulaB_DivideFloat::FormulaB_DivideFloat()"},
        {"Power_uL", [&] { FormulaB_Power_uL(huge(top / 8, 0), 3, n, tds); },
         "FormulaB_Power_uL::FormulaB_Power_uL()"},
        {"Power_nL", [&] { FormulaB_Power_nL(huge(10, top - 10), 1, n, tds); },
         "FormulaB_Power_nL::FormulaB_Power_nL()"},
        {"S Shift",
         [] {
             struct L final : FormulaEvaluatorS {
                 L() { result_words = UINT64_MAX; }
             };
             FormulaS_Shift(std::make_unique<L>(), 1);
         },
         "FormulaS_Shift::FormulaS_Shift()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.build();
            ADD_FAILURE() << "built";
        } catch (const LimitExceededException& x) {
            EXPECT_EQ(x.function, c.function);
        }
    }
}

}  // namespace
}  // namespace arithmetic_evaluators
}  // namespace kvp
