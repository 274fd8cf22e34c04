// Loading formulas: the registry, the loader and every function's checks,
// one table of formula text against the exact outcome; the forms the nodes
// pick; the depth warning and limit on trees built in code; the warning of
// very long sums.
#include "formulas/formula_node.h"
#include "formulas/load_outcome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "config/object.h"
#include "config/object_parser.h"
#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "formulas/formula_action_nodes.h"
#include "formulas/formula_arithmetic.h"
#include "formulas/formula_functions.h"
#include "formulas/load_variable_evaluators.h"
#include "formulas/scope_nodes.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "platform/memory/aligned_buffer.h"
#include "support/console_capture.h"

namespace kvp {
namespace formula_loading_test {
namespace {

using Outcome = test::LoadOutcome;

// The texts are written with commas for the reader; the notation has none.
std::unique_ptr<FormulaNode> load_text(std::string text) {
    // Works on its own copy of the text and replaces every comma, also one inside a quoted string,
    // so a test text cannot carry a comma through to the parser.
    for (char& c : text) {
        if (c == ',') c = ' ';
    }
    return test::load_formula_text(text);
}

// Turns a load into a value that can be compared: success, or the kind, function and message of
// the error. The loaded tree is dropped at once.
Outcome load_outcome(const std::string& text) {
    return test::outcome_of_call([&] { load_text(text); });
}

// Also the expected answer for divisors 1 and -1, since 1 = 2^0 counts as a power of two.
constexpr const char* kPowerOfTwo = "Use Shift() to divide by a power-of-two.";

TEST(FormulaLoading, EachTextLoadsOrFailsWithItsExactError) {
    struct Case {
        const char* text;
        Outcome outcome;
    };
    // A default outcome, with no kind and no message, stands for a successful load.
    const Outcome loads{};
    // Several texts contain two mistakes at once, and the expected error then shows which check
    // comes first; reordering checks in a loader changes these rows. The large numbers are edges:
    // 4611686018427387904 is 2^62, -9223372036854775808 has a magnitude that does not fit a signed
    // word, and 9223372030926249001 = 3037000499^2 is the largest square below 2^63, so the number
    // after it must load.
    const std::vector<Case> cases = {
        // The loader.
        {"5", loads},
        {"{Integer : 5}", loads},
        {"{Integer : -7}", loads},
        {"{Integer : \"5\"}", {"Parse", "", "Expected Integer, got String."}},
        {"{}", {"Invalid", "load_function()", "Number of items must be 1."}},
        {"{Sqrt : 2, Pi : {}}", {"Invalid", "load_function()", "Number of items must be 1."}},
        {"[1, 2]", {"Parse", "", "Expected Object, got Array."}},
        {"{sqrt : 2}", {"Invalid", "load_function()", "Unknown function: sqrt"}},
        {"{LogAGM : {}}", {"Invalid", "load_function()", "Unknown function: LogAGM"}},
        {"\"x\"", {"Invalid", "LoadVariable", "Cannot load variable outside of a Scope."}},
        {"{LoadVariable : \"x\"}", {"Invalid", "LoadVariable", "Cannot load variable outside of a Scope."}},
        // Shift.
        {"{Shift : [1, 2, 3]}", {"Invalid", "Shift()", "Set must have 2 terms."}},
        {"{Shift : [1]}", {"Invalid", "Shift()", "Set must have 2 terms."}},
        {"{Shift : 5}", {"Parse", "", "Shift: Expected Array, got Integer."}},
        {"{Shift : [1, \"a\"]}", {"Parse", "", "Expected Integer, got String."}},
        // The shift is read before the operand is loaded.
        {"{Shift : [{sqrt : 2}, \"a\"]}", {"Parse", "", "Expected Integer, got String."}},
        {"{Shift : [{sqrt : 2}, 1]}", {"Invalid", "load_function()", "Unknown function: sqrt"}},
        {"{Shift : [{Integer : 3}, -9223372036854775808]}", loads},
        // Multiply.
        {"{Multiply : [2]}", {"Invalid", "Multiply()", "Set must have at least 2 terms."}},
        {"{Multiply : []}", {"Invalid", "Multiply()", "Set must have at least 2 terms."}},
        {"{Multiply : {}}", {"Parse", "", "Multiply: Expected Array, got Object."}},
        {"{Multiply : [2, 3, 5]}", loads},
        // Divide.
        {"{Divide : [1, 3]}", loads},
        {"{Divide : [1, -3]}", loads},
        {"{Divide : [1, 9223372036854775807]}", loads},
        {"{Divide : [1, 4]}", {"Invalid", "Divide()", kPowerOfTwo}},
        {"{Divide : [1, -8]}", {"Invalid", "Divide()", kPowerOfTwo}},
        {"{Divide : [1, 1]}", {"Invalid", "Divide()", kPowerOfTwo}},
        {"{Divide : [1, -1]}", {"Invalid", "Divide()", kPowerOfTwo}},
        {"{Divide : [1, -9223372036854775808]}", {"Invalid", "Divide()", kPowerOfTwo}},
        {"{Divide : [1, 4611686018427387904]}", {"Invalid", "Divide()", kPowerOfTwo}},
        {"{Divide : [1, 0]}", {"Invalid", "Divide()", "Divide by zero."}},
        {"{Divide : [1, {Integer : 4}]}", loads},
        {"{Divide : [1]}", {"Invalid", "Divide()", "Set must have exactly 2 terms."}},
        {"{Divide : [1, 3, 5]}", {"Invalid", "Divide()", "Set must have exactly 2 terms."}},
        // The numerator is loaded before the divisor is checked.
        {"{Divide : [{sqrt : 2}, 0]}", {"Invalid", "load_function()", "Unknown function: sqrt"}},
        // Power.
        {"{Power : [2, 0]}", {"Invalid", "Power(x, p)", "Exponent cannot be zero."}},
        {"{Power : [{sqrt : 2}, 0]}", {"Invalid", "Power(x, p)", "Exponent cannot be zero."}},
        {"{Power : [2, -9223372036854775808]}", {"Invalid", "Power(x, p)", "Exponent is out of range."}},
        {"{Power : [2, -9223372036854775807]}", loads},
        {"{Power : [2, -3]}", loads},
        {"{Power : [-3, 3]}", loads},
        {"{Power : [2, {Integer : 3}]}", {"Parse", "", "Expected Integer, got Object."}},
        {"{Power : [2]}", {"Invalid", "Power()", "Set must have exactly 2 terms."}},
        {"{Power : [1, 2, 3]}", {"Invalid", "Power()", "Set must have exactly 2 terms."}},
        // LinearCombination.
        {"{LinearCombination : []}", {"Invalid", "LinearCombination()", "Set is empty."}},
        {"{LinearCombination : [[1]]}", {"Invalid", "LinearCombination()", "Each term must have two parts."}},
        {"{LinearCombination : [[1, 2, 3]]}", {"Invalid", "LinearCombination()", "Each term must have two parts."}},
        {"{LinearCombination : [5]}", {"Parse", "", "Expected Array, got Integer."}},
        {"{LinearCombination : [[{Integer : 1}, 2]]}", {"Parse", "", "Expected Integer, got Object."}},
        {"{LinearCombination : [[0, 5]]}", loads},
        {"{LinearCombination : [[-9223372036854775808, 5], [1, 1]]}", loads},
        // Invsqrt and Sqrt: the integer form is checked, the formula form not.
        {"{Sqrt : 1}", {"Invalid", "Sqrt(x)", "Argument is invalid: 1"}},
        {"{Sqrt : -5}", {"Invalid", "Sqrt(x)", "Argument is invalid: -5"}},
        {"{Sqrt : 49}", {"Invalid", "Sqrt(x)", "Argument is a perfect square: 49"}},
        {"{Sqrt : 4}", {"Invalid", "Sqrt(x)", "Argument is a perfect square: 4"}},
        {"{Sqrt : 9223372030926249001}", {"Invalid", "Sqrt(x)", "Argument is a perfect square: 9223372030926249001"}},
        {"{Sqrt : 9223372030926249002}", loads},
        {"{Sqrt : 50}", loads},
        {"{Sqrt : 2}", loads},
        {"{Sqrt : {Integer : 49}}", loads},
        {"{Sqrt : {Integer : 1}}", loads},
        {"{Invsqrt : 0}", {"Invalid", "Invsqrt(x)", "Argument is invalid: 0"}},
        {"{Invsqrt : 9}", {"Invalid", "Invsqrt(x)", "Argument is a perfect square: 9"}},
        {"{Invsqrt : 3}", loads},
        {"{Invsqrt : [3]}", {"Parse", "", "Expected Object, got Array."}},
        // InvNthRoot.
        {"{InvNthRoot : [2, 5]}", {"Invalid", "InvNthRoot()", "Degree must be greater than 2."}},
        {"{InvNthRoot : [-3, 5]}", {"Invalid", "InvNthRoot()", "Degree must be greater than 2."}},
        {"{InvNthRoot : [3, 5]}", loads},
        {"{InvNthRoot : [3]}", {"Invalid", "InvNthRoot()", "Set must have exactly 2 terms."}},
        {"{InvNthRoot : 3}", {"Parse", "", "InvNthRoot: Expected Array, got Integer."}},
        // AGM.
        {"{AGM : {Sqrt : 2}}", loads},
        {"{AGM : [1, {Sqrt : 2}]}", loads},
        {"{AGM : 2}", loads},
        {"{AGM : [1, 2, 3]}", {"Invalid", "AGM()", "Set must have exactly 2 terms."}},
        {"{AGM : [1]}", {"Invalid", "AGM()", "Set must have exactly 2 terms."}},
        // Log.
        {"{Log : 2147483647}", loads},
        {"{Log : 2}", loads},
        {"{Log : 2147483648}", {"Invalid", "Log(x)", "Argument is too large: 2147483648"}},
        {"{Log : 1}", {"Invalid", "Log(x)", "Argument is invalid: 1"}},
        {"{Log : -10}", {"Invalid", "Log(x)", "Argument is invalid: -10"}},
        {"{Log : {Integer : 1}}", loads},
        // Log-AGM: the names are checked before the argument is read.
        {"{Log-AGM : {Pi : \"p\", Log2 : \"l\", Argument : {sqrt : 2}}}",
         {"Invalid", "", "Variable \"p\" is not defined in this scope."}},
        {"{Scope : {Locals : [{p : 3}], Formula : {Log-AGM : {Pi : \"p\", Log2 : \"l\", Argument : 5}}}}",
         {"Invalid", "", "Variable \"l\" is not defined in this scope."}},
        {"{Scope : {Locals : [{p : 3}, {l : 1}], Formula : {Log-AGM : {Pi : \"p\", Log2 : \"l\", Argument : 5, "
         "Other : 1}}}}",
         loads},
        {"{Scope : {Locals : [{p : 3}, {l : 1}], Formula : {Log-AGM : {Pi : \"p\", Log2 : \"l\"}}}}",
         {"KeyNotFound", "", "Argument"}},
        {"{Log-AGM : [1]}", {"Parse", "", "Log-AGM: Expected Object, got Array."}},
        // GoldenRatio.
        {"{GoldenRatio : {}}", loads},
        {"{GoldenRatio : {Power : -1}}", loads},
        {"{GoldenRatio : {Power : 2}}", {"Invalid", "GoldenRatio", "Power must be 1 or -1."}},
        {"{GoldenRatio : {Power : 0}}", {"Invalid", "GoldenRatio", "Power must be 1 or -1."}},
        {"{GoldenRatio : 1}", {"Parse", "", "GoldenRatio: Expected Object, got Integer."}},
        // E stays as it was.
        {"{E : {Power : -1}}", loads},
        {"{E : {Power : 3}}", {"Invalid", "E", "Power must be 1 or -1."}},
    };
    for (const Case& c : cases) {
        // A fresh capture for each text, so that whatever a load prints stays out of the test's
        // own output.
        test::ConsoleCapture console;
        EXPECT_EQ(load_outcome(c.text), c.outcome) << c.text;
    }
}

// The outcome of a missing key is read from the object layer, not restated
// there: this keeps the table honest about what a missing key says.
TEST(FormulaLoading, MissingKeysOfLogAgmAreTheObjectLayersError) {
    // Log2 and Argument are both given, which leaves Pi as the one key that can be missing.
    const Outcome o = load_outcome("{Log-AGM : {Log2 : \"l\", Argument : 5}}");
    EXPECT_EQ(o.kind, "KeyNotFound");
    // Looks for the key's name inside the message and leaves the rest of the wording to the object
    // layer.
    EXPECT_NE(o.message.find("Pi"), std::string::npos) << o;
}

TEST(FormulaLoading, AllThirtyFiveNamesAreRegistered) {
    const std::vector<std::string> names = {"Integer", "Scope", "LoadVariable", "Shift", "Multiply", "Divide",
                                            "Power", "LinearCombination", "Invsqrt", "Sqrt", "InvNthRoot", "AGM",
                                            "Log", "Log-AGM", "GoldenRatio", "E", "ArcCoth", "ArcSinlemn",
                                            "Pi", "Zeta3", "Catalan", "Lemniscate", "EulerGamma",
                                            "SeriesHyperdescent", "SeriesBinaryBBP", "SeriesHypergeometric",
                                            "SeriesETaylor", "SeriesPiChudnovsky", "SeriesPiRamanujan",
                                            "SeriesZeta3Wedeniwski", "SeriesZeta3AZ1", "SeriesCatalanPilehoodShort",
                                            "SeriesCatalanPilehoodLong", "SeriesCatalanGuillera2008",
                                            "SeriesCatalanGuillera2019"};
    // Guards the list itself: a name dropped from it by mistake would otherwise go untested
    // without notice.
    EXPECT_EQ(names.size(), 35u);
    for (const std::string& name : names) {
        // The argument is deliberately odd, nested arrays that need not suit the function. Whether
        // it loads or fails is of no interest, as long as the name itself was recognised.
        const Outcome o = load_outcome("{" + name + " : [[[]]]}");
        // True unless the message begins with the phrase; the empty message of a successful load
        // passes as well.
        EXPECT_NE(o.message.rfind("Unknown function", 0), 0u) << name << " " << o;
        EXPECT_EQ(o.message.find("not available yet"), std::string::npos) << name << " " << o;
    }
}

TEST(FormulaLoading, NodesKeepWhatTheyReadAndPickTheirEvaluatorForm) {
    test::InMemoryFarAllocator allocator;
    const SwapContext context{&allocator, uint64_t(1) << 30, 2};
    // One formula with the evaluator type expected from each of the two modes. std::type_index is
    // used because std::type_info cannot be copied into a table.
    struct Case {
        const char* text;
        std::type_index in_memory;
        std::type_index swap_mode;
    };
    // The choice follows the operand: a bare integer gives a Word form, a nested formula the
    // general one, even for {Integer : 49}. For Power the sign of the exponent decides as well, -3
    // giving an _nL form and 3 a _uL form. Log-AGM appears inside a Scope because its two names
    // must be declared to load, so the type seen there is the Scope's.
    const std::vector<Case> cases = {
        {"{Integer : 5}", typeid(FormulaB_Integer), typeid(FormulaS_Integer)},
        {"{Sqrt : 2}", typeid(FormulaB_SqrtWord), typeid(FormulaS_SqrtWord)},
        {"{Sqrt : {Integer : 49}}", typeid(FormulaB_SqrtFloat), typeid(FormulaS_SqrtFloat)},
        {"{Invsqrt : 3}", typeid(FormulaB_InvsqrtWord), typeid(FormulaS_InvsqrtWord)},
        {"{Invsqrt : {Integer : 4}}", typeid(FormulaB_InvsqrtFloat), typeid(FormulaS_InvsqrtFloat)},
        {"{Divide : [1, 3]}", typeid(FormulaB_DivideWord), typeid(FormulaS_DivideWord)},
        {"{Divide : [1, {Integer : 4}]}", typeid(FormulaB_DivideFloat), typeid(FormulaS_DivideFloat)},
        {"{Power : [2, -3]}", typeid(FormulaB_PowerWord_nL), typeid(FormulaS_PowerWord_nL)},
        {"{Power : [2, 3]}", typeid(FormulaB_PowerWord_uL), typeid(FormulaS_PowerWord_uL)},
        {"{Power : [{Sqrt : 2}, 5]}", typeid(FormulaB_Power_uL), typeid(FormulaS_Power_uL)},
        {"{Power : [{Sqrt : 2}, -5]}", typeid(FormulaB_Power_nL), typeid(FormulaS_Power_nL)},
        {"{Multiply : [2, 3]}", typeid(FormulaB_Multiply), typeid(FormulaS_Multiply)},
        {"{Shift : [3, -1]}", typeid(FormulaB_Shift), typeid(FormulaS_Shift)},
        {"{LinearCombination : [[1, 3], [-1, 3]]}", typeid(FormulaB_LinearCombination),
         typeid(FormulaS_LinearCombination)},
        {"{InvNthRoot : [3, 5]}", typeid(FormulaB_InvNthRootFloat), typeid(FormulaS_InvNthRootFloat)},
        {"{AGM : {Sqrt : 2}}", typeid(FormulaB_AGM1), typeid(FormulaS_AGM1)},
        {"{AGM : [1, {Sqrt : 2}]}", typeid(FormulaB_AGM2), typeid(FormulaS_AGM2)},
        {"{GoldenRatio : {Power : -1}}", typeid(FormulaB_GoldenRatio), typeid(FormulaS_GoldenRatio)},
        {"{Scope : {Locals : [{p : 3}, {l : 1}], Formula : {Log-AGM : {Pi : \"p\", Log2 : \"l\", Argument : 5}}}}",
         typeid(FormulaB_Scope), typeid(FormulaS_Scope)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto node = load_text(c.text);
        // typeid applied to the dereferenced pointer reports the dynamic type, which is what tells
        // the forms apart behind the common base class.
        EXPECT_EQ(std::type_index(typeid(*node->make_evaluator_b(20, 2))), c.in_memory);
        EXPECT_EQ(std::type_index(typeid(*node->make_evaluator_s(context, 20))), c.swap_mode);
    }

    const auto power = load_text("{Power : [2, -3]}");
    const auto& p = dynamic_cast<const Formulas::Power&>(*power);
    // A null base is the sign that the integer field holds the base.
    EXPECT_EQ(p.base, nullptr);
    EXPECT_EQ(p.base_integer, 2);
    EXPECT_EQ(p.exponent, -3);

    const auto divide = load_text("{Divide : [1, -3]}");
    // The divisor keeps its sign in the node; the power-of-two check does not replace it by its
    // magnitude.
    EXPECT_EQ(dynamic_cast<const Formulas::Divide&>(*divide).divisor, -3);

    // 49 is refused as a bare integer but accepted as a formula, where it stays an ordinary child
    // node and is not folded into a number.
    const auto sqrt_formula = load_text("{Sqrt : {Integer : 49}}");
    const auto& s = dynamic_cast<const Formulas::Sqrt&>(*sqrt_formula);
    ASSERT_NE(s.operand, nullptr);
    EXPECT_EQ(dynamic_cast<const Formulas::Integer&>(*s.operand).value, 49);

    const auto root = load_text("{InvNthRoot : [3, 5]}");
    const auto& r = dynamic_cast<const Formulas::InvNthRoot&>(*root);
    EXPECT_EQ(r.degree, 3u);
    EXPECT_EQ(dynamic_cast<const Formulas::Integer&>(*r.operand).value, 5);

    const auto agm = load_text("{AGM : {Sqrt : 2}}");
    const auto& g = dynamic_cast<const Formulas::AGM&>(*agm);
    // With a single operand the first slot stays null and the operand goes into the second,
    // matching AGM(1,x), where the 1 is implied.
    EXPECT_EQ(g.first, nullptr);
    EXPECT_NE(dynamic_cast<const Formulas::Sqrt*>(g.second.get()), nullptr);

    const auto sum = load_text("{LinearCombination : [[0, 5], [-9223372036854775808, 7]]}");
    const auto& lc = dynamic_cast<const Formulas::LinearCombination&>(*sum);
    // A term with coefficient 0 is kept and not dropped, and the smallest signed integer survives
    // unchanged, so coefficients and terms stay aligned by index.
    EXPECT_EQ(lc.coefficients, (std::vector<int64_t>{0, INT64_MIN}));
    ASSERT_EQ(lc.terms.size(), 2u);
    EXPECT_EQ(dynamic_cast<const Formulas::Integer&>(*lc.terms[1]).value, 7);
    const auto lc_evaluator = sum->make_evaluator_b(20, 2);
    const auto& lcb = dynamic_cast<const FormulaB_LinearCombination&>(*lc_evaluator);
    // The evaluator takes over both terms as well, the zero one included.
    EXPECT_EQ(lcb.coefficients, (std::vector<int64_t>{0, INT64_MIN}));
    EXPECT_EQ(lcb.terms.size(), 2u);

    // The logarithm of an integer by its formula, of a formula by the AGM, in both modes.
    EXPECT_EQ(typeid(*load_text("{Log : 10}")->make_evaluator_b(20, 2)), typeid(FormulaB_LogInt));
    EXPECT_EQ(typeid(*load_text("{Log : {Integer : 10}}")->make_evaluator_b(20, 2)), typeid(FormulaB_LogFloat));
    EXPECT_EQ(typeid(*load_text("{Log : 10}")->make_evaluator_s(context, 20)), typeid(FormulaS_LogInt));
    EXPECT_EQ(typeid(*load_text("{Log : {Integer : 10}}")->make_evaluator_s(context, 20)), typeid(FormulaS_LogFloat));

    const auto shift = load_text("{Shift : [{Integer : 3}, -1]}");
    const auto& sh = dynamic_cast<const Formulas::Shift&>(*shift);
    EXPECT_EQ(sh.shift, -1);
    EXPECT_EQ(dynamic_cast<const Formulas::Integer&>(*sh.operand).value, 3);
    const auto shift_evaluator = shift->make_evaluator_b(20, 2);
    const auto& shb = dynamic_cast<const FormulaB_Shift&>(*shift_evaluator);
    // The shift reaches the evaluator with its sign, -1, as it was read.
    EXPECT_EQ(shb.shift, -1);

    const auto log_integer = load_text("{Log : 10}");
    const auto& l = dynamic_cast<const Formulas::Log&>(*log_integer);
    // As with Power, the null operand marks the integer form.
    EXPECT_EQ(l.operand, nullptr);
    EXPECT_EQ(l.operand_integer, 10);
    const auto log_formula = load_text("{Log : {Integer : 10}}");
    // The integer field is 0 in the formula form, a value that the integer form cannot hold
    // because it refuses arguments below 2.
    EXPECT_EQ(dynamic_cast<const Formulas::Log&>(*log_formula).operand_integer, 0);
}

TEST(FormulaLoading, ChildrenKnowTheirParentAndDepth) {
    const auto root = load_text("{Multiply : [2, {Sqrt : {Integer : 3}}]}");
    const auto& m = dynamic_cast<const Formulas::Multiply&>(*root);
    // Depth counts from 0 at the root, so a tree of n nested nodes reaches depth n - 1. The limits
    // tested further down depend on this.
    EXPECT_EQ(m.depth, 0u);
    EXPECT_EQ(m.parent, nullptr);
    EXPECT_EQ(m.factors[0]->depth, 1u);
    // The parent link points to the very node that owns the child, not to a copy made while
    // loading.
    EXPECT_EQ(m.factors[0]->parent, root.get());
    const auto& s = dynamic_cast<const Formulas::Sqrt&>(*m.factors[1]);
    EXPECT_EQ(s.operand->depth, 2u);
    // Checked one level further down, so that the link is seen to name the direct parent and not
    // the root.
    EXPECT_EQ(s.operand->parent, &s);
}

// {Sqrt : {Sqrt : ... {Sqrt : 2}}} of `nodes` nodes, built in code: files
// cannot nest this deep.
std::unique_ptr<Object> sqrt_chain(uint64_t nodes) {
    // For nodes = 3 the loop runs twice and adds two nested objects, and the last line puts "Sqrt
    // : 2" into the innermost, three functions in total. For nodes = 1 the loop does not run.
    auto root = std::make_unique<Object>();
    // A plain pointer that walks down the tree while root keeps ownership of the whole of it.
    Object* at = root.get();
    for (uint64_t i = 1; i < nodes; ++i) at = &at->add_object("Sqrt");
    at->add_integer("Sqrt", 2);
    return root;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    // The search resumes one character after each hit, so overlapping occurrences would be counted
    // too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(FormulaLoading, DepthWarnsEveryTwoHundredFiftySixLevelsAndStopsAtTheLimit) {
    // The literal matters: the expected warnings and the text "1,024" below are written for this
    // value and must be revised together with it.
    ASSERT_EQ(max_formula_depth, 1024u);
    // A chain that the parser accepts must not fail later for its depth, so the parser's limit may
    // not exceed this one.
    ASSERT_GE(max_formula_depth, max_config_nesting) << "every file formula must load";
    const std::string warning = ", possible risk of stack overflow.";
    struct Case {
        // Counts nodes, not depth: 257 nodes are needed to reach depth 256.
        uint64_t nodes;
        std::vector<std::string> depths;  // the warnings, in order
    };
    // The edges of the rule: 256 nodes end at depth 255 and stay silent, one more brings the first
    // warning, and 601 nodes end at depth 600, past 512 but short of 768. A chain of 1025 nodes
    // reaches depth 1024 exactly, which still loads, with a fourth warning.
    const std::vector<Case> cases = {
        {256, {}},
        {257, {"256"}},
        {601, {"256", "512"}},
        {max_formula_depth + 1, {"256", "512", "768", "1,024"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nodes);
        const auto value = sqrt_chain(c.nodes);
        test::ConsoleCapture console;
        const std::unique_ptr<FormulaNode> root = load_function(nullptr, *value);
        const std::string out = console.output();
        EXPECT_EQ(count_of(out, warning), c.depths.size()) << out;
        // Carried from one search to the next, so the warnings have to appear in ascending order
        // and not merely somewhere in the output.
        size_t at = 0;
        for (const std::string& depth : c.depths) {
            at = out.find("Function depth has reached " + depth + warning, at);
            EXPECT_NE(at, std::string::npos) << depth;
        }
        const FormulaNode* node = root.get();
        // Walks down through the operands. The innermost Sqrt holds the integer 2 and has no
        // operand, which ends the walk at the deepest node.
        while (auto* s = dynamic_cast<const Formulas::Sqrt*>(node)) {
            if (!s->operand) break;
            node = s->operand.get();
        }
        // Confirms that the chain was loaded in full and that its depths were counted without a
        // gap.
        EXPECT_EQ(node->depth, c.nodes - 1);
    }
    // One node deeper is refused, and the chain built so far is released.
    const auto value = sqrt_chain(max_formula_depth + 2);
    // Captures the warnings that are printed on the way down before the limit is hit.
    test::ConsoleCapture console;
    try {
        load_function(nullptr, *value);
        ADD_FAILURE() << "a chain deeper than the limit loaded";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "FormulaNode()");
        // 1026 nodes would need depth 1025, one past the limit; the message gives the limit and
        // not the depth that was asked for.
        EXPECT_EQ(e.message, "Function depth exceeds the limit of 1,024.");
    }
}

TEST(FormulaLoading, TheDeepestChainBuildsRunsAndIsDestroyed) {
    // The deepest tree the loader accepts, 1025 nodes. Building the evaluators, running them and
    // destroying both trees has to get by with the stack at this depth.
    const auto value = sqrt_chain(max_formula_depth + 1);
    test::ConsoleCapture console;
    std::unique_ptr<FormulaNode> root = load_function(nullptr, *value);
    // Two words of precision and one task keep the cost low; the depth is what is being exercised.
    std::unique_ptr<FormulaEvaluatorB> b = root->make_evaluator_b(2, 1);
    std::vector<uint64_t> out_words(b->result_words);
    // Eight spare words, 64 bytes. Rounding the base up to a 64-byte boundary uses at most 56 of
    // them, and the remaining 8 cover the up to 7 bytes that the division by 8 drops.
    std::vector<uint64_t> space(b->workspace_bytes / 8 + 8);
    // Rounds the address up to the next multiple of 64: one ending in 0x48 becomes 0x87 after
    // adding 63 and 0x80 once the low six bits are cleared. An address that is already aligned
    // stays as it is.
    auto* base = reinterpret_cast<uint64_t*>((reinterpret_cast<uintptr_t>(space.data()) + 63) & ~uintptr_t(63));
    // The view starts with length 0, so a run that stored no result would be caught by the length
    // check below.
    BigFloat64 out{out_words.data(), 0, 0, 0, out_words.data(), b->result_words};
    const ComputeContext parameters;
    const VariableTableB scope;
    bool separated = true;
    b->run(separated, parameters, nullptr, scope, out, AlignedBufferC{base, b->workspace_bytes});
    // 2^(2^-1025) is 1 to any precision this has.
    ASSERT_GT(out.length, 0u);
    EXPECT_EQ(out.sign, 1);
    // The most significant word is the last one. A result slightly below 1 would have a top word
    // full of ones there, so this also rules out an error on the low side.
    EXPECT_EQ(out.words[out.length - 1], 1u);
    // Destroyed explicitly, evaluators first and then nodes, so that releasing both deep chains is
    // a visible step of the test and not left to the end of the scope.
    b.reset();
    root.reset();
}

TEST(FormulaLoading, AFileCannotNestPastTheParsersLimit) {
    // 300 nested functions: the parser refuses before any node is built.
    std::string text;
    for (int i = 0; i < 300; ++i) text += "{Sqrt : ";
    text += "2";
    for (int i = 0; i < 300; ++i) text += "}";
    // Calls the parser directly, without the loader, so the exception can come from nothing but
    // the parsing of the nested text.
    EXPECT_THROW(parse_config_document(text), ParseException);
}

std::string sum_of_ones(uint64_t terms) {
    std::string text = "{LinearCombination : [";
    // Written without commas, as the notation itself has it. Two terms give "{LinearCombination :
    // [[1 1] [1 1] ]}", where the blank before the closing bracket does no harm.
    for (uint64_t i = 0; i < terms; ++i) text += "[1 1] ";
    return text + "]}";
}

TEST(FormulaLoading, SumsOfMoreThan1024TermsWarnAndLoad) {
    {
        // In a block of its own, so that this capture has ended before the next one starts.
        test::ConsoleCapture console;
        const auto node = load_text(sum_of_ones(1024));
        // Exactly 1024 terms is still within the bound and must print nothing at all.
        EXPECT_EQ(console.output(), "");
    }
    test::ConsoleCapture console;
    const auto node = load_text(sum_of_ones(1025));
    EXPECT_EQ(dynamic_cast<const Formulas::LinearCombination&>(*node).terms.size(), 1025u);
    // The warning is expected once for the whole sum, not once per term beyond the bound, and
    // shows the count with a thousands separator.
    EXPECT_EQ(count_of(console.output(), "Really?!?! You're gonna make me sum up 1,025 elements?"), 1u)
        << console.output();
}

TEST(FormulaLoading, OptionalKeyReaders) {
    // One object with a key for each situation: a number, the two accepted words, a string that is
    // neither of them, and a number where a word is expected.
    const auto value = parse_config_document("{a : 5 t : \"true\" f : \"false\" bad : \"yes\" n : 3}");
    const Object& o = value->expect_object("");
    EXPECT_EQ(get_or_default(o, "a", 9), 5);
    EXPECT_EQ(get_or_default(o, "missing", 9), 9);
    // A key that is present with the wrong type raises; the default covers absence and does not
    // hide a bad value.
    EXPECT_THROW(get_or_default(o, "t", 9), ParseException);
    // The default is the opposite of the stored value here and in the next line, so a reader that
    // ignored the key would fail.
    EXPECT_TRUE(get_bool_or_default(o, "t", false));
    EXPECT_FALSE(get_bool_or_default(o, "f", true));
    EXPECT_TRUE(get_bool_or_default(o, "missing", true));
    try {
        get_bool_or_default(o, "bad", true);
        ADD_FAILURE();
    } catch (const ParseException& e) {
        EXPECT_EQ(e.message, "Expected true or false.");
    }
    // The integer 3 is not accepted as a truth value, although the key is present.
    EXPECT_THROW(get_bool_or_default(o, "n", true), ParseException);
}

}  // namespace
}  // namespace formula_loading_test
}  // namespace kvp
