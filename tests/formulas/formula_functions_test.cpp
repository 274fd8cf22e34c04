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
#include <tuple>
#include <vector>

#include "console_capture.h"
#include "constants/algorithms/constant_algorithm.h"
#include "constants/constants_fixture.h"
#include "core/exceptions.h"
#include "functions/capturing_sink.h"
#include "multiply/plan_tables.h"
#include "platform/system/event_log.h"

namespace kvp {
// Named, not anonymous: the test files of a batch share one translation unit.
namespace formula_function_tests {

using test::ConstantRun;
using test::MpfrValue;

// Hands the integer over as an owning pointer, the form in which the composite evaluators take
// their operands.
FormulaBPtr int_leaf(int64_t v) { return std::make_unique<FormulaB_Integer>(v); }

// Words whose precision covers `digits` decimal digits with a word to spare.
uint64_t words_for_digits(uint64_t digits) {
    // 1000 digits need 1000 * 3.3219 / 64 = 51.9 words, rounded up to 52 and then 54 with the two
    // added; 100000 digits need 5190.5, which gives 5193.
    return static_cast<uint64_t>(std::ceil(static_cast<double>(digits) * std::log2(10.0) / 64.0)) + 2;
}

// A float holding the top p + 2 words of an MPFR value.
struct HeldValue {
    // The words belong to this object, so a value stays readable after the MPFR variable it was
    // taken from has been overwritten.
    std::vector<uint64_t> words;
    BigFloat64 view{};
    HeldValue(mpfr_srcptr v, uint64_t p) {
        // Filled in by words_of; the view must therefore be made after that call, from the same
        // pair of words and exponent.
        int64_t exponent = 0;
        words = test::words_of<uint64_t>(v, p + 2, exponent);
        view = test::view_of(words, exponent, 1);
    }
};

// pi and log 2 at p words, in the variables "pi" and "log2".
struct PiAndLog2 {
    // Held through pointers so that the views keep their addresses: the scope below stores raw
    // pointers to them, and these stay valid even if the whole struct is moved.
    std::unique_ptr<HeldValue> pi, log2;
    // Holds addresses and no numbers. It is declared last, so it is destroyed before the values it
    // points at.
    VariableTableB scope;
    explicit PiAndLog2(uint64_t p) {
        // One MPFR variable serves both constants. That works because HeldValue extracts its words
        // in the constructor, before the second mpfr_const call overwrites v.
        MpfrValue v(test::oracle_bits(p));
        mpfr_const_pi(v, MPFR_RNDN);
        pi = std::make_unique<HeldValue>(v, p);
        mpfr_const_log2(v, MPFR_RNDN);
        log2 = std::make_unique<HeldValue>(v, p);
        // The keys must match the names given to FormulaB_Log_AGM letter for letter; "Pi" or "log
        // 2" would not be found.
        scope.variables["pi"] = &pi->view;
        scope.variables["log2"] = &log2->view;
    }
};

// One row of the table that the value test and the workspace test both walk. The evaluator is
// described by a builder because its size depends on a precision that each test picks for itself.
struct ValueCase {
    // Shown in failure traces, and also read by the value test, which treats names starting with
    // "Log of the integer" differently. Renaming a row can therefore change what is checked.
    const char* name;
    // Compared with the function named in the exception when the workspace is too small. For a
    // nested row it is the outer evaluator's name, so that one has to check its buffer before its
    // operand checks its own.
    const char* run_name;  // of the outermost evaluator
    std::function<FormulaBPtr(uint64_t p, uint64_t tds)> build;
    // Writes the expected value into a variable that the caller has already initialised, at that
    // variable's precision.
    std::function<void(mpfr_ptr)> oracle;
};

// Takes the root of the magnitude of k first and inverts afterwards: x = 2, k = -2 gives sqrt(2) =
// 1.414 and then 0.707. k must not be 0, which would fall into the second branch and ask for a
// zeroth root.
void set_root(mpfr_ptr r, unsigned long x, long k) {  // x^(1/k), k may be negative
    mpfr_set_ui(r, x, MPFR_RNDN);
    if (k > 0) {
        mpfr_rootn_ui(r, r, static_cast<unsigned long>(k), MPFR_RNDN);
    } else {
        mpfr_rootn_ui(r, r, static_cast<unsigned long>(-k), MPFR_RNDN);
        mpfr_ui_div(r, 1, r, MPFR_RNDN);
    }
}

// The AGM is symmetric in its arguments, so one helper serves both operand orders: set_agm(r, 3,
// 2) is the reference for the evaluator given sqrt(2) first and 3 second.
void set_agm(mpfr_ptr r, unsigned long a, unsigned long b_root) {  // AGM(a, sqrt(b_root))
    // The temporaries take the precision of r; at MPFR's default precision sqrt(b_root) would be
    // cut short and spoil the reference.
    MpfrValue a_(mpfr_get_prec(r)), b(mpfr_get_prec(r));
    mpfr_set_ui(a_, a, MPFR_RNDN);
    mpfr_sqrt_ui(b, b_root, MPFR_RNDN);
    mpfr_agm(r, a_, b, MPFR_RNDN);
}

// The table is built on the first call and shared by reference afterwards. It holds recipes and no
// evaluators, so the tests cannot disturb each other through it. Nested rows feed one evaluator's
// result to another, and the integer leaves 7 and 49 cover operands much shorter than the
// precision.
const std::vector<ValueCase>& value_cases() {
    static const std::vector<ValueCase> cases = {
        {"InvsqrtWord 2", "FormulaB_InvsqrtWord::run()",
         [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_InvsqrtWord>(2, p, t); },
         [](mpfr_ptr r) { set_root(r, 2, -2); }},
        {"InvsqrtWord 4", "FormulaB_InvsqrtWord::run()",
         [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_InvsqrtWord>(4, p, t); },
         [](mpfr_ptr r) { mpfr_set_d(r, 0.5, MPFR_RNDN); }},
        {"SqrtWord 2", "FormulaB_SqrtWord::run()",
         [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_SqrtWord>(2, p, t); },
         [](mpfr_ptr r) { set_root(r, 2, 2); }},
        {"SqrtWord 4", "FormulaB_SqrtWord::run()",
         [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_SqrtWord>(4, p, t); },
         [](mpfr_ptr r) { mpfr_set_ui(r, 2, MPFR_RNDN); }},
        {"InvsqrtFloat of Sqrt 3", "FormulaB_InvsqrtFloat::run()",
         [](uint64_t p, uint64_t t) {
             // The exponents multiply: the inverse square root of 3^(1/2) is 3^(-1/4), hence k =
             // -4 in the reference.
             return std::make_unique<FormulaB_InvsqrtFloat>(std::make_unique<FormulaB_SqrtWord>(3, p, t), p, t);
         },
         [](mpfr_ptr r) { set_root(r, 3, -4); }},
        {"InvsqrtFloat of 7", "FormulaB_InvsqrtFloat::run()",
         [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_InvsqrtFloat>(int_leaf(7), p, t); },
         [](mpfr_ptr r) { set_root(r, 7, -2); }},
        {"SqrtFloat of Invsqrt 7", "FormulaB_SqrtFloat::run()",
         [](uint64_t p, uint64_t t) {
             // The same exponent reached the other way round, a square root taken of an inverse
             // root: (7^(-1/2))^(1/2) = 7^(-1/4).
             return std::make_unique<FormulaB_SqrtFloat>(std::make_unique<FormulaB_InvsqrtWord>(7, p, t), p, t);
         },
         [](mpfr_ptr r) { set_root(r, 7, -4); }},
        {"SqrtFloat of 49", "FormulaB_SqrtFloat::run()",
         [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_SqrtFloat>(int_leaf(49), p, t); },
         [](mpfr_ptr r) { mpfr_set_ui(r, 7, MPFR_RNDN); }},
        {"InvNthRoot 7 of Sqrt 3", "FormulaB_InvNthRootFloat::run()",
         [](uint64_t p, uint64_t t) {
             // Degree 7 applied to 3^(1/2) gives 3^(-1/14), so the reference takes a single 14th
             // root and inverts it.
             return std::make_unique<FormulaB_InvNthRootFloat>(7, std::make_unique<FormulaB_SqrtWord>(3, p, t), p, t);
         },
         [](mpfr_ptr r) { set_root(r, 3, -14); }},
        {"InvNthRoot 3 of 2", "FormulaB_InvNthRootFloat::run()",
         [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_InvNthRootFloat>(3, int_leaf(2), p, t); },
         [](mpfr_ptr r) { set_root(r, 2, -3); }},
        {"AGM1 of Sqrt 2", "FormulaB_AGM1::run()",
         [](uint64_t p, uint64_t t) {
             // The one-operand form has an implied first argument of 1, so its reference is AGM(1,
             // sqrt(2)), the same as for the two-operand row that passes the 1 explicitly.
             return std::make_unique<FormulaB_AGM1>(std::make_unique<FormulaB_SqrtWord>(2, p, t), p, t);
         },
         [](mpfr_ptr r) { set_agm(r, 1, 2); }},
        {"AGM2 of 1 and Sqrt 2", "FormulaB_AGM2::run()",
         [](uint64_t p, uint64_t t) {
             return std::make_unique<FormulaB_AGM2>(int_leaf(1), std::make_unique<FormulaB_SqrtWord>(2, p, t), p, t);
         },
         [](mpfr_ptr r) { set_agm(r, 1, 2); }},
        {"AGM2 of Sqrt 2 and 3", "FormulaB_AGM2::run()",
         [](uint64_t p, uint64_t t) {
             // Here the integer leaf is the second operand and the full-length root the first, the
             // reverse of the previous row, so both positions meet a short operand.
             return std::make_unique<FormulaB_AGM2>(std::make_unique<FormulaB_SqrtWord>(2, p, t), int_leaf(3), p, t);
         },
         [](mpfr_ptr r) { set_agm(r, 3, 2); }},
        {"GoldenRatio 1", "FormulaB_GoldenRatio::run()",
         [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_GoldenRatio>(1, p, t); },
         [](mpfr_ptr r) {
             // (sqrt(5) + 1) / 2 = 1.618...; the halving changes the exponent alone and adds no
             // rounding.
             mpfr_sqrt_ui(r, 5, MPFR_RNDN);
             mpfr_add_ui(r, r, 1, MPFR_RNDN);
             mpfr_div_2ui(r, r, 1, MPFR_RNDN);
         }},
        {"GoldenRatio -1", "FormulaB_GoldenRatio::run()",
         [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_GoldenRatio>(-1, p, t); },
         [](mpfr_ptr r) {
             // Power -1 is the reciprocal of the golden ratio, which equals the ratio less 1:
             // (sqrt(5) - 1) / 2 = 0.618...
             mpfr_sqrt_ui(r, 5, MPFR_RNDN);
             mpfr_sub_ui(r, r, 1, MPFR_RNDN);
             mpfr_div_2ui(r, r, 1, MPFR_RNDN);
         }},
        {"Log_AGM of 10", "FormulaB_Log_AGM::run()",
         [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_Log_AGM>(int_leaf(10), "pi", "log2", p, t); },
         [](mpfr_ptr r) {
             mpfr_set_ui(r, 10, MPFR_RNDN);
             mpfr_log(r, r, MPFR_RNDN);
         }},
        {"Log_AGM of Invsqrt 3", "FormulaB_Log_AGM::run()",
         [](uint64_t p, uint64_t t) {
             // An argument below 1, so the result is negative: log(3^(-1/2)) = -log(3) / 2 =
             // -0.549... This row covers the sign of the AGM logarithm.
             return std::make_unique<FormulaB_Log_AGM>(std::make_unique<FormulaB_InvsqrtWord>(3, p, t), "pi", "log2", p,
                                                       t);
         },
         [](mpfr_ptr r) {
             mpfr_set_ui(r, 3, MPFR_RNDN);
             mpfr_log(r, r, MPFR_RNDN);
             mpfr_div_si(r, r, -2, MPFR_RNDN);
         }},
        {"Log of the integer 10", "FormulaB_LogInt::run()",
         [](uint64_t p, uint64_t t) { return std::make_unique<FormulaB_LogInt>(10, p, t); },
         [](mpfr_ptr r) {
             mpfr_set_ui(r, 10, MPFR_RNDN);
             mpfr_log(r, r, MPFR_RNDN);
         }},
        {"Log of Sqrt 10", "FormulaB_LogFloat::run()",
         [](uint64_t p, uint64_t t) {
             // log(sqrt(10)) = log(10) / 2 = 1.151..., so the reference needs one logarithm and a
             // halving.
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

// Used both when an evaluator is built and in the context it runs with, so the workspace figure is
// computed for the same number of tasks as the run is given.
constexpr uint64_t kTasks = 2;

// The parameter is a count of decimal digits; the test turns it into words.
class FunctionValues : public ::testing::TestWithParam<uint64_t> {};
// The generator yields names such as "1000digits", since GoogleTest accepts just letters, digits
// and underscores in them.
INSTANTIATE_TEST_SUITE_P(Digits, FunctionValues, ::testing::Values(1000, 100000),
                         [](const auto& info) { return std::to_string(info.param) + "digits"; });

// Each case in exactly its own figures, guard words intact, equal to MPFR
// over the digits asked for.
TEST_P(FunctionValues, EqualMpfrWithinTheirFigures) {
    // The logarithms' formulas are derived on the console.
    const test::ConsoleCapture console("", false);
    // The two instances run at p = 54 and p = 5193 words.
    const uint64_t p = words_for_digits(GetParam());
    const ComputeContext context = test::constants_context(kTasks);
    const PiAndLog2 constants(p);
    for (const ValueCase& c : value_cases()) {
        SCOPED_TRACE(c.name);
        const FormulaBPtr e = c.build(p, kTasks);
        // Both sizes come from the evaluator itself with nothing added, so a figure that is too
        // low shows up as an exception or a damaged guard word.
        ConstantRun run(e->result_words, e->workspace_bytes);
        bool separated = true;
        // With no sink nothing is displayed, yet the run still has to update the separator flag;
        // the check below relies on that.
        e->run(separated, context, nullptr, constants.scope, run.D.view, run.buffer());
        EXPECT_TRUE(run.intact());
        // The flag must have been cleared by every row except those whose name starts with "Log of
        // the integer". For these the condition is false whatever the flag holds, so they pass
        // either way.
        EXPECT_FALSE(separated && std::string(c.name).rfind("Log of the integer", 0) != 0);
        MpfrValue want(test::oracle_bits(p));
        c.oracle(want);
        EXPECT_TRUE(test::agrees_to(run.D.view, want, p));
    }
}

// One byte short of its figure, each evaluator refuses before it runs,
// under its own name.
TEST(FunctionWorkspace, OneByteShortRaisesNamingTheRun) {
    const test::ConsoleCapture console("", false);
    // A small precision is enough, because a run that behaves as expected stops before it computes
    // anything.
    const uint64_t p = 60;
    const ComputeContext context = test::constants_context(kTasks);
    const PiAndLog2 constants(p);
    for (const ValueCase& c : value_cases()) {
        SCOPED_TRACE(c.name);
        const FormulaBPtr e = c.build(p, kTasks);
        // Must hold before the next line: with a figure of 0, subtracting 1 from the unsigned size
        // would wrap round to an enormous buffer.
        ASSERT_GT(e->workspace_bytes, 0u);
        // The result keeps its full length, so the workspace is the one thing that can cause the
        // refusal.
        ConstantRun run(e->result_words, e->workspace_bytes - 1);
        bool separated = true;
        try {
            e->run(separated, context, nullptr, constants.scope, run.D.view, run.buffer());
            // Reached when the run returns normally. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << "no exception";
        } catch (const BufferTooSmallException& x) {
            EXPECT_EQ(x.function, c.run_name);
            EXPECT_EQ(x.buffer_size, e->workspace_bytes - 1);
            EXPECT_EQ(x.required_size, e->workspace_bytes);
        }
        // The flag was set before the call, so finding it still set shows that the refusal came
        // before any step was announced.
        EXPECT_TRUE(separated);
        EXPECT_TRUE(run.intact());
    }
}

using RecordingSink = test::LineRecordingSink;

// What one run left behind: the lines shown by the sink, the lines written to the event log, and
// the separator flag as the run left it.
struct Recorded {
    std::vector<std::string> lines;
    std::vector<std::string> logged;
    bool separated;
};

// The flag comes in by value and the run changes this local copy, which is then handed back in the
// result. The empty default scope suits evaluators that look up no variables.
Recorded record(const FormulaEvaluatorB& e, bool separated, const VariableTableB& scope = {}) {
    EventLog events;
    RecordingSink sink;
    ConstantRun run(e.result_words, e.workspace_bytes);
    // The context carries the address of the local event log, which has to stay alive until the
    // log lines are read below.
    e.run(separated, test::with_log(test::constants_context(kTasks), &events), &sink, scope, run.D.view, run.buffer());
    EXPECT_TRUE(run.intact());
    // The lines are copied out here, because the sink and the log end with this function.
    return {sink.lines, test::log_lines(events), separated};
}

// Headings and section titles only: the libraries' own term lines aside.
std::vector<std::string> steps_of(const std::vector<std::string>& lines) {
    // Keeps lines that begin with "G:" or "[" and drops the rest, empty lines included. Tests of
    // the empty separator line must therefore look at the unfiltered lines.
    std::vector<std::string> steps;
    for (const std::string& line : lines)
        if (line.rfind("G:", 0) == 0 || line.rfind("[", 0) == 0) steps.push_back(line);
    return steps;
}

TEST(FunctionSteps, LogAgmShowsItsHeaderThenTheAgmDivisionProductAndFinish) {
    const test::ConsoleCapture console("", false);
    const uint64_t p = 100;
    const PiAndLog2 constants(p);
    const FormulaB_Log_AGM e(int_leaf(10), "pi", "log2", p, kTasks);
    const Recorded r = record(e, true, constants.scope);
    // Compared as a whole, so the order counts and an additional line fails too. Starting with the
    // flag set also means that no empty line may precede the heading.
    const std::vector<std::string> shown = {"G:Log(x) - AGM:", "[AGM(1,x)...]", "[Large Division...]",
                                            "[Large Multiply...]", "[Finishing Log(x)...]"};
    EXPECT_EQ(r.lines, shown);
    // The AGM's own iteration lines aside.
    std::vector<std::string> logged;
    // The prefix includes the blank after the colon, so "AGM(1,x)" is kept as the step's own entry
    // while "AGM: ..." lines are dropped.
    for (const std::string& line : r.logged)
        if (line.rfind("AGM: ", 0) != 0) logged.push_back(line);
    EXPECT_EQ(logged, (std::vector<std::string>{"Log(x) - AGM:", "AGM(1,x)", "Large Division", "Large Multiply",
                                                "Finishing Log(x)"}));
    // The run ends with output behind it, so a following section would have to open with an empty
    // line.
    EXPECT_FALSE(r.separated);
}

TEST(FunctionSteps, GoldenRatioAndTheSquareRootConstantShowTheRootThenFinishing) {
    const test::ConsoleCapture console("", false);
    const uint64_t p = 100;
    const FormulaB_GoldenRatio golden(1, p, kTasks);
    const Recorded r = record(golden, true);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"G:GoldenRatio:", "[InvSqrt(5)...]", "[Finishing...]"}));
    // The log spells the steps differently from the display: the root keeps its dots, while
    // "Finishing" has none.
    EXPECT_EQ(r.logged, (std::vector<std::string>{"GoldenRatio:", "InvSqrt(5)...", "Finishing"}));

    // The same two steps through another interface: the sizes come from methods, run takes no
    // variable scope, and no "G:" heading is shown.
    const SqrtAlgorithmB sqrt2(2, p, kTasks);
    RecordingSink sink;
    ConstantRun run(sqrt2.result_length(), sqrt2.scratch_bytes());
    bool separated = true;
    sqrt2.run(separated, test::constants_context(kTasks), &sink, run.D.view, run.buffer());
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"[InvSqrt(2)...]", "[Finishing...]"}));
    EXPECT_FALSE(separated);
    EXPECT_TRUE(run.intact());
}

TEST(FunctionSteps, RootsAndAgmStepsByForm) {
    const test::ConsoleCapture console("", false);
    const uint64_t p = 40;
    struct Case {
        const char* name;
        FormulaBPtr e;
        std::vector<std::string> steps;
    };
    // A plain array, because its elements are initialised in place; a std::vector filled from a
    // braced list would have to copy them, and the owning pointers cannot be copied.
    Case cases[] = {
        {"InvsqrtWord", std::make_unique<FormulaB_InvsqrtWord>(2, p, kTasks), {"[InvSqrt(2)...]"}},
        {"SqrtWord", std::make_unique<FormulaB_SqrtWord>(2, p, kTasks), {"[InvSqrt(2)...]"}},
        {"InvsqrtFloat", std::make_unique<FormulaB_InvsqrtFloat>(int_leaf(3), p, kTasks), {"[Large Invsqrt...]"}},
        {"SqrtFloat",
         std::make_unique<FormulaB_SqrtFloat>(int_leaf(3), p, kTasks),
         {"[Large Invsqrt...]", "[Large Multiply...]"}},
        {"InvNthRoot",
         std::make_unique<FormulaB_InvNthRootFloat>(7, int_leaf(3), p, kTasks),
         {"[Radical x^(-1/7)...]"}},
        {"AGM1", std::make_unique<FormulaB_AGM1>(int_leaf(3), p, kTasks), {"[AGM(1,x)...]"}},
        {"AGM2", std::make_unique<FormulaB_AGM2>(int_leaf(3), int_leaf(5), p, kTasks), {"[AGM(a,b)...]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Recorded r = record(*c.e, true);
        // The word forms show a single step, also for Sqrt, whereas SqrtFloat shows its final
        // multiplication as a step of its own. The radical's title carries the degree, 7 here.
        EXPECT_EQ(steps_of(r.lines), c.steps);
        EXPECT_FALSE(r.separated);
    }
}

// A section opens with one empty line exactly when something was printed
// since the last one: before it, or by its own argument.
TEST(FunctionSteps, SectionsOpenWithAnEmptyLineOnlyWhenNotSeparated) {
    const test::ConsoleCapture console("", false);
    const uint64_t p = 40;
    const PiAndLog2 constants(p);
    // The field separated is the flag on entry and empty_line the expected effect. The two are
    // opposites except where the argument prints something itself.
    struct Case {
        const char* name;
        std::function<FormulaBPtr()> build;
        bool separated;
        bool empty_line;
        const char* heading;
    };
    const Case cases[] = {
        {"Log-AGM separated", [&] { return std::make_unique<FormulaB_Log_AGM>(int_leaf(10), "pi", "log2", p, kTasks); },
         true, false, "G:Log(x) - AGM:"},
        {"Log-AGM after output",
         [&] { return std::make_unique<FormulaB_Log_AGM>(int_leaf(10), "pi", "log2", p, kTasks); }, false, true,
         "G:Log(x) - AGM:"},
        {"Log-AGM of a root",
         [&] {
             // Starts with the flag set and still expects the empty line: evaluating the inner
             // root shows a step first, which clears the flag before the heading is reached.
             return std::make_unique<FormulaB_Log_AGM>(std::make_unique<FormulaB_SqrtWord>(10, p, kTasks), "pi", "log2",
                                                       p, kTasks);
         },
         true, true, "G:Log(x) - AGM:"},
        {"GoldenRatio separated", [&] { return std::make_unique<FormulaB_GoldenRatio>(-1, p, kTasks); }, true, false,
         "G:GoldenRatio:"},
        {"GoldenRatio after output", [&] { return std::make_unique<FormulaB_GoldenRatio>(-1, p, kTasks); }, false, true,
         "G:GoldenRatio:"},
        {"Log of an integer after output", [&] { return std::make_unique<FormulaB_LogInt>(10, p, kTasks); }, false,
         true, "G:Log( 10 ):"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FormulaBPtr e = c.build();
        const Recorded r = record(*e, c.separated, constants.scope);
        // Looks for the heading instead of assuming a position, since an argument's own steps may
        // come before it. The assertion that follows keeps the indexing below in range.
        uint64_t at = 0;
        while (at < r.lines.size() && r.lines[at] != c.heading) at++;
        ASSERT_LT(at, r.lines.size());
        // A heading on the very first line has nothing before it and counts as having no empty
        // line.
        const bool empty_before = at > 0 && r.lines[at - 1].empty();
        EXPECT_EQ(empty_before, c.empty_line);
        // Needs two lines before the heading. With an empty line at 0 and the heading at 1 there
        // is no earlier line to look at, and the check is skipped.
        if (at > 1) {
            EXPECT_FALSE(r.lines[at - 2].empty()) << "one empty line, not two";
        }
    }
}

// The logarithm itself, pi and log 2 from MPFR: log 10 to the precision, and
// the two domain errors before any output with x unchanged.
TEST(LogAgmWithConstants, TenAndTheDomainErrors) {
    const test::ConsoleCapture console("", false);
    const ComputeContext context = test::constants_context(kTasks);
    for (const uint64_t digits : {uint64_t(1000), uint64_t(100000)}) {
        SCOPED_TRACE(digits);
        const uint64_t p = words_for_digits(digits);
        const PiAndLog2 constants(p);
        const Log_AGM_BigFloatR plan(p, kTasks);
        ConstantRun run(plan.result_words, plan.scratch_bytes);
        // The argument is placed in the result's own view: the routine reads x from there and
        // overwrites it with log(x).
        run.D.view.set_word(10);
        Log_AGM_BigFloatR::run(plan, context, nullptr, run.D.view, p, constants.pi->view, constants.log2->view,
                               run.buffer());
        EXPECT_TRUE(run.intact());
        MpfrValue want(test::oracle_bits(p));
        mpfr_set_ui(want, 10, MPFR_RNDN);
        mpfr_log(want, want, MPFR_RNDN);
        EXPECT_TRUE(test::agrees_to(run.D.view, want, p));
    }

    const uint64_t p = 50;
    const PiAndLog2 constants(p);
    const Log_AGM_BigFloatR plan(p, kTasks);
    struct Case {
        int64_t value;
        const char* message;
    };
    for (const Case& c : {Case{0, "Log(0) is negative infinity."}, Case{-2, "Log of a negative number is complex."}}) {
        SCOPED_TRACE(c.value);
        ConstantRun run(plan.result_words, plan.scratch_bytes);
        bool unused = true;
        // Borrows the integer evaluator to put zero or a signed value into the view, using the
        // same workspace as the logarithm after it. The flag is there because run requires one.
        FormulaB_Integer(c.value).run(unused, context, nullptr, {}, run.D.view, run.buffer());
        // Copies the header fields, so the checks below compare length and exponent and not the
        // words themselves.
        const BigFloat64 before = run.D.view;
        RecordingSink sink;
        test::expect_invalid(
            [&] {
                Log_AGM_BigFloatR::run(plan, context, &sink, run.D.view, p, constants.pi->view, constants.log2->view,
                                       run.buffer());
            },
            "Log_AGM_BigFloatR::run()", c.message);
        EXPECT_TRUE(sink.lines.empty());
        EXPECT_EQ(run.D.view.length, before.length);
        EXPECT_EQ(run.D.view.exponent, before.exponent);

        // Through the formula: the section header and nothing after it.
        const FormulaB_Log_AGM e(int_leaf(c.value), "pi", "log2", p, kTasks);
        ConstantRun formula_run(e.result_words, e.workspace_bytes);
        bool separated = true;
        test::expect_invalid(
            [&] { e.run(separated, context, &sink, constants.scope, formula_run.D.view, formula_run.buffer()); },
            "Log_AGM_BigFloatR::run()", c.message);
        // The sink was still empty after the direct call, so this one line comes from the formula.
        // The error keeps the name of the inner routine, not that of the evaluator.
        EXPECT_EQ(sink.lines, (std::vector<std::string>{"G:Log(x) - AGM:"}));
    }
}

// A shift whose 64 e leaves the signed range, either way, before any output.
TEST(LogAgmWithConstants, UnscalableArgumentsRaiseTheShiftAndItsBound) {
    const test::ConsoleCapture console("", false);
    const uint64_t p = 30;
    const PiAndLog2 constants(p);
    const Log_AGM_BigFloatR plan(p, kTasks);
    // In bits this exponent would be 64 * 2^60 = 2^66, far outside a signed 64-bit number in
    // either direction.
    const int64_t huge = int64_t(1) << 60;
    for (const int64_t exponent : {-huge, huge}) {
        SCOPED_TRACE(exponent);
        ConstantRun run(plan.result_words, plan.scratch_bytes);
        run.D.view.set_word(3);
        // Set after set_word so that the huge exponent is the one that stays.
        run.D.view.exponent = exponent;
        RecordingSink sink;
        try {
            Log_AGM_BigFloatR::run(plan, test::constants_context(kTasks), &sink, run.D.view, p, constants.pi->view,
                                   constants.log2->view, run.buffer());
            ADD_FAILURE() << "no exception";
        } catch (const ExponentOverflowException& x) {
            EXPECT_EQ(x.function, "Log_AGM_BigFloatR::run()");
            // With p = 30 this is 32 / 2 - 1 + 2 - exponent = 17 - exponent, so the huge negative
            // exponent asks for a large positive shift and the huge positive one for a large
            // negative shift.
            EXPECT_EQ(x.value, int64_t((p + 2) / 2) - 1 - exponent + 2);
            // 2^57 - 1 is the largest e for which 64 e still fits: 64 * (2^57 - 1) = 2^63 - 64,
            // while 64 * 2^57 is already 2^63.
            EXPECT_EQ(x.limit, (int64_t(1) << 57) - 1);
        }
        EXPECT_TRUE(sink.lines.empty());
        EXPECT_EQ(run.D.view.exponent, exponent);
    }
}

TEST(LogAgmWithConstants, AMissingVariableIsNamedAfterTheHeader) {
    const test::ConsoleCapture console("", false);
    const uint64_t p = 30;
    const PiAndLog2 constants(p);
    // Each pair has one wrong name and one right one, so the message must single out the wrong
    // one. A blank or a capital letter is enough to miss the variable.
    for (const auto& [pi, log2, missing] : {std::tuple{"pi", "log 2", "log 2"}, std::tuple{"Pi", "log2", "Pi"}}) {
        const FormulaB_Log_AGM e(int_leaf(10), pi, log2, p, kTasks);
        ConstantRun run(e.result_words, e.workspace_bytes);
        RecordingSink sink;
        bool separated = true;
        test::expect_invalid(
            [&] {
                e.run(separated, test::constants_context(kTasks), &sink, constants.scope, run.D.view, run.buffer());
            },
            "", std::string("Variable not found: \"") + missing + "\".");
        EXPECT_EQ(sink.lines, (std::vector<std::string>{"G:Log(x) - AGM:"}));
    }
}

// An enclosing scope's variables serve an inner one.
TEST(LogAgmWithConstants, VariablesAreFoundInEnclosingScopes) {
    const test::ConsoleCapture console("", false);
    const uint64_t p = 30;
    const PiAndLog2 constants(p);
    VariableTableB inner;
    // The inner table stays empty and points to the outer one without owning it, so both names can
    // be resolved only through the parent.
    inner.parent = &constants.scope;
    const FormulaB_Log_AGM e(int_leaf(10), "pi", "log2", p, kTasks);
    ConstantRun run(e.result_words, e.workspace_bytes);
    bool separated = true;
    e.run(separated, test::constants_context(kTasks), nullptr, inner, run.D.view, run.buffer());
    MpfrValue want(test::oracle_bits(p));
    mpfr_set_ui(want, 10, MPFR_RNDN);
    mpfr_log(want, want, MPFR_RNDN);
    EXPECT_TRUE(test::agrees_to(run.D.view, want, p));
}

TEST(FunctionRefusals, NegativeRadicandsOfWordRootsAreRefused) {
    const test::ConsoleCapture console("", false);
    const uint64_t p = 20;
    for (const bool inverse : {true, false}) {
        // Declared as the base pointer because the two branches create different types. Building
        // either with -4 succeeds; the refusal belongs to run.
        FormulaBPtr e;
        if (inverse) {
            e = std::make_unique<FormulaB_InvsqrtWord>(-4, p, kTasks);
        } else {
            e = std::make_unique<FormulaB_SqrtWord>(-4, p, kTasks);
        }
        ConstantRun run(e->result_words, e->workspace_bytes);
        bool separated = true;
        try {
            e->run(separated, test::constants_context(kTasks), nullptr, {}, run.D.view, run.buffer());
            ADD_FAILURE() << "no exception";
        } catch (const ArithmeticException& x) {
            EXPECT_EQ(x.message, "Square root of negative number.");
        }
    }
}

// The AGM steps show "AGM: " in the unchanged colour before the AGM's own
// items.
TEST(FunctionSteps, AgmStepsShowTheirLabelFirst) {
    const test::ConsoleCapture console("", false);
    const uint64_t p = 40;
    const PiAndLog2 constants(p);
    struct Case {
        const char* name;
        FormulaBPtr e;
        const char* title;
    };
    Case cases[] = {
        {"AGM1", std::make_unique<FormulaB_AGM1>(int_leaf(3), p, kTasks), "AGM(1,x)..."},
        {"AGM2", std::make_unique<FormulaB_AGM2>(int_leaf(3), int_leaf(5), p, kTasks), "AGM(a,b)..."},
        {"Log-AGM", std::make_unique<FormulaB_Log_AGM>(int_leaf(3), "pi", "log2", p, kTasks), "AGM(1,x)..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::CapturingSink sink;
        ConstantRun run(c.e->result_words, c.e->workspace_bytes);
        bool separated = true;
        c.e->run(separated, test::constants_context(kTasks), &sink, constants.scope, run.D.view, run.buffer());
        // Titles and nodes are read with the same index, so the position of the title also selects
        // the status node of that step.
        uint64_t at = 0;
        while (at < sink.titles.size() && sink.titles[at] != c.title) at++;
        ASSERT_LT(at, sink.titles.size());
        const test::CapturingStatusNode& node = *sink.nodes[at];
        ASSERT_FALSE(node.redraws.empty());
        // The first redraw is the one that matters: the label has to be in place before the AGM
        // adds anything after it.
        EXPECT_EQ(node.redraws.front(), " :AGM: ");
        EXPECT_TRUE(node.line.empty()) << "the label is popped when the step ends";
    }
}

// The integers a logarithm formula cannot take are refused before a formula
// is derived for them.
TEST(FunctionRefusals, LogOfAnIntegerOutsideTwoToTwoToThe31) {
    const test::ConsoleCapture console("", false);
    // The two values just below the accepted range and the first one above it, 2^31 = 2147483648.
    // They differ in the wording of the message.
    for (const uint64_t v : {uint64_t(0), uint64_t(1), uint64_t(2147483648)}) {
        SCOPED_TRACE(v);
        test::expect_invalid([&] { FormulaB_LogInt(v, 20, kTasks); }, "Log(x)",
                             (v < 2 ? "Argument is invalid: " : "Argument is too large: ") + std::to_string(v));
    }
    // The smallest accepted integer, which fixes the lower edge of the range from the inside.
    EXPECT_NO_THROW(FormulaB_LogInt(2, 20, kTasks));
}

}  // namespace formula_function_tests
}  // namespace kvp
