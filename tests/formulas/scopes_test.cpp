// Scopes and variables: the load-time name checks as one table of formula
// text against the exact outcome, the old syntax's warning, and the
// in-memory evaluators of integers, scopes and variable loads run on real
// numbers.
#include "formulas/scope_nodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/object.h"
#include "config/object_parser.h"
#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "formulas/load_variable_evaluators.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "platform/memory/aligned_buffer.h"
#include "support/console_capture.h"

namespace kvp {
namespace scopes_test {
namespace {

// The texts are written with commas for the reader; the notation has none.
// The formula is the value of a key, as in a formula file.
std::unique_ptr<FormulaNode> load_text(std::string text) {
    // Commas are replaced throughout the text, inside quoted names too, so a name holding a comma
    // cannot be tested through this helper.
    for (char& c : text) {
        if (c == ',') c = ' ';
    }
    // The text becomes the value of one key in a document that is destroyed at return, while the
    // tree lives on. The nodes therefore have to own whatever they keep from the configuration.
    const std::unique_ptr<ConfigNode> file = parse_config_document("{Formula : " + text + "}");
    // The null parent makes this node a root with no scope around it, so a bare variable given as
    // the whole text is refused.
    return load_function(nullptr, file->expect_object("").get("Formula"));
}

// "" when it loads, else "<function>|<message>".
std::string load_error(const std::string& text) {
    // The loaded tree is dropped at once, since the outcome is what counts. An exception of
    // another type passes through and fails the test.
    try {
        load_text(text);
        return "";
    } catch (const InvalidParametersException& e) {
        return e.function + "|" + e.message;
    } catch (const KeyNotFoundException& e) {
        // For a missing key the message is the key itself. The function is left out here, as it is
        // for parse errors, so the table does not pin it.
        return "key|" + e.message;
    } catch (const ParseException& e) {
        return "parse|" + e.message;
    }
}

// 64 characters is the longest name accepted and 65 the shortest refused, so the pair pins the
// limit from both sides.
const std::string k64(64, 'a');
const std::string k65(65, 'a');

// The name checks throw with an empty function, which is why the expected text begins with the
// bar.
std::string undefined(const std::string& name) { return "|Variable \"" + name + "\" is not defined in this scope."; }

// A name is looked up while the formula using it is being loaded, and a local joins its scope
// after its own formula was read. The order of the locals thus decides what is visible: in {x : x
// * 2} the inner x is looked up before x is recorded.
TEST(Scopes, NamesAreCheckedAsTheTreeLoads) {
    struct Case {
        std::string text;
        std::string error;
    };
    // A Locals that is neither a list nor an object, such as 5, is reported as a missing Object,
    // because the object form is accepted as well. A list entry must hold one element: {} and {x :
    // 2, y : 3} give the same error.
    const std::vector<Case> cases = {
        {"{Scope : {Locals : [{x : {Sqrt : 2}}, {y : {Multiply : [\"x\", \"x\"]}}], Formula : \"y\"}}", ""},
        // Swapped: y's formula runs before x exists.
        {"{Scope : {Locals : [{y : {Multiply : [\"x\", \"x\"]}}, {x : {Sqrt : 2}}], Formula : \"y\"}}",
         undefined("x")},
        // A local cannot name itself.
        {"{Scope : {Locals : [{x : {Multiply : [\"x\", 2]}}], Formula : \"x\"}}", undefined("x")},
        {"{Scope : {Locals : [{x : 2}], Formula : \"z\"}}", undefined("z")},
        {"{Scope : {Locals : [{x : 2}], Formula : {LoadVariable : \"z\"}}}", undefined("z")},
        {"{Scope : {Locals : [{x : 2}, {x : 3}], Formula : \"x\"}}", "|Variable \"x\" already exists in this scope."},
        // An inner scope may reuse an outer name, and sees outer locals.
        {"{Scope : {Locals : [{x : 2}], Formula : {Scope : {Locals : [{x : 3}], Formula : \"x\"}}}}", ""},
        {"{Scope : {Locals : [{x : 2}], Formula : {Scope : {Locals : [{y : \"x\"}], Formula : \"y\"}}}}", ""},
        // Inner locals are not seen outside their scope.
        {"{Scope : {Locals : [{a : {Scope : {Locals : [{x : 3}], Formula : \"x\"}}}], Formula : \"x\"}}",
         undefined("x")},
        {"{Scope : {Locals : [{x_1 : 2}, {2x : 3}, {_ : 4}, {X9 : 5}], Formula : \"2x\"}}", ""},
        {"{Scope : {Locals : [{x-1 : 2}], Formula : 1}}",
         "|Variable \"x-1\" contains an invalid character: '-'"},
        {"{Scope : {Locals : [{" + k64 + " : 2}], Formula : \"" + k64 + "\"}}", ""},
        {"{Scope : {Locals : [{" + k65 + " : 2}], Formula : 1}}", "|Variable name is too long."},
        // The length is checked before the characters.
        {"{Scope : {Locals : [{" + std::string(65, '-') + " : 2}], Formula : 1}}", "|Variable name is too long."},
        {"{Scope : {Locals : [], Formula : 7}}", ""},
        {"{Scope : {Locals : [{x : 2, y : 3}], Formula : 1}}",
         "Scope local must have exactly one element.|Invalid Parameters"},
        {"{Scope : {Locals : [{}], Formula : 1}}", "Scope local must have exactly one element.|Invalid Parameters"},
        {"{Scope : {Locals : [5], Formula : 1}}", "parse|Expected Object, got Integer."},
        {"{Scope : {Locals : 5, Formula : 1}}", "parse|Expected Object, got Integer."},
        {"{Scope : [1]}", "parse|Scope: Expected Object, got Array."},
        {"{Scope : {Locals : []}}", "key|Formula"},
        {"{Scope : {Formula : 1}}", "key|Locals"},
        {"\"x\"", "LoadVariable|Cannot load variable outside of a Scope."},
        {"{LoadVariable : 5}", "parse|Expected String, got Integer."},
    };
    for (const Case& c : cases) {
        test::ConsoleCapture console;
        EXPECT_EQ(load_error(c.text), c.error) << c.text;
    }
}

// Names a file cannot spell, given in a value built in code.
TEST(Scopes, EveryByteOutsideTheNameAlphabetIsRefused) {
    // The explicit length 3 keeps the zero byte inside the last name. Without it the string would
    // end at "a", which is a valid name, and the load would succeed.
    for (const std::string& name : std::vector<std::string>{"x y", "\xc3\xa9", "a.b", std::string("a\0b", 3)}) {
        Object value;
        Object& scope = value.add_object("Scope");
        // A list entry is an object whose single key is the local's name, so an empty object is
        // appended first and the name added to it. The key goes in directly and no parser can
        // reject it earlier.
        scope.add_array("Locals").append(std::make_unique<Object>()).expect_object("").add_integer(name, 2);
        scope.add_integer("Formula", 1);
        try {
            // Reaching the next line means that the name was accepted, which is the failure.
            load_function(nullptr, value);
            ADD_FAILURE() << name;
        } catch (const InvalidParametersException& e) {
            // The good characters of these names are a, b, x and y, so the first other byte is the
            // one reported. For the two-byte UTF-8 name that is index 0, and the message carries
            // the byte 0xc3 alone, half a character. For "x y" it is the space at index 1.
            const size_t bad = name.find_first_not_of("abxy");
            EXPECT_EQ(e.message, "Variable \"" + name + "\" contains an invalid character: '" + name[bad] + "'");
        }
    }
}

TEST(Scopes, TheOldLocalsSyntaxLoadsTheSameTreeAndWarnsOncePerScope) {
    // The capture has to exist before the load, since the warnings are printed while the tree is
    // built.
    test::ConsoleCapture console;
    // In the old syntax Locals is one object with a key per local. Both scopes use it, hence two
    // warnings. Because a names b, taking the keys in alphabetical order would also make the load
    // fail with an undefined b.
    const auto node = load_text(
        "{Scope : {Locals : {b : 2, a : \"b\"}, Formula : {Scope : {Locals : {c : \"a\"}, Formula : \"c\"}}}}");
    const auto& scope = dynamic_cast<const Formulas::Scope&>(*node);
    // An assertion that stops the test, because the elements are indexed next.
    ASSERT_EQ(scope.locals.size(), 2u);
    EXPECT_EQ(scope.locals[0].first, "b");  // file order, not name order
    EXPECT_EQ(scope.locals[1].first, "a");
    const std::string warning = "There is a new syntax for \"Scope\". Please switch to the new one.";
    const std::string out = console.output();
    size_t count = 0;
    // Starting the next search one character after a hit finds further copies of the text. The
    // loop ends when find returns npos, also at once when there is no warning.
    for (size_t at = out.find(warning); at != std::string::npos; at = out.find(warning, at + 1)) ++count;
    EXPECT_EQ(count, 2u) << out;

    // A second capture starts empty, so the check below sees just what the new syntax prints,
    // which must be nothing.
    test::ConsoleCapture quiet;
    load_text("{Scope : {Locals : [{b : 2}], Formula : \"b\"}}");
    EXPECT_EQ(quiet.output(), "");
}

TEST(Scopes, ScopesRecordTheirLocalsForTheNameChecks) {
    const auto node = load_text("{Scope : {Locals : [{x : 2}, {y : \"x\"}], Formula : \"y\"}}");
    const auto& scope = dynamic_cast<const Formulas::Scope&>(*node);
    ASSERT_EQ(scope.variables.size(), 2u);
    // The map refers to the same node that the list of locals owns, not to a copy, so an entry is
    // valid as long as its scope lives.
    EXPECT_EQ(scope.variables.at("x"), scope.locals[0].second.get());
    // Locals and body both point back to the scope, the link by which a node reaches the names
    // around it. The scope's address must therefore stay the same once its children are loaded.
    EXPECT_EQ(scope.locals[1].second->parent, &scope);
    EXPECT_EQ(scope.body->parent, &scope);
    // A bare string in the place of a formula is shorthand for a LoadVariable node.
    EXPECT_EQ(dynamic_cast<const Formulas::LoadVariable&>(*scope.body).name, "y");
}

// ---- evaluation ----

struct Number {
    // Least significant word first. The value is the sum of words[i] * 2^(64 * (i + exponent)):
    // words {2^63, 2} with exponent -1 are 0.5 + 2 = 2.5.
    std::vector<uint64_t> words;
    int64_t exponent = 0;
    // 1 is positive; 0 is negative, and also the sign of a zero, which has no words.
    uint8_t sign = 0;
    // This compares the representation, not the value: {2} with exponent 0 and {0, 2} with
    // exponent -1 are both 2 but unequal here.
    bool operator==(const Number&) const = default;
};

// Prints the words in stored order, low word first. A zero appears as "-[] e0", since its sign is
// 0.
std::ostream& operator<<(std::ostream& os, const Number& n) {
    os << (n.sign ? "+" : "-") << "[";
    for (uint64_t w : n.words) os << w << " ";
    return os << "] e" << n.exponent;
}

class ScopeEvaluation : public ::testing::Test {
protected:
    ComputeContext parameters;

    // Runs the evaluator in exactly its figures: the output's capacity and a
    // workspace of workspace_bytes, with a guard word after each.
    Number run(const FormulaEvaluatorB& e, const VariableTableB& scope, int64_t workspace_shortfall = 0) {
        // One word more than the evaluator declares, so that the guard sits directly behind its
        // capacity.
        std::vector<uint64_t> out_words(e.result_words + 1, 0);
        out_words.back() = kGuard;
        // A shortfall hands the evaluator less than it asked for, to provoke its error. It must be
        // a multiple of 8 no larger than workspace_bytes, as the subtraction is unsigned.
        const uint64_t bytes = e.workspace_bytes - static_cast<uint64_t>(workspace_shortfall);
        // Eight spare words cover the alignment below, which skips at most seven, and eight more
        // leave room for the guard. For 320 bytes that is 56 words, with the guard at index 47 at
        // the latest.
        space.assign(bytes / 8 + 8 + 8, 0);
        // Rounds the address up to a multiple of 64 by adding 63 and clearing the low six bits:
        // 0x1008 becomes 0x1040, while an aligned address stays as it is.
        auto* base = reinterpret_cast<uint64_t*>((reinterpret_cast<uintptr_t>(space.data()) + 63) & ~uintptr_t(63));
        base[bytes / 8] = kGuard;
        const AlignedBufferC workspace{base, bytes};
        // Length, exponent and sign start as a zero. The capacity is result_words, so the guard
        // word is not offered to the evaluator.
        BigFloat64 out{out_words.data(), 0, 0, 0, out_words.data(), e.result_words};
        bool separated = true;
        // When this throws, the guard checks below are skipped and all_separated keeps its value.
        e.run(separated, parameters, nullptr, scope, out, workspace);
        all_separated = all_separated && separated;
        EXPECT_EQ(out_words.back(), kGuard) << "output overrun";
        EXPECT_EQ(base[bytes / 8], kGuard) << "workspace overrun";
        // The words are copied because their buffer ends with this function. A zero has length 0
        // and gives an empty list.
        return Number{std::vector<uint64_t>(out.words, out.words + out.length), out.exponent, out.sign};
    }
    Number run_text(const std::string& text, uint64_t n = 6) {
        const auto node = load_text(text);
        const auto e = node->make_evaluator_b(n, 1);
        // The table is empty and has no parent, so a name can be found only among the locals that
        // the formula's own scopes create.
        const VariableTableB root;
        return run(*e, root);
    }

    // A nonzero pattern, so that a stray zero written over it is noticed too.
    static constexpr uint64_t kGuard = 0x5a5a5a5a5a5a5a5aull;
    // No run so far did a step: integers, scopes and loads do none.
    bool all_separated = true;
    // Reused between runs, but assign may move it, so the aligned base is computed anew in each
    // run.
    std::vector<uint64_t> space;
};

TEST_F(ScopeEvaluation, IntegersAreOneWordWithTheirSign) {
    EXPECT_EQ(run_text("5"), (Number{{5}, 0, 1}));
    EXPECT_EQ(run_text("{Integer : -1}"), (Number{{1}, 0, 0}));
    EXPECT_EQ(run_text("0"), (Number{{}, 0, 0}));
    // The magnitude 2^63 does not fit a signed 64-bit integer, so negating the value as one would
    // overflow.
    EXPECT_EQ(run_text("-9223372036854775808"), (Number{{uint64_t(1) << 63}, 0, 0}));
    EXPECT_EQ(run_text("9223372036854775807"), (Number{{uint64_t(INT64_MAX)}, 0, 1}));
    EXPECT_TRUE(all_separated);
}

TEST_F(ScopeEvaluation, LocalsAreEvaluatedInOrderAndTheInnermostNameWins) {
    EXPECT_EQ(run_text("{Scope : {Locals : [{x : 5}, {y : \"x\"}], Formula : \"y\"}}"), (Number{{5}, 0, 1}));
    EXPECT_EQ(run_text("{Scope : {Locals : [{x : 5}], Formula : {Scope : {Locals : [{x : -7}], Formula : \"x\"}}}}"),
              (Number{{7}, 0, 0}));
    // y takes the value of x when it is evaluated, not the name. The later x = 9 in the innermost
    // scope therefore leaves y at 5.
    EXPECT_EQ(run_text("{Scope : {Locals : [{x : 5}], Formula : {Scope : {Locals : [{y : \"x\"}], Formula : "
                       "{Scope : {Locals : [{x : 9}], Formula : \"y\"}}}}}}"),
              (Number{{5}, 0, 1}));
    EXPECT_EQ(run_text("{Scope : {Locals : [], Formula : 3}}"), (Number{{3}, 0, 1}));
    // A zero is a local like another: the name is found and loads with length 0.
    EXPECT_EQ(run_text("{Scope : {Locals : [{z : 0}], Formula : \"z\"}}"), (Number{{}, 0, 0}));
    EXPECT_TRUE(all_separated);
}

TEST_F(ScopeEvaluation, TheSquareOfTheRootOfTwo) {
    const auto node = load_text("{Scope : {Locals : [{x : {Sqrt : 2}}, {y : {Multiply : [\"x\", \"x\"]}}], "
                                "Formula : \"y\"}}");
    const auto e = node->make_evaluator_b(6, 1);
    const VariableTableB root;
    const Number n = run(*e, root);
    // 2 within the precision: 1.111...1 x 2^0 words or 2 itself.
    ASSERT_FALSE(n.words.empty());
    EXPECT_EQ(n.sign, 1);
    // Exactly one word stands above the point: eight words, for instance, need the exponent -7.
    EXPECT_EQ(n.exponent + static_cast<int64_t>(n.words.size()), 1) << n;
    const uint64_t top = n.words.back();
    ASSERT_TRUE(top == 2 || top == 1) << n;
    // 2 or 1.111...: all the fraction's words but the two lowest agree.
    const uint64_t fraction = top == 2 ? 0 : ~uint64_t(0);
    // With six words the loop below still compares three fraction words, at indices 2 to 4; the
    // top word was checked above.
    ASSERT_GE(n.words.size(), 6u) << n;
    for (size_t i = 2; i + 1 < n.words.size(); ++i) EXPECT_EQ(n.words[i], fraction) << i << " " << n;
}

TEST_F(ScopeEvaluation, AVariableHoldsItsLocalsValue) {
    for (const uint64_t n : {uint64_t(3), uint64_t(40)}) {
        SCOPED_TRACE(n);
        // The reference is computed at the same precision n, so the exact comparison also shows
        // that a local's formula runs at the precision of its scope.
        const Number direct = run_text("{Sqrt : 2}", n);
        ASSERT_FALSE(direct.words.empty());
        // Through a local, and through a local of an enclosing scope, both
        // cut to n + 2 words.
        Number expected = direct;
        if (expected.words.size() > n + 2) {
            // Dropping low words raises the exponent by their number, which keeps the remaining
            // words at their place. With n = 3, seven words with exponent -6 become five with
            // exponent -4.
            const uint64_t drop = expected.words.size() - (n + 2);
            expected.words.erase(expected.words.begin(), expected.words.begin() + static_cast<int64_t>(drop));
            expected.exponent += static_cast<int64_t>(drop);
        }
        EXPECT_EQ(run_text("{Scope : {Locals : [{x : {Sqrt : 2}}], Formula : \"x\"}}", n), expected);
        // The inner y hides the outer y = 5 and reads x from the enclosing scope. The value is
        // loaded twice, and the second cut removes nothing more.
        EXPECT_EQ(run_text("{Scope : {Locals : [{x : {Sqrt : 2}}, {y : 5}], Formula : "
                           "{Scope : {Locals : [{y : \"x\"}], Formula : \"y\"}}}}",
                           n),
                  expected);
    }
}

TEST_F(ScopeEvaluation, ALocalWithAWorkspaceOfItsOwnRunsInExactlyTheFigures) {
    const auto node = load_text("{Scope : {Locals : [{a : 3}, {x : {Sqrt : 2}}], Formula : {Sqrt : \"x\"}}}");
    const auto e = node->make_evaluator_b(30, 1);
    const VariableTableB root;
    const Number fine = run(*e, root);
    EXPECT_FALSE(fine.words.empty());
    // One line of 64 bytes less must be refused with an exception rather than overrun the
    // workspace.
    EXPECT_THROW(run(*e, root, 64), BufferTooSmallException);
}

TEST_F(ScopeEvaluation, ShiftsAndSumsOfVariables) {
    // Coefficients of any size: 0 gives a zero, -2^63 its own magnitude.
    EXPECT_EQ(run_text("{LinearCombination : [[0, 5]]}"), (Number{{}, 0, 0}));
    EXPECT_EQ(run_text("{LinearCombination : [[-9223372036854775808, 1]]}"), (Number{{uint64_t(1) << 63}, 0, 0}));
    // (x / 2) with x = 5: 2.5 is the word 2 and the fraction word 2^63.
    EXPECT_EQ(run_text("{Scope : {Locals : [{x : 5}], Formula : {Shift : [\"x\", -1]}}}"),
              (Number{{uint64_t(1) << 63, 2}, -1, 1}));
    // x - x is a zero of length 0.
    const Number zero = run_text("{Scope : {Locals : [{x : {Sqrt : 2}}], Formula : "
                                 "{LinearCombination : [[1, \"x\"], [-1, \"x\"]]}}}");
    EXPECT_EQ(zero.words.size(), 0u) << zero;
    // -3x with x = 7 and a local using the one before it.
    EXPECT_EQ(run_text("{Scope : {Locals : [{x : 7}, {y : {LinearCombination : [[-3, \"x\"]]}}], Formula : \"y\"}}"),
              (Number{{21}, 0, 0}));
}

TEST_F(ScopeEvaluation, TheWorkspaceFiguresAreExactlyWhatTheRunNeeds) {
    const auto node = load_text("{Scope : {Locals : [{a : 1}, {b : 2}, {c : \"b\"}], Formula : \"a\"}}");
    const auto e = node->make_evaluator_b(20, 1);
    // a and b take a line each, c (22 words) three lines.
    EXPECT_EQ(e->workspace_bytes, 64u + 64u + 192u);
    // The figure comes from the load's precision, before the value is known, although a holds just
    // one word.
    EXPECT_EQ(e->result_words, 22u);
    const VariableTableB root;
    EXPECT_EQ(run(*e, root), (Number{{1}, 0, 1}));
    try {
        // With 256 bytes, a and b take 128, and the 128 left cannot hold the 192 for c.
        run(*e, root, 64);
        ADD_FAILURE() << "ran in less than its workspace";
    } catch (const BufferTooSmallException& x) {
        EXPECT_EQ(x.function, "AlignedBufferC::spawn_words()");
    }
    // A scope with no locals needs what its body needs.
    EXPECT_EQ(load_text("{Scope : {Locals : [], Formula : 3}}")->make_evaluator_b(20, 1)->workspace_bytes, 0u);
}

// A leaf with given figures, for the figures of scopes.
class Leaf final : public FormulaEvaluatorB {
public:
    Leaf(uint64_t words, uint64_t bytes) {
        result_words = words;
        workspace_bytes = bytes;
    }
    // Does nothing, because the tests with this leaf read figures and run no formula.
    void run(bool&, const ComputeContext&, ConsoleStatus*, const VariableTableB&, BigFloat64&,
             const AlignedBufferC&) const override {}
};

class LeafS final : public FormulaEvaluatorS {
public:
    LeafS(uint64_t words, uint64_t mem, uint64_t far, uint64_t held) {
        result_words = words;
        memory_bytes = mem;
        far_peak_bytes = far;
        far_held_bytes = held;
    }
};

TEST(ScopeFigures, LocalsAreHeldInWholeLinesInMemoryAndUnroundedInSwapMode) {
    std::vector<std::pair<std::string, FormulaBPtr>> locals;
    locals.emplace_back("a", std::make_unique<Leaf>(9, 1000));   // 2 lines
    locals.emplace_back("b", std::make_unique<Leaf>(1, 10));     // 1 line
    const FormulaB_Scope b(std::move(locals), std::make_unique<Leaf>(33, 500));
    EXPECT_EQ(b.result_words, 33u);
    // A local's storage is taken before its formula runs. For a that makes 128 + 1000 = 1128, for
    // b 192 + 10 = 202 and for the body 192 + 500 = 692. The largest counts, so a local can
    // outweigh the body.
    EXPECT_EQ(b.workspace_bytes, std::max<uint64_t>(128 + 1000, 192 + 500));
    std::vector<std::pair<std::string, FormulaBPtr>> one;
    one.emplace_back("a", std::make_unique<Leaf>(9, 10));
    EXPECT_EQ(FormulaB_Scope(std::move(one), std::make_unique<Leaf>(3, 500)).workspace_bytes, 128u + 500u);

    std::vector<std::pair<std::string, FormulaSPtr>> s_locals;
    s_locals.emplace_back("a", std::make_unique<LeafS>(9, 7, 1000, 300));
    s_locals.emplace_back("b", std::make_unique<LeafS>(1, 70, 10, 900));
    const FormulaS_Scope s(std::move(s_locals), std::make_unique<LeafS>(33, 5, 500, 40));
    EXPECT_EQ(s.result_words, 33u);
    // Memory is the largest of 7, 70 and 5, not their sum, since the formulas run one after
    // another.
    EXPECT_EQ(s.memory_bytes, 70u);
    // Here a local counts its bare words, 9 * 8 = 72 and 1 * 8 = 8, without rounding to lines. The
    // peaks are 1072, 90 and 580.
    EXPECT_EQ(s.far_peak_bytes, std::max<uint64_t>({72 + 1000, 80 + 10, 80 + 500}));
    // Unlike the peak, the held figure of a local leaves out its own result: a counts 0 + 300, and
    // b counts the 72 bytes of a plus 900.
    EXPECT_EQ(s.far_held_bytes, std::max<uint64_t>({0 + 300, 72 + 900, 80 + 40}));
}

TEST_F(ScopeEvaluation, RunTimeNameFaultsOfTreesBuiltInCode) {
    std::vector<std::pair<std::string, FormulaBPtr>> locals;
    locals.emplace_back("x", std::make_unique<FormulaB_Integer>(1));
    // The loader would refuse a second x. Built directly, the scope accepts it and the fault shows
    // when the second local is entered at run time.
    locals.emplace_back("x", std::make_unique<FormulaB_Integer>(2));
    const FormulaB_Scope twice(std::move(locals), std::make_unique<FormulaB_Integer>(3));
    const VariableTableB root;
    try {
        run(twice, root);
        ADD_FAILURE();
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, "Variable already exists: \"x\".");
    }
    const FormulaB_LoadVariable load(4, "q");
    try {
        run(load, root);
        ADD_FAILURE();
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "");
        EXPECT_EQ(e.message, "Variable not found: \"q\".");
    }
}

TEST_F(ScopeEvaluation, ALoadIsCutToItsTopPrecisionPlusTwoWords) {
    std::vector<uint64_t> long_words = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    BigFloat64 long_value{long_words.data(), 10, -3, 1, long_words.data(), 10};
    std::vector<uint64_t> short_words = {11, 12};
    BigFloat64 short_value{short_words.data(), 2, 5, 0, short_words.data(), 2};
    BigFloat64 zero{nullptr, 0, 0, 0, nullptr, 0};
    VariableTableB outer;
    // The table stores pointers, so the values and their word vectors have to outlive both tables.
    outer.variables["v"] = &long_value;
    outer.variables["s"] = &short_value;
    VariableTableB inner;
    inner.parent = &outer;
    inner.variables["z"] = &zero;

    // Precision 4 keeps the top 6 of 10 words. The 4 lowest go and the exponent rises from -3 to
    // 1.
    EXPECT_EQ(run(FormulaB_LoadVariable(4, "v"), inner), (Number{{5, 6, 7, 8, 9, 10}, 1, 1}));
    EXPECT_EQ(run(FormulaB_LoadVariable(8, "v"), inner), (Number{long_words, -3, 1}));
    EXPECT_EQ(run(FormulaB_LoadVariable(4, "s"), inner), (Number{{11, 12}, 5, 0}));
    // The zero has a null word pointer, which is fine as long as its length of 0 is respected.
    EXPECT_EQ(run(FormulaB_LoadVariable(4, "z"), inner), (Number{{}, 0, 0}));
    EXPECT_EQ(long_words, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10})) << "the variable is read only";

    // Less room than the cut needs.
    std::vector<uint64_t> small(3);
    BigFloat64 out{small.data(), 0, 0, 0, small.data(), 3};
    // Starts false here so that the check at the end shows the failing load did not set it.
    bool separated = false;
    try {
        FormulaB_LoadVariable(4, "v").run(separated, parameters, nullptr, inner, out, AlignedBufferC{});
        ADD_FAILURE();
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "BigFloat::set_BigFloat()");
    }
    EXPECT_FALSE(separated);
}

TEST(ScopeNodes, FiguresOfLoadsFollowThePrecisionAlone) {
    test::InMemoryFarAllocator allocator;
    const SwapContext context{&allocator, uint64_t(1) << 30, 2};
    const auto node = load_text("{Scope : {Locals : [{pi_2 : 3}], Formula : \"pi_2\"}}");
    const FormulaNode& load = *dynamic_cast<const Formulas::Scope&>(*node).body;
    // At 2^40 words the result would take 8 TiB, so the figures have to be computed without
    // allocating it.
    for (const uint64_t p : {uint64_t(0), uint64_t(7), uint64_t(1) << 40}) {
        SCOPED_TRACE(p);
        const auto b = load.make_evaluator_b(p, 16);
        EXPECT_EQ(b->result_words, p + 2);
        EXPECT_EQ(b->workspace_bytes, 0u);
        EXPECT_EQ(dynamic_cast<const FormulaB_LoadVariable&>(*b).name, "pi_2");
        const auto s = load.make_evaluator_s(context, p);
        EXPECT_EQ(s->result_words, p + 2);
        EXPECT_EQ(s->memory_bytes, 4096u);
        // The whole result lies in far memory: for p = 7 that is 9 words, 72 bytes. The memory
        // figure stays at 4096 whatever p is.
        EXPECT_EQ(s->far_peak_bytes, (p + 2) * 8);
        EXPECT_EQ(s->far_held_bytes, 0u);
    }
    const auto i = load_text("-4")->make_evaluator_s(context, 100);
    // An integer needs one word at whatever precision is asked, here 100.
    EXPECT_EQ(i->result_words, 1u);
    EXPECT_EQ(i->memory_bytes + i->far_peak_bytes + i->far_held_bytes, 0u);
}

}  // namespace
}  // namespace scopes_test
}  // namespace kvp
