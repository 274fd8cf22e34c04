// The swap-mode runs of the arithmetic, scope and power evaluators: their
// digits against the in-memory evaluator of the same tree and MPFR, runs
// stopped after each checkpoint and resumed (what a resumed run evaluates
// again), the frames and keys they store, their figures and far memory, the
// steps and labels they show, and the refusal of checkpoints that do not fit
// the tree.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "constants/swap_constants_fixture.h"
#include "core/exceptions.h"
#include "formulas/formula_arithmetic.h"
#include "formulas/formula_node.h"
#include "formulas/load_outcome.h"
#include "formulas/load_variable_evaluators.h"
#include "functions/capturing_sink.h"
#include "platform/system/event_log.h"
#include "support/console_capture.h"

namespace kvp {
namespace swap_arithmetic {
namespace {

using Far = SwapFloatO<uint64_t>;
using test::MpfrValue;

// ---- test evaluators and sinks ----

// Runs its child and counts the runs.
class CountingS final : public FormulaEvaluatorS {
public:
    // The four figures are copied because a parent evaluator works out its own from those of its
    // children, so a wrapped child has to announce what the bare one would. They are read through
    // child_, since the parameter has already been moved from.
    CountingS(FormulaSPtr child, int& runs) : child_(std::move(child)), runs_(&runs) {
        result_words = child_->result_words;
        memory_bytes = child_->memory_bytes;
        far_peak_bytes = child_->far_peak_bytes;
        far_held_bytes = child_->far_held_bytes;
    }
    Far run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints, ConsoleStatus* progress,
            const VariableTableS& scope) const override {
        // Counts before the child runs, so a run that ends in an exception counts too. A child
        // whose own frame resumes half way also counts as one run, because its wrapper is entered
        // again.
        ++*runs_;
        return child_->run(separated, context, checkpoints, progress, scope);
    }

private:
    FormulaSPtr child_;
    // Points into the caller's counter, which has to outlive this evaluator and stay at its
    // address.
    int* runs_;
};

// Figures only; it must never run.
class LeafS final : public FormulaEvaluatorS {
public:
    // Takes the figures in the order result words, memory bytes, far peak, far held; LeafS(10, 1,
    // 500, 400) is a value of 10 words that needs 500 far bytes at its peak.
    LeafS(uint64_t w, uint64_t m, uint64_t f, uint64_t h) {
        result_words = w;
        memory_bytes = m;
        far_peak_bytes = f;
        far_held_bytes = h;
    }
};

// Raises when it runs.
class FailingS final : public FormulaEvaluatorS {
public:
    FailingS() { result_words = 1; }
    Far run(bool&, const SwapContext&, CheckpointManager&, ConsoleStatus*, const VariableTableS&) const override {
        // The text is what the failure cases expect as the exception's message, so the two must
        // change together.
        throw_invalid_parameters("FailingS::run()", "failed on purpose");
    }
};

// Every text pushed on it, as "color:text", into the sink's lines.
class LabelNode final : public StatusNode {
public:
    // The lines are borrowed from the sink. With a null pointer the node swallows its text; the
    // nodes made below get null, so just the labels pushed straight on a section's root are
    // recorded.
    explicit LabelNode(std::vector<std::string>* lines) : lines_(lines) {}
    StatusTree get_tree() override { return StatusTree{{}, {}}; }
    std::unique_ptr<StatusNode> make_node() override { return std::make_unique<LabelNode>(nullptr); }
    std::unique_ptr<StatusNode> make_node(ColorString) override { return std::make_unique<LabelNode>(nullptr); }
    std::unique_ptr<StatusIteration> make_iteration(ColorString, uint64_t, int, char) override { return nullptr; }
    void update(int) override {}
    void pop_frame(StatusFrame&) override {}
    // The single colour character goes in front, so a white label reads "w:Adding:  ". Expected
    // lists compare whole strings, which makes the trailing spaces of a label part of the test.
    void push_text(ColorString text) override {
        if (lines_ != nullptr) lines_->push_back(std::string(1, text.color) + ":" + text.text);
    }
    // Records one line for each piece of a many-coloured text, in order, which lets a test pick
    // out the pieces of one colour.
    void push_text(std::vector<ColorString> texts) override {
        for (ColorString& t : texts) push_text(std::move(t));
    }
    StatusNode* push_node(std::unique_ptr<StatusNode>&&) override { return nullptr; }
    StatusIteration* push_node(std::unique_ptr<StatusIteration>&&) override { return nullptr; }

private:
    std::vector<std::string>* lines_;
};

// "[title]" per step, "color:text" per label on its node, the printed lines.
class StepSink final : public ConsoleStatus {
public:
    // Titles, labels and printed lines share this one list, so their order here is the order in
    // which they were shown. The root nodes hold its address: a sink must stay in place once a
    // section has begun.
    std::vector<std::string> lines;
    void println(const std::string& text) override { lines.push_back(text); }
    void update(int) override {}
    // A new section gets a new root node. The old one is kept rather than destroyed, so a pointer
    // to it that is still held somewhere stays valid until the sink goes.
    void begin_section(const std::string& title) override {
        lines.push_back("[" + title + "]");
        if (root_) kept_.push_back(std::move(root_));
        root_ = std::make_unique<LabelNode>(&lines);
    }
    void end_section(double) override {}
    std::vector<std::string> titles() const {
        std::vector<std::string> t;
        for (const std::string& l : lines)
            if (!l.empty() && l[0] == '[') t.push_back(l);
        return t;
    }
    // Titles, printed lines and the labels in colour w.
    std::vector<std::string> shown() const {
        // A line passes when it is empty, begins with '[' or begins with "w:". The empty lines
        // matter: they show where an evaluator separates its steps. Pieces in other colours drop
        // out here.
        std::vector<std::string> t;
        for (const std::string& l : lines)
            if (l.empty() || l[0] == '[' || l.rfind("w:", 0) == 0) t.push_back(l);
        return t;
    }
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

private:
    std::vector<std::unique_ptr<StatusNode>> kept_;
};

FormulaSPtr I(int64_t v) { return std::make_unique<FormulaS_Integer>(v); }
FormulaSPtr counted(FormulaSPtr child, int& runs) { return std::make_unique<CountingS>(std::move(child), runs); }
// a / d to a precision of n words. Such a quotient makes one commit of its own, of its numerator,
// before its parent can commit the result; the commit numbers in the resume cases count on it.
FormulaSPtr divide(FormulaSPtr a, int64_t d, uint64_t n) {
    return std::make_unique<FormulaS_DivideWord>(std::move(a), d, n);
}
template <class... T>
std::vector<FormulaSPtr> list(T... t) {
    // An initializer list would have to copy the unique pointers, so they are moved in one at a
    // time. The comma fold goes from left to right and keeps the order of the arguments, which is
    // the order of factors and terms.
    std::vector<FormulaSPtr> v;
    (v.push_back(std::move(t)), ...);
    return v;
}

// The words, exponent and sign of a far value (zero: nothing).
struct Digits {
    // Least significant word first, as the cut made by a loaded variable shows: it keeps the end
    // of this vector.
    std::vector<uint64_t> words;
    int64_t exponent = 0;
    // 0 for a negative value: the integer -1 gives the words {1}, exponent 0 and sign 0.
    uint8_t sign = 0;
    bool operator==(const Digits&) const = default;
};
Digits digits_of(const SwapFloat<uint64_t>& x) {
    // Every zero becomes the same empty Digits, whatever its exponent. A test that cares about the
    // exponent of a zero has to look at the far value itself.
    if (x.L == 0) return {};
    return Digits{test::view_words(x), x.exp, x.sign};
}

class SwapArithmetic : public test::SwapConstantsTest {
protected:
    static constexpr uint64_t tds = 1;

    FormulaSPtr build_s(const std::string& text, const SwapContext& ctx, uint64_t n) {
        return test::load_formula_text(text)->make_evaluator_s(ctx, n);
    }
    // Runs a tree at top level, with an empty variable table, so a name in it must be bound by a
    // Scope of the tree. The flag goes in as separated_in and is changed by the run; separated_out
    // is written on a normal return and left alone when the run throws.
    Far run_s(const FormulaEvaluatorS& e, const SwapContext& ctx, CheckpointManager& checkpoints,
              ConsoleStatus* progress = nullptr, bool* separated_out = nullptr, bool separated_in = true) {
        bool separated = separated_in;
        const VariableTableS scope;
        Far r = e.run(separated, ctx, checkpoints, progress, scope);
        if (separated_out != nullptr) *separated_out = separated;
        return r;
    }
    // A run without checkpoints or progress. The result is returned after its manager is gone, so
    // the pool is cleared while the manager still exists.
    Far run_s(const FormulaEvaluatorS& e, const SwapContext& ctx) {
        NullManager none;
        Far r = run_s(e, ctx, none);
        none.clear_pool();
        return r;
    }
    // The in-memory evaluator of the same text, its value as words.
    Digits in_memory(const std::string& text, uint64_t n) {
        // Builds the other evaluator from the same text, so that both sides of the comparison
        // start from one formula. Result and workspace are sized by the evaluator's own figures.
        const std::unique_ptr<FormulaEvaluatorB> e = test::load_formula_text(text)->make_evaluator_b(n, tds);
        test::ConstantRun run(e->result_words, e->workspace_bytes);
        bool separated = true;
        const VariableTableB scope;
        e->run(separated, compute_, nullptr, scope, run.D.view, run.buffer());
        const BigFloat<uint64_t>& v = run.D.view;
        if (v.length == 0) return {};
        // The words are copied because the view points into buffers of the local run, which end
        // with this function.
        return Digits{std::vector<uint64_t>(v.words, v.words + v.length), v.exponent, v.sign};
    }
};

// Sets r to a / b at the precision r already has. The numerators used here fit that precision
// exactly, so the division is the one rounding. The sign goes in a, and b must not be 0.
void q(mpfr_ptr r, long a, long b) {
    mpfr_set_si(r, a, MPFR_RNDN);
    mpfr_div_si(r, r, b, MPFR_RNDN);
}

// ---- digits ----

struct ValueCase {
    const char* text;
    // Overwrites its argument with the expected value; the caller chooses the precision.
    std::function<void(mpfr_ptr)> want;  // null: zero
};

// The expected values are worked out by hand from the formulas: -3/7 + 1 + 5/3 = (-9 + 21 + 35)/21
// = 47/21, 3 shifted by 5 bits is 96, and 7^5 = 16807. In the first Scope a = 1/3 and b = 1/9, so
// a + 3b = 2/3; in the nested one the inner x = 1/7 hides the outer 1/3 and gives 7/7 = 1.
const std::vector<ValueCase>& value_cases() {
    // Built on the first call and shared by both precisions, so a case must not depend on n.
    static const std::vector<ValueCase> cases = {
        {"{Integer : -7}", [](mpfr_ptr r) { mpfr_set_si(r, -7, MPFR_RNDN); }},
        {"{Divide : [1 3]}", [](mpfr_ptr r) { q(r, 1, 3); }},
        {"{Divide : [-5 7]}", [](mpfr_ptr r) { q(r, -5, 7); }},
        {"{Shift : [{Divide : [1 3]} -1]}", [](mpfr_ptr r) { q(r, 1, 6); }},
        {"{Shift : [{Divide : [1 3]} 65]}", [](mpfr_ptr r) { q(r, 1, 3), mpfr_mul_2ui(r, r, 65, MPFR_RNDN); }},
        {"{Shift : [3 -64]}", [](mpfr_ptr r) { mpfr_set_ui(r, 3, MPFR_RNDN), mpfr_div_2ui(r, r, 64, MPFR_RNDN); }},
        {"{Shift : [3 5]}", [](mpfr_ptr r) { mpfr_set_ui(r, 96, MPFR_RNDN); }},
        {"{Multiply : [{Divide : [1 3]} {Divide : [1 7]} -2]}", [](mpfr_ptr r) { q(r, -2, 21); }},
        {"{Divide : [{Integer : 1} {Divide : [7 3]}]}", [](mpfr_ptr r) { q(r, 3, 7); }},
        {"{Divide : [{Divide : [1 3]} {Integer : -11}]}", [](mpfr_ptr r) { q(r, -1, 33); }},
        {"{LinearCombination : [[1 {Divide : [1 3]}] [-1 {Divide : [1 3]}]]}", nullptr},
        {"{LinearCombination : [[-3 {Divide : [1 7]}]]}", [](mpfr_ptr r) { q(r, -3, 7); }},
        {"{LinearCombination : [[-3 {Divide : [1 7]}] [1 {Integer : 1}] [5 {Divide : [1 3]}]]}",
         [](mpfr_ptr r) { q(r, 47, 21); }},
        {"{LinearCombination : [[0 {Divide : [1 7]}] [2 {Divide : [1 3]}]]}", [](mpfr_ptr r) { q(r, 2, 3); }},
        {"{LinearCombination : [[1 {Divide : [1 3]}] [0 {Divide : [1 7]}]]}", [](mpfr_ptr r) { q(r, 1, 3); }},
        {"{LinearCombination : [[-9223372036854775808 {Divide : [1 3]}]]}",
         [](mpfr_ptr r) { q(r, 1, 3), mpfr_mul_2ui(r, r, 63, MPFR_RNDN), mpfr_neg(r, r, MPFR_RNDN); }},
        {"{LinearCombination : [[1 {Integer : 1}] [-9223372036854775808 {Divide : [1 3]}]]}",
         [](mpfr_ptr r) {
             // 1 - 2^63/3. The coefficient is the lowest int64_t, whose magnitude 2^63 has no
             // positive int64_t; here it stands on a later term, while the case before has it on
             // the first, as the two are scaled at different steps.
             q(r, 1, 3), mpfr_mul_2ui(r, r, 63, MPFR_RNDN), mpfr_neg(r, r, MPFR_RNDN), mpfr_add_ui(r, r, 1, MPFR_RNDN);
         }},
        {"{Power : [-3 3]}", [](mpfr_ptr r) { mpfr_set_si(r, -27, MPFR_RNDN); }},
        {"{Power : [-3 2]}", [](mpfr_ptr r) { mpfr_set_si(r, 9, MPFR_RNDN); }},
        {"{Power : [-2 -1]}", [](mpfr_ptr r) { q(r, -1, 2); }},
        {"{Power : [7 -1]}", [](mpfr_ptr r) { q(r, 1, 7); }},
        {"{Power : [-7 -5]}", [](mpfr_ptr r) { q(r, -1, 16807); }},
        {"{Power : [{Integer : 7} -5]}", [](mpfr_ptr r) { q(r, 1, 16807); }},
        {"{Power : [{Divide : [1 3]} -1]}", [](mpfr_ptr r) { mpfr_set_ui(r, 3, MPFR_RNDN); }},
        {"{Power : [{Divide : [2 3]} 1]}", [](mpfr_ptr r) { q(r, 2, 3); }},
        {"{Power : [{Divide : [2 3]} 2]}", [](mpfr_ptr r) { q(r, 4, 9); }},
        {"{Power : [{Divide : [2 3]} 3]}", [](mpfr_ptr r) { q(r, 8, 27); }},
        {"{Scope : {Locals : [{a : {Divide : [1 3]}} {b : {Multiply : [\"a\" \"a\"]}}] Formula : "
         "{LinearCombination : [[1 \"a\"] [3 \"b\"]]}}}",
         [](mpfr_ptr r) { q(r, 2, 3); }},
        {"{Scope : {Locals : [{x : {Divide : [1 3]}}] Formula : {Scope : {Locals : [{x : {Divide : [1 7]}}] "
         "Formula : {Multiply : [\"x\" 7]}}}}}",
         [](mpfr_ptr r) { mpfr_set_ui(r, 1, MPFR_RNDN); }},
        // A loaded variable holds no spare word: the shift copies it.
        {"{Scope : {Locals : [{a : {Divide : [1 3]}}] Formula : {Shift : [\"a\" 5]}}}",
         [](mpfr_ptr r) { q(r, 32, 3); }},
        {"{Scope : {Locals : [{a : 5}] Formula : {LinearCombination : [[3 \"a\"] [-9223372036854775808 \"a\"]]}}}",
         [](mpfr_ptr r) {
             // 3·5 - 2^63·5 = 15 - 5·2^63: -5 is scaled by the power of two, which is exact, and
             // 15 is added last.
             mpfr_set_si(r, -5, MPFR_RNDN), mpfr_mul_2ui(r, r, 63, MPFR_RNDN), mpfr_add_ui(r, r, 15, MPFR_RNDN);
         }},
    };
    return cases;
}

TEST_F(SwapArithmetic, DigitsEqualTheInMemoryEvaluatorAndMpfr) {
    // The smaller size leaves much of the work in memory, the larger one makes values long enough
    // for far products. The check of the built transforms after the loop proves that the far path
    // was really taken.
    for (const uint64_t n : {40, 700}) {
        SCOPED_TRACE(n);
        const SwapContext ctx = context();
        for (const ValueCase& c : value_cases()) {
            SCOPED_TRACE(c.text);
            FormulaSPtr e;
            // Caught here so that the report carries the exception's own function and message.
            // FAIL() also leaves the test, as there is no evaluator to run.
            try {
                e = build_s(c.text, ctx, n);
            } catch (const StringException& x) {
                FAIL() << x.function << ": " << x.message;
            }
            const Far got = run_s(*e, ctx);
            Digits memory = in_memory(c.text, n);
            // A zero has no leading digit to measure agreement from, so it is compared exactly: no
            // words and exponent 0 from the far run, and the empty Digits from the one in memory.
            if (!c.want) {
                EXPECT_EQ(got.L, 0u);
                EXPECT_EQ(got.exp, 0);
                EXPECT_EQ(memory, Digits{});
                continue;
            }
            // Two references are used on purpose: MPFR would show a mistake that both evaluators
            // share, while the in-memory value ties the two evaluators to each other.
            MpfrValue want(test::oracle_bits(n));
            c.want(want);
            EXPECT_TRUE(test::far_agrees_to(got, want, n));
            EXPECT_TRUE(test::same_value(got, test::view_of(memory.words, memory.exponent, memory.sign), n));
        }
    }
    // Far products ran: the buffer does not hold the work.
    EXPECT_FALSE(setup_.algorithm.built.empty());
    EXPECT_TRUE(buffers_intact());
}

TEST_F(SwapArithmetic, ZeroCoefficientsGiveANormalZero) {
    const uint64_t n = 40;
    const SwapContext ctx = context();
    for (const char* text : {"{LinearCombination : [[0 {Divide : [1 3]}]]}",
                             "{LinearCombination : [[0 {Divide : [1 3]}] [0 {Divide : [1 7]}]]}"}) {
        SCOPED_TRACE(text);
        // Looks at the far value directly, because digits_of() would hide a leftover exponent.
        // Terms that are multiplied by 0 must leave exponent 0 as well as length 0.
        const Far got = run_s(*build_s(text, ctx, n), ctx);
        EXPECT_EQ(got.L, 0u);
        EXPECT_EQ(got.exp, 0);
    }
}

// The exponent counts words of 64 bits, so a shift by a multiple of 64 can leave the words alone:
// x·2^-64 has the words of x and an exponent one lower. A shift by, say, -1 has to change the
// words.
TEST_F(SwapArithmetic, ShiftByMinus64LowersTheExponentByOneWordWithoutAMultiplication) {
    const SwapContext ctx = context();
    const FormulaS_Shift e(divide(I(1), 3, 40), -64);
    const Far plain = run_s(*divide(I(1), 3, 40), ctx);
    const Far shifted = run_s(e, ctx);
    EXPECT_EQ(test::view_words(shifted), test::view_words(plain));
    EXPECT_EQ(shifted.exp, plain.exp - 1);
}

// ---- resume ----

// One resumable tree and how many times each counted child runs.
struct ResumeTree {
    // The counting wrappers hold the addresses of these elements. Each builder therefore sizes the
    // vector before it wraps a child, and later code may refill it but not resize it.
    std::vector<int> runs;
    FormulaSPtr root;
};

// A tree together with what a resumed run of it may still do. The commit numbers depend on the
// exact tree: adding a child that commits, or replacing a quotient by an integer, moves all the
// numbers after it.
struct ResumeCase {
    const char* name;
    std::function<void(ResumeTree&, const SwapContext&, uint64_t)> build;
    // (commit stopped after, the child runs of the resumed run); empty: not checked.
    std::vector<std::pair<int, std::vector<int>>> reruns;
    // (commit stopped after, the titles of the resumed run).
    std::vector<std::pair<int, std::vector<std::string>>> titles;
};

// Each tree is run whole to get its digits and its number of commits, then stopped after every
// commit in turn and resumed. Equal digits show that the checkpoint held enough; the counters and
// titles show that finished work was not done again.
TEST_F(SwapArithmetic, StoppedAfterEachCommitTheResumedRunGivesTheSameDigitsAndRunsOnlyWhatIsLeft) {
    const uint64_t n = 40;
    const SwapContext ctx = context();
    const std::vector<ResumeCase> cases = {
        {"Multiply of three",
         [](ResumeTree& t, const SwapContext& c, uint64_t p) {
             // The full sequence is: 1 quotient of factor 1, 2 that factor, 3 quotient of factor
             // 2, 4 both operands, 5 their product, 6 quotient of factor 3, 7 product and factor
             // 3. After 1 all three children are entered, because factor 1 still has to finish its
             // division; after 7 just the last multiplication is left.
             t.runs.assign(3, 0);
             t.root = std::make_unique<FormulaS_Multiply>(
                 c,
                 list(counted(divide(I(1), 3, p), t.runs[0]), counted(divide(I(1), 7, p), t.runs[1]),
                      counted(divide(I(5), 11, p), t.runs[2])),
                 p);
         },
         // Each factor's quotient commits first: 1 (factor 1), 2 (index 1,
         // step 1), 3 (factor 2), 4 (index 1, step 2), 5 (index 2, step 1), ...
         {{1, {1, 1, 1}}, {2, {0, 1, 1}}, {4, {0, 0, 1}}, {5, {0, 0, 1}}, {7, {0, 0, 0}}},
         {}},
        {"Scope of three locals",
         [](ResumeTree& t, const SwapContext&, uint64_t p) {
             t.runs.assign(3, 0);
             std::vector<std::pair<std::string, FormulaSPtr>> locals;
             locals.emplace_back("a", counted(divide(I(1), 3, p), t.runs[0]));
             locals.emplace_back("b", counted(divide(I(1), 7, p), t.runs[1]));
             // This local reads an earlier one, so a run resumed after commit 4 succeeds only if a
             // has been restored and is visible again. A load makes no commit of its own, hence
             // one commit for c where a and b have two.
             locals.emplace_back("c", counted(std::make_unique<FormulaS_LoadVariable>(p, "a"), t.runs[2]));
             std::vector<FormulaSPtr> terms;
             terms.push_back(std::make_unique<FormulaS_LoadVariable>(p, "a"));
             terms.push_back(std::make_unique<FormulaS_LoadVariable>(p, "b"));
             terms.push_back(std::make_unique<FormulaS_LoadVariable>(p, "c"));
             // The body is a + 2b + 3c = 1/3 + 2/7 + 1 = 34/21. It needs all three locals even
             // when none of them is evaluated again.
             FormulaSPtr body = std::make_unique<FormulaS_LinearCombination>(
                 SwapContext{}, std::vector<int64_t>{1, 2, 3}, std::move(terms), p);
             t.root = std::make_unique<FormulaS_Scope>(std::move(locals), std::move(body));
         },
         // 1 (a's quotient), 2 (a), 3 (b's quotient), 4 (b), 5 (c), then the body's.
         {{2, {0, 1, 1}}, {4, {0, 0, 1}}, {5, {0, 0, 0}}},
         {}},
        {"Power(x, -5)",
         [](ResumeTree& t, const SwapContext& c, uint64_t p) {
             // The exponent is given as a magnitude: this evaluator raises to the 5th power and
             // then inverts. After commit 1 the division title comes back, because the base is
             // finished from its stored numerator; after commit 3 the power is stored and just the
             // inversion remains.
             t.runs.assign(1, 0);
             t.root = std::make_unique<FormulaS_Power_nL>(c, counted(divide(I(2), 3, p), t.runs[0]), 5, p);
         },
         // 1 (the quotient), 2 (x), 3 (x^5).
         {{1, {1}}, {2, {0}}, {3, {0}}},
         {{1, {"[Small Divide...]", "[Powering...]", "[Inverting...]"}},
          {2, {"[Powering...]", "[Inverting...]"}},
          {3, {"[Inverting...]"}}}},
        {"Power(x, -1)",
         [](ResumeTree& t, const SwapContext& c, uint64_t p) {
             // With magnitude 1 there is nothing to raise, so the resumed run goes from the stored
             // base straight to the inversion.
             t.runs.assign(1, 0);
             t.root = std::make_unique<FormulaS_Power_nL>(c, counted(divide(I(2), 3, p), t.runs[0]), 1, p);
         },
         {{2, {0}}},
         {{2, {"[Inverting...]"}}}},
        {"Power(x, 3)",
         [](ResumeTree& t, const SwapContext& c, uint64_t p) {
             // The same base without the inversion: once commit 2 has stored it, powering is the
             // single step left.
             t.runs.assign(1, 0);
             t.root = std::make_unique<FormulaS_Power_uL>(c, counted(divide(I(2), 3, p), t.runs[0]), 3, p);
         },
         {{2, {0}}},
         {{2, {"[Powering...]"}}}},
        {"DivideFloat",
         [](ResumeTree& t, const SwapContext& c, uint64_t p) {
             // After commit 3 the denominator is still entered, since what is stored at that point
             // is its numerator and not its value. Commit 4 holds both operands, and the division
             // itself is all that is left.
             t.runs.assign(2, 0);
             t.root = std::make_unique<FormulaS_DivideFloat>(c, counted(divide(I(1), 3, p), t.runs[0]),
                                                             counted(divide(I(7), 11, p), t.runs[1]), p);
         },
         // 1 (N's quotient), 2 (N), 3 (D's quotient), 4 (N and D).
         {{2, {0, 1}}, {3, {0, 1}}, {4, {0, 0}}},
         {{4, {"[Large Division...]"}}}},
        {"DivideWord",
         [](ResumeTree& t, const SwapContext&, uint64_t p) {
             // One quotient inside another: commit 1 belongs to the inner one, commit 2 stores 1/3
             // as the numerator of the outer one. A single title after commit 2 shows that the
             // inner division was not repeated.
             t.runs.assign(1, 0);
             t.root = divide(counted(divide(I(1), 3, p), t.runs[0]), 7, p);
         },
         {{2, {0}}},
         {{2, {"[Small Divide...]"}}}},
        {"LinearCombination of three",
         [](ResumeTree& t, const SwapContext& c, uint64_t p) {
             // The commits fall as for the product of three. After 5 the sum of two terms is
             // stored and the third quotient is still to come, hence a division and an
             // accumulation; after 7 that term is stored too. Its coefficient is 1, so no step
             // multiplies it.
             t.runs.assign(3, 0);
             t.root = std::make_unique<FormulaS_LinearCombination>(
                 c, std::vector<int64_t>{-3, 5, 1},
                 list(counted(divide(I(1), 3, p), t.runs[0]), counted(divide(I(1), 7, p), t.runs[1]),
                      counted(divide(I(5), 11, p), t.runs[2])),
                 p);
         },
         {{2, {0, 1, 1}}, {4, {0, 0, 1}}, {5, {0, 0, 1}}, {7, {0, 0, 0}}},
         {{5, {"[Small Divide...]", "[Accumulate...]"}}, {7, {"[Accumulate...]"}}}},
        {"Multiply in a Scope in a Multiply",
         [](ResumeTree& t, const SwapContext& c, uint64_t p) {
             // Four frames can be open at once here: product, scope, inner product and quotient.
             // No counts are listed; the case is there for the digits, (1/3 · 5) · 2/7 = 10/21, at
             // every stop of the nested frames.
             t.runs.assign(2, 0);
             std::vector<std::pair<std::string, FormulaSPtr>> locals;
             locals.emplace_back(
                 "x", std::make_unique<FormulaS_Multiply>(c, list(counted(divide(I(1), 3, p), t.runs[0]), I(5)), p));
             FormulaSPtr scope =
                 std::make_unique<FormulaS_Scope>(std::move(locals), std::make_unique<FormulaS_LoadVariable>(p, "x"));
             t.root = std::make_unique<FormulaS_Multiply>(
                 c, list(std::move(scope), counted(divide(I(2), 7, p), t.runs[1])), p);
         },
         {},
         {}},
    };
    for (const ResumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResumeTree tree;
        c.build(tree, ctx, n);
        // Reduces the far result to Digits before it returns, so no far value outlives the run
        // that made it.
        const auto run = [&](CheckpointManager& checkpoints) { return digits_of(run_s(*tree.root, ctx, checkpoints)); };
        int commits = 0;
        const Digits whole = test::run_counting_commits(run, commits);
        // Storing and loading values must not change the result either, so a run with no
        // checkpoints has to agree to the last word.
        EXPECT_EQ(digits_of(run_s(*tree.root, ctx)), whole) << "a run without checkpoints";
        // With no commit at all the loop below would have nothing to stop at and would pass
        // without testing.
        ASSERT_GE(commits, 1);
        test::for_each_commit_stop(commits, run, [&](int k, CheckpointManager& resumed) {
            // The whole runs and the stopped one have already counted on the same tree; without
            // the reset their runs would be added to those of the resumed one.
            std::fill(tree.runs.begin(), tree.runs.end(), 0);
            StepSink sink;
            EXPECT_EQ(digits_of(run_s(*tree.root, ctx, resumed, &sink)), whole);
            for (const auto& [stop, runs] : c.reruns) {
                if (stop == k) {
                    EXPECT_EQ(tree.runs, runs);
                }
            }
            for (const auto& [stop, titles] : c.titles) {
                if (stop == k) {
                    EXPECT_EQ(sink.titles(), titles);
                }
            }
        });
        setup_.allocator.sizes.clear();
    }
}

// ---- frames and keys ----

// The frame items of the checkpoint stopped after commit k.
std::vector<std::string> stored_items(int k, const std::function<void(CheckpointManager&)>& run) {
    // Leaves the checkpoint file of commit k on disk, which is what the code below and
    // edit_checkpoint() read.
    test::stop_after_commit(k, [&](CheckpointManager& m) {
        run(m);
        return 0;
    });
    Checkpoint stored;
    stored.load_file(checkpoint_file_name);
    std::vector<std::string> items;
    // Levels are numbered from 0, the outermost open frame, without gaps, so the first missing
    // level ends the list. The size of the result is the number of frames open at the commit.
    for (int32_t level = 0; stored.items.count(level) != 0; level++) items.push_back(stored.items.at(level));
    return items;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(SwapArithmetic, FramesCarryTheirRunNamesStepsAndKeys) {
    const uint64_t n = 40;
    const SwapContext ctx = context();
    struct Case {
        const char* name;
        FormulaSPtr e;
        // Integers make no commits, so the numbers are lower than in the resume cases. For 3·5·7
        // they are: 1 the factor 3, 2 both operands, 3 the product 15, which is back at step 1
        // with index 2.
        int commit;
        std::vector<std::string> parts;  // in the top frame's item, in order
    };
    // Prepared apart because the pairs own their evaluators and have to be moved in. The names
    // matter: the stored files of the locals are looked up by "_first.sf" and "_second.sf".
    std::vector<std::pair<std::string, FormulaSPtr>> locals;
    locals.emplace_back("first", divide(I(1), 3, n));
    locals.emplace_back("second", I(2));
    Case cases[] = {
        {"Multiply step 1",
         std::make_unique<FormulaS_Multiply>(ctx, list(I(3), I(5), I(7)), n),
         3,
         {"Frame:\tFormulas::FormulaS_Multiply::run()\r\n", "Step:\t1\r\n", "Index:\t2\r\n", "_T.sf"}},
        {"Multiply step 2",
         std::make_unique<FormulaS_Multiply>(ctx, list(I(3), I(5), I(7)), n),
         2,
         {"Frame:\tFormulas::FormulaS_Multiply::run()\r\n", "Step:\t2\r\n", "Index:\t1\r\n", "_T.sf", "_A.sf"}},
        // The first local's quotient commits first.
        {"Scope",
         std::make_unique<FormulaS_Scope>(std::move(locals), I(1)),
         3,
         {"Frame:\tFormulas::FormulaS_Scope::run()\r\n", "Step:\t1\r\n", "Index:\t1\r\n", "_first.sf", "_second.sf"}},
        {"DivideWord",
         divide(I(1), 3, n),
         1,
         {"Frame:\tFormulas::FormulaS_DivideWord::run()\r\n", "Step:\t1\r\n", "_N.sf"}},
        {"DivideFloat",
         std::make_unique<FormulaS_DivideFloat>(ctx, I(1), I(3), n),
         2,
         {"Frame:\tFormulas::FormulaS_DivideFloat::run()\r\n", "Step:\t2\r\n", "_N.sf", "_D.sf"}},
        {"LinearCombination",
         std::make_unique<FormulaS_LinearCombination>(ctx, std::vector<int64_t>{1, 2}, list(I(3), I(5)), n),
         2,
         {"Frame:\tFormulas::FormulaS_LinearCombination::run()\r\n", "Step:\t2\r\n", "Index:\t1\r\n", "_T.sf",
          "_A.sf"}},
        {"Power_uL",
         std::make_unique<FormulaS_Power_uL>(ctx, I(3), 5, n),
         1,
         {"Frame:\tFormulas::FormulaS_Power_uL::run()\r\n", "Step:\t1\r\n", "_T.sf"}},
        {"Power_nL",
         std::make_unique<FormulaS_Power_nL>(ctx, I(3), 5, n),
         2,
         {"Frame:\tFormulas::FormulaS_Power_nL::run()\r\n", "Step:\t2\r\n", "_T.sf"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> items =
            stored_items(c.commit, [&](CheckpointManager& m) { (void)run_s(*c.e, ctx, m); });
        // At the chosen commits the children have returned and closed their frames, so just the
        // evaluator under test has one.
        ASSERT_EQ(items.size(), 1u);
        // Each search starts behind the previous match, which makes the order of the parts count:
        // an "_A.sf" placed before "_T.sf" would not be found.
        size_t at = 0;
        for (const std::string& part : c.parts) {
            const size_t next = items[0].find(part, at);
            ASSERT_NE(next, std::string::npos) << part << " after " << at << " in\n" << items[0];
            at = next + part.size();
        }
        // The next case must read the checkpoint it wrote itself and not the one of this case.
        std::filesystem::remove(checkpoint_file_name);
    }
}

TEST_F(SwapArithmetic, ANestedFrameSitsOneLevelBelowItsParent) {
    const uint64_t n = 40;
    const SwapContext ctx = context();
    // The factor 3 is stored by commit 1. Commit 2 comes from inside the division, while the
    // product still waits for its second factor, so both frames are open and are stored from the
    // outside in.
    const FormulaS_Multiply e(ctx, list(I(3), divide(I(1), 3, n)), n);
    // The first commit of the product, then the quotient's own.
    const std::vector<std::string> items = stored_items(2, [&](CheckpointManager& m) { (void)run_s(e, ctx, m); });
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(contains(items[0], "Formulas::FormulaS_Multiply::run()"));
    EXPECT_TRUE(contains(items[1], "Formulas::FormulaS_DivideWord::run()"));
}

// ---- checkpoints that do not fit the tree ----

// The checkpoint stopped after commit k, with `from` replaced by `to` in the
// top frame's item.
void edit_checkpoint(int k, const std::function<void(CheckpointManager&)>& run, const std::string& from,
                     const std::string& to) {
    (void)stored_items(k, run);
    Checkpoint stored;
    stored.load_file(checkpoint_file_name);
    // A reference, so that the edit lands in the checkpoint that is written back below.
    std::string& text = stored.items.at(0);
    const size_t at = text.find(from);
    // Without this check a changed item format would leave the checkpoint as it was, and the test
    // would look for a refusal of valid data.
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, from.size(), to);
    // Written with the version the resuming manager is given, so that the edited value is what
    // gets refused and not the version.
    test::rewrite_checkpoint(stored, test::toy_version);
}

TEST_F(SwapArithmetic, AStoredIndexOrStepTheTreeCannotHaveIsRefused) {
    const uint64_t n = 40;
    const SwapContext ctx = context();
    struct Case {
        const char* name;
        FormulaSPtr e;
        int commit;
        std::string from;
        std::string to;
        std::string message_start;
    };
    std::vector<std::pair<std::string, FormulaSPtr>> locals;
    locals.emplace_back("a", I(2));
    locals.emplace_back("b", I(3));
    // Each edit gives a value outside the range of its tree. A product of two has index 1 as its
    // only valid one, so 0, -1 and 7 are refused; a scope of two locals has 0 and 1, so 2 is
    // refused. Power with exponent -1 has no powering, hence no stored step 2. Commit and old text
    // belong together: the text must occur in the item at that commit.
    Case cases[] = {
        {"Multiply index past its factors", std::make_unique<FormulaS_Multiply>(ctx, list(I(3), I(5)), n), 1,
         "Index:\t1", "Index:\t7", "Index Out of Range"},
        {"Multiply index 0", std::make_unique<FormulaS_Multiply>(ctx, list(I(3), I(5)), n), 2, "Index:\t1", "Index:\t0",
         "Index Out of Range"},
        {"Multiply index negative", std::make_unique<FormulaS_Multiply>(ctx, list(I(3), I(5)), n), 1, "Index:\t1",
         "Index:\t-1", "Index Out of Range"},
        {"Scope index past its locals", std::make_unique<FormulaS_Scope>(std::move(locals), I(1)), 1, "Index:\t0",
         "Index:\t2", "Index Out of Range"},
        {"LinearCombination index past its terms",
         std::make_unique<FormulaS_LinearCombination>(ctx, std::vector<int64_t>{1, 2}, list(I(3), I(5)), n), 2,
         "Index:\t1", "Index:\t2", "Index Out of Range"},
        {"Power(x, -1) at step 2", std::make_unique<FormulaS_Power_nL>(ctx, I(3), 1, n), 1, "Step:\t1", "Step:\t2",
         "Step Out of Range"},
        {"DivideWord at step 2", divide(I(1), 3, n), 1, "Step:\t1", "Step:\t2", "Step Out of Range"},
        {"Multiply at step 3", std::make_unique<FormulaS_Multiply>(ctx, list(I(3), I(5)), n), 1, "Step:\t1", "Step:\t3",
         "Step Out of Range"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit_checkpoint(
            c.commit, [&](CheckpointManager& m) { (void)run_s(*c.e, ctx, m); }, c.from, c.to);
        KeyValueManager resumed(KeyValueManager::Resume{}, test::toy_version);
        try {
            (void)run_s(*c.e, ctx, resumed);
            // Reached when the run went through, which would mean that the edited position was
            // accepted.
            ADD_FAILURE() << "resumed from a checkpoint of another tree";
        } catch (const StringException& e) {
            // Compares just the start of the message, as more text may follow it.
            EXPECT_EQ(e.message.rfind(c.message_start, 0), 0u) << e.message;
        }
        // The frame is closed.
        EXPECT_EQ(resumed.get_item(0), nullptr);
        // Removes the edited checkpoint before the next case writes its own.
        resumed.delete_checkpoint();
    }
}

// ---- figures ----

TEST_F(SwapArithmetic, FiguresOfIntegersLoadsCombinationsAndScopes) {
    const uint64_t p = 100;
    const SwapContext ctx = context();
    const FormulaS_Integer minus_one(-1);
    EXPECT_EQ(minus_one.result_words, 1u);
    EXPECT_EQ(minus_one.memory_bytes, 0u);
    EXPECT_EQ(minus_one.far_peak_bytes, 0u);
    EXPECT_EQ(minus_one.far_held_bytes, 0u);
    // The caller supplies the storage of the exact value, so the words must live as long as x is
    // used.
    uint64_t words[2];
    const ExactFloat<uint64_t> x = minus_one.exact(words);
    EXPECT_EQ(x.length, 1u);
    EXPECT_EQ(x.words[0], 1u);
    EXPECT_EQ(x.sign, 0);
    // The sign is part of the residue: 2^61 - 2 is -1 modulo 2^61 - 1.
    EXPECT_EQ(x.residue, (uint64_t(1) << 61) - 2);
    const Far far = run_s(minus_one, ctx);
    EXPECT_EQ(digits_of(far), (Digits{{1}, 0, 0}));
    const Far zero = run_s(FormulaS_Integer(0), ctx);
    EXPECT_EQ(zero.L, 0u);
    EXPECT_EQ(FormulaS_Integer(0).exact(words).length, 0u);

    const FormulaS_LoadVariable load(p, "x");
    // Two words above the precision: 102 words for p = 100, hence a far peak of 816 bytes.
    EXPECT_EQ(load.result_words, p + 2);
    EXPECT_EQ(load.memory_bytes, 4096u);
    EXPECT_EQ(load.far_peak_bytes, 8 * (p + 2));
    EXPECT_EQ(load.far_held_bytes, 0u);

    // A single term is not brought to the full precision: 3·5 needs 2 words at most and 24 far
    // bytes, while the sum of two terms below is announced with 102 words and 856 far bytes.
    const FormulaS_LinearCombination one(ctx, {3}, list(I(5)), p);
    EXPECT_EQ(one.result_words, 2u);
    EXPECT_EQ(one.memory_bytes, 0u);
    EXPECT_EQ(one.far_peak_bytes, 16u + 8);
    EXPECT_EQ(one.far_held_bytes, 0u);
    const FormulaS_LinearCombination two(ctx, {1, 1}, list(I(5), I(7)), p);
    EXPECT_EQ(two.result_words, p + 2);
    EXPECT_EQ(two.memory_bytes, 0u);
    EXPECT_EQ(two.far_peak_bytes, 8 * (p + 7));
    EXPECT_EQ(two.far_held_bytes, 24u);

    // Locals of 10, 20 and 30 words: A_i = 10, 30, 60.
    std::vector<std::pair<std::string, FormulaSPtr>> locals;
    // While a local is evaluated, the earlier ones stay in far memory, so 8 bytes for each of
    // their words are added to its own need: 0 for a, 80 for b, 240 for c and 480 for the body.
    // The leaves are chosen so that the peak comes from a and the held figure from c, which a
    // formula looking at one fixed child would miss.
    locals.emplace_back("a", std::make_unique<LeafS>(10, 1, 500, 400));
    locals.emplace_back("b", std::make_unique<LeafS>(20, 3, 100, 90));
    locals.emplace_back("c", std::make_unique<LeafS>(30, 2, 50, 300));
    const FormulaS_Scope scope(std::move(locals), std::make_unique<LeafS>(7, 5, 8, 4));
    EXPECT_EQ(scope.result_words, 7u);
    EXPECT_EQ(scope.memory_bytes, 5u);
    // max(80 + 500, 240 + 100, 480 + 50, 480 + 8)
    EXPECT_EQ(scope.far_peak_bytes, 580u);
    // max(0 + 400, 80 + 90, 240 + 300, 480 + 4)
    EXPECT_EQ(scope.far_held_bytes, 540u);
}

// The tree run with far memory of its own: the most far bytes at once.
struct FarUse {
    uint64_t peak;
    uint64_t left;  // after the result and the checkpoint's objects are gone
};

TEST_F(SwapArithmetic, ARunNeverExceedsItsAnnouncedFarMemory) {
    const char* texts[] = {
        "{Integer : 5}",
        "{Divide : [1 3]}",
        "{Shift : [3 5]}",
        "{Shift : [{Divide : [1 3]} 70]}",
        "{Multiply : [{Divide : [1 3]} {Divide : [1 7]} {Divide : [1 11]}]}",
        "{LinearCombination : [[3 {Divide : [1 7]}]]}",
        "{LinearCombination : [[1 5] [1 7]]}",
        "{LinearCombination : [[-3 {Divide : [1 7]}] [5 {Divide : [1 3]}] [1 {Integer : 1}]]}",
        "{Power : [3 5]}",
        "{Power : [3 -5]}",
        "{Power : [-2 -1]}",
        "{Power : [{Divide : [2 3]} 2]}",
        "{Power : [{Divide : [2 3]} 5]}",
        "{Scope : {Locals : [{a : {Divide : [1 3]}} {b : {Multiply : [\"a\" \"a\"]}} {c : 5}] Formula : "
        "{LinearCombination : [[1 \"a\"] [3 \"b\"] [1 \"c\"]]}}}",
    };
    // Transforms of exactly the length asked, as the planners count them (a
    // division's kept spectra need more: it is left out).
    setup_.algorithm.extra_words = 0;
    // Reciprocals of floats at 40 words stay in memory; at 700 their far
    // Newton steps keep spectra too.
    const char* in_memory_reciprocals[] = {"{Power : [{Divide : [2 3]} -1]}", "{Power : [{Divide : [2 3]} -5]}"};
    // One entry per run, so that the reciprocals can be added at 40 words alone while the other
    // formulas run at both sizes.
    std::vector<std::pair<uint64_t, const char*>> runs;
    for (const uint64_t n : {40, 700})
        for (const char* text : texts) runs.emplace_back(n, text);
    for (const char* text : in_memory_reciprocals) runs.emplace_back(40, text);
    for (const auto& [n, text] : runs) {
        {
            SCOPED_TRACE(std::to_string(n) + " " + text);
            // A new allocator for each run, since the peak it reports covers its whole life. It is
            // declared first and so outlives the evaluator and all far values taken from it.
            test::InMemoryFarAllocator far;
            SwapContext ctx = context();
            // Set before the evaluator is built, because the context is used for construction as
            // well as for the run.
            ctx.far_allocator = &far;
            const FormulaSPtr e = build_s(text, ctx, n);
            {
                // The nested blocks fix the order of release: first the result, then the pool,
                // then the manager. Only after that can the allocator be expected to hold 0 bytes.
                NullManager none;
                {
                    const Far r = run_s(*e, ctx, none);
                    EXPECT_LE(r.L, e->result_words);
                }
                none.clear_pool();
            }
            // The figures count a value by its words; the far library gives
            // every float four spare words, for at most three values at once.
            EXPECT_LE(far.bytes_peak(), std::max<uint64_t>(e->far_peak_bytes, 8 * e->result_words) + 3 * 32);
            EXPECT_EQ(far.bytes_in_use(), 0u);
        }
    }
}

// ---- what they show ----

TEST_F(SwapArithmetic, CombinationOfCoefficientsOneShowsNoSmallMultiply) {
    const uint64_t n = 40;
    const SwapContext ctx = context();
    // The two quotients show their own steps, the integer 2 shows none. The combination prints an
    // empty line after the first quotient and after each accumulation, which leaves the output
    // separated at the end.
    const FormulaS_LinearCombination e(ctx, {1, 1, 1}, list(divide(I(1), 3, n), divide(I(1), 7, n), I(2)), n);
    StepSink sink;
    NullManager none;
    // Starts as false, so the check for true below proves that the run's final flag was handed
    // back.
    bool separated = false;
    (void)run_s(e, ctx, none, &sink, &separated, true);
    // The library's own items (other colours) left out.
    const std::vector<std::string> want = {"[Small Divide...]",
                                           "w:Dividing: ",
                                           "",
                                           "[Small Divide...]",
                                           "w:Dividing: ",
                                           "[Accumulate...]",
                                           "w:Adding:  ",
                                           "",
                                           "[Accumulate...]",
                                           "w:Adding:  ",
                                           ""};
    EXPECT_EQ(sink.shown(), want);
    EXPECT_TRUE(separated);

    // Other coefficients multiply, and the first one in a step of its own.
    const FormulaS_LinearCombination f(ctx, {-2, -3}, list(I(1), I(2)), n);
    StepSink other;
    (void)run_s(f, ctx, none, &other);
    const std::vector<std::string> scaled = {"[Small Multiply...]", "w:Multiplying:  ", "", "[Accumulate...]",
                                             "w:Multiplying:  ",    "w:Adding:  ",      ""};
    EXPECT_EQ(other.shown(), scaled);
    none.clear_pool();
}

TEST_F(SwapArithmetic, StepsAndLabelsOfEachEvaluator) {
    const uint64_t n = 40;
    const SwapContext ctx = context();
    struct Case {
        const char* name;
        FormulaSPtr e;
        std::vector<std::string> lines;
        // Stays true when nothing is shown. A step that shows its title clears the flag, so the
        // next output knows that it has to print an empty line first.
        bool separated_after;
    };
    // For the powers with exponent 0 the base is an evaluator that throws when it runs. That these
    // cases pass shows that the result 1 is given without evaluating the base. A product of one
    // factor and a first power show nothing either, as there is no work to do.
    Case cases[] = {
        {"Integer", I(5), {}, true},
        {"Shift", std::make_unique<FormulaS_Shift>(I(3), 5), {"[Shift...]", "w:Shifting:  "}, false},
        {"Multiply",
         std::make_unique<FormulaS_Multiply>(ctx, list(I(3), I(5)), n),
         {"[Large Multiply...]", "w:Multiplying:  "},
         false},
        {"Multiply of one", std::make_unique<FormulaS_Multiply>(ctx, list(I(3)), n), {}, true},
        {"DivideFloat", std::make_unique<FormulaS_DivideFloat>(ctx, I(1), I(3), n), {"[Large Division...]"}, false},
        {"Power word 5",
         std::make_unique<FormulaS_PowerWord_uL>(ctx, 3, 5, n),
         {"[Powering...]", "w:Powering:  "},
         false},
        {"Power word -5",
         std::make_unique<FormulaS_PowerWord_nL>(ctx, 3, 5, n),
         {"[Powering...]", "w:Powering: ", "[Inverting...]", "w:Inverting: "},
         false},
        {"Power word -1",
         std::make_unique<FormulaS_PowerWord_nL>(ctx, -2, 1, n),
         {"[Inverting...]", "w:Inverting: "},
         false},
        {"Power 0", std::make_unique<FormulaS_Power_uL>(ctx, std::make_unique<FailingS>(), 0, n), {}, true},
        {"Power 1", std::make_unique<FormulaS_Power_uL>(ctx, I(3), 1, n), {}, true},
        {"Power 2", std::make_unique<FormulaS_Power_uL>(ctx, I(3), 2, n), {"[Squaring...]", "w:Squaring:  "}, false},
        {"Power 5", std::make_unique<FormulaS_Power_uL>(ctx, I(3), 5, n), {"[Powering...]", "w:Powering:  "}, false},
        {"Power -1", std::make_unique<FormulaS_Power_nL>(ctx, I(3), 1, n), {"[Inverting...]", "w:Inverting: "}, false},
        {"Power -5",
         std::make_unique<FormulaS_Power_nL>(ctx, I(3), 5, n),
         {"[Powering...]", "w:Powering: ", "[Inverting...]", "w:Inverting: "},
         false},
        {"Power -0", std::make_unique<FormulaS_Power_nL>(ctx, std::make_unique<FailingS>(), 0, n), {}, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepSink sink;
        EventLog events;
        // A copy of the context, so each case logs into its own event log and the shared context
        // keeps none.
        SwapContext logged = ctx;
        logged.event_log = &events;
        NullManager none;
        bool separated = true;
        (void)run_s(*c.e, logged, none, &sink, &separated, true);
        // The library's own items may follow the label.
        std::vector<std::string> got;
        // Keeps the expected lines in the order they were shown, repeats included, and ignores the
        // rest. An unexpected step would go unnoticed here, which is why the number of titles is
        // compared separately.
        for (const std::string& l : sink.lines)
            if (std::find(c.lines.begin(), c.lines.end(), l) != c.lines.end()) got.push_back(l);
        EXPECT_EQ(got, c.lines);
        EXPECT_EQ(sink.titles().size(),
                  static_cast<size_t>(std::count_if(c.lines.begin(), c.lines.end(),
                                                    [](const std::string& l) { return !l.empty() && l[0] == '['; })));
        EXPECT_EQ(separated, c.separated_after);
        // Each title's name is the event log's line.
        const std::vector<std::string> logged_lines = test::log_lines(events);
        for (const std::string& t : sink.titles()) {
            // Cuts the leading "[" and the trailing "...]", five characters in all: "[Shift...]"
            // has 10, which leaves the 5 of "Shift".
            const std::string name = t.substr(1, t.size() - 5);
            EXPECT_NE(std::find(logged_lines.begin(), logged_lines.end(), name), logged_lines.end()) << name;
        }
        none.clear_pool();
    }
}

TEST_F(SwapArithmetic, LoadVariableShowsItsStepAndCutsToThePrecision) {
    const uint64_t n = 40;
    const SwapContext ctx = context();
    // Longer than the 42 words that a load at precision 40 keeps, so the load really has to cut.
    const Far long_value = run_s(*divide(I(1), 3, 200), ctx);
    VariableTableS table;
    // The table stores an address, so the value has to outlive the table and the loads made from
    // it.
    table.variables.emplace("v", &long_value);
    const FormulaS_LoadVariable load(n, "v");
    StepSink sink;
    NullManager none;
    bool separated = true;
    // Run directly, because run_s() would pass an empty table in which v could not be found.
    const Far got = load.run(separated, ctx, none, &sink, table);
    EXPECT_FALSE(separated);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"[Loading Variable...]", "w:Loading:  "}));
    ASSERT_EQ(got.L, n + 2);
    EXPECT_EQ(got.AL, n + 2);
    // Dropping low words raises the exponent by their number, which keeps the value in place. From
    // a value of 200 words 158 would be dropped, so the exponent would grow by 158.
    EXPECT_EQ(got.exp, long_value.exp + static_cast<int64_t>(long_value.L - (n + 2)));
    const std::vector<uint64_t> all = test::view_words(long_value);
    // The words that remain are the most significant ones, at the end of the list, unchanged: the
    // load cuts and does not round up.
    EXPECT_EQ(test::view_words(got), std::vector<uint64_t>(all.end() - (n + 2), all.end()));
    // A zero variable loads as zero.
    const Far zero;
    VariableTableS inner;
    // A name that is missing in the inner table is looked up in its parent. Here z is found at
    // once and v one table further out.
    inner.parent = &table;
    inner.variables.emplace("z", &zero);
    EXPECT_EQ(FormulaS_LoadVariable(n, "z").run(separated, ctx, none, nullptr, inner).L, 0u);
    // Found through the enclosing table; an unknown name is refused.
    EXPECT_EQ(FormulaS_LoadVariable(n, "v").run(separated, ctx, none, nullptr, inner).L, n + 2);
    const test::LoadOutcome unknown =
        test::outcome_of_call([&] { (void)FormulaS_LoadVariable(n, "w").run(separated, ctx, none, nullptr, inner); });
    EXPECT_EQ(unknown, (test::LoadOutcome{"Invalid", "", "Variable not found: \"w\"."}));
}

// ---- failures ----

TEST_F(SwapArithmetic, AFailureFreesEveryFarFloatAndClosesItsFrames) {
    // Static, so that the lambdas below can use it without a capture.
    static constexpr uint64_t n = 40;
    struct Case {
        const char* name;
        // A function instead of a finished evaluator, because each case is run twice and has to be
        // built with the context of that run, the one with its own far allocator.
        std::function<FormulaSPtr(const SwapContext&)> make;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"Multiply, third factor fails",
         [](const SwapContext& c) {
             // By the time the third factor throws, the first two have been evaluated, so far
             // values and checkpoint objects exist that the unwinding has to deal with.
             return std::make_unique<FormulaS_Multiply>(c, list(divide(I(1), 3, n), I(5), std::make_unique<FailingS>()),
                                                        n);
         },
         "failed on purpose"},
        {"DivideFloat by zero",
         [](const SwapContext& c) { return std::make_unique<FormulaS_DivideFloat>(c, divide(I(1), 3, n), I(0), n); },
         "Divide by zero."},
        {"Power of zero, negative",
         [](const SwapContext& c) { return std::make_unique<FormulaS_Power_nL>(c, I(0), 5, n); }, "Divide by zero."},
        {"Power word of zero, -1",
         [](const SwapContext& c) { return std::make_unique<FormulaS_PowerWord_nL>(c, 0, 1, n); }, "Divide by zero."},
        {"Scope, second local fails",
         [](const SwapContext&) {
             std::vector<std::pair<std::string, FormulaSPtr>> locals;
             locals.emplace_back("a", divide(I(1), 3, n));
             locals.emplace_back("b", std::make_unique<FailingS>());
             return std::make_unique<FormulaS_Scope>(std::move(locals), I(1));
         },
         "failed on purpose"},
        {"Scope, duplicate local",
         [](const SwapContext&) {
             // Both locals can be evaluated; the failure comes when the second value is to be
             // entered under a name already taken.
             std::vector<std::pair<std::string, FormulaSPtr>> locals;
             locals.emplace_back("x", divide(I(1), 3, n));
             locals.emplace_back("x", divide(I(1), 7, n));
             return std::make_unique<FormulaS_Scope>(std::move(locals), I(1));
         },
         "Variable already exists: \"x\"."},
        {"LinearCombination, last term fails",
         [](const SwapContext& c) {
             return std::make_unique<FormulaS_LinearCombination>(
                 c, std::vector<int64_t>{2, 3}, list(divide(I(1), 3, n), std::make_unique<FailingS>()), n);
         },
         "failed on purpose"},
    };
    for (const Case& c : cases) {
        // With a real manager the last checkpoint still owns far values after the failure, without
        // one there is nothing to own them, so the two runs take different paths of release.
        for (const bool checkpointed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (checkpointed ? ", checkpointed" : ""));
            test::InMemoryFarAllocator far;
            SwapContext ctx = context();
            ctx.far_allocator = &far;
            const FormulaSPtr e = c.make(ctx);
            std::unique_ptr<CheckpointManager> manager;
            if (checkpointed) {
                manager = std::make_unique<KeyValueManager>(test::toy_version, "");
            } else {
                manager = std::make_unique<NullManager>();
            }
            try {
                (void)run_s(*e, ctx, *manager);
                ADD_FAILURE() << "no exception";
            } catch (const StringException& x) {
                EXPECT_EQ(x.message, c.message);
            }
            // Every frame closed: a new one opens at the top level.
            EXPECT_EQ(manager->get_item(0), nullptr);
            {
                // The frame object lives just for this block, and its item must appear at level 0.
                // If a frame of the failed run were still open, the new one would sit deeper.
                const std::unique_ptr<StackFrame> frame = manager->function_begin("After", 0);
                if (checkpointed) {
                    ASSERT_NE(manager->get_item(0), nullptr);
                    EXPECT_TRUE(contains(manager->get_item(0), "Frame:\tAfter\r\n"));
                }
            }
            // Only what the last checkpoint holds is left, and it goes with it.
            manager->delete_checkpoint();
            // Holds after the checkpoint is deleted; before that its stored values may still
            // occupy far memory.
            EXPECT_EQ(far.bytes_in_use(), 0u);
        }
    }
}

TEST_F(SwapArithmetic, AFarTransferFailingAnywhereLeavesNothingBehind) {
    // Large enough for the run to make more than 10 transfers, which is checked before the loop.
    // The formula takes the failures through a scope, a product, a power and a combination: 1/7 -
    // 2/27 = 13/189.
    const uint64_t n = 300;
    const char* text =
        "{Scope : {Locals : [{a : {Divide : [1 3]}}] Formula : {LinearCombination : [[3 {Multiply : [\"a\" "
        "{Divide : [1 7]}]}] [-2 {Power : [\"a\" 3]}]]}}}";
    uint64_t transfers = 0;
    {
        test::InMemoryFarAllocator far;
        SwapContext ctx = context();
        ctx.far_allocator = &far;
        uint64_t seen = 0;
        // The hook fails nothing here and just counts, to learn how many transfers there are to
        // choose from.
        far.set_failure_hook([&seen](const test::InMemoryFarArray&, bool, uint64_t, uint64_t) { seen++; });
        (void)run_s(*build_s(text, ctx, n), ctx);
        transfers = seen;
    }
    ASSERT_GT(transfers, 10u);
    // Every transfer fails once, in turn (a sample of them when there are many).
    const uint64_t stride = transfers / 40 + 1;
    for (uint64_t k = 1; k <= transfers; k += stride) {
        SCOPED_TRACE(k);
        test::InMemoryFarAllocator far;
        SwapContext ctx = context();
        ctx.far_allocator = &far;
        const FormulaSPtr e = build_s(text, ctx, n);
        // Armed after the evaluator is built, so the count starts with the run.
        far.fail_transfer(k);
        test::ConsoleCapture quiet;
        KeyValueManager manager(test::toy_version, "");
        // Accepts every exception derived from the base class, as the failure can surface from
        // different layers; what matters is what it leaves behind.
        EXPECT_THROW((void)run_s(*e, ctx, manager), Exception);
        EXPECT_EQ(manager.get_item(0), nullptr);
        manager.delete_checkpoint();
        EXPECT_EQ(far.bytes_in_use(), 0u);
    }
}

TEST_F(SwapArithmetic, TwoLocalsOfOneNameFailAtTheSecondAndKeepNothingOfIt) {
    const uint64_t n = 40;
    test::InMemoryFarAllocator far;
    SwapContext ctx = context();
    ctx.far_allocator = &far;
    int runs = 0;
    std::vector<std::pair<std::string, FormulaSPtr>> locals;
    locals.emplace_back("x", divide(I(1), 3, n));
    locals.emplace_back("x", divide(I(1), 7, n));
    // Stands after the duplicate so that its counter shows whether the scope went on evaluating
    // locals after the refusal.
    locals.emplace_back("y", counted(I(1), runs));
    const FormulaS_Scope scope(std::move(locals), I(1));
    test::ConsoleCapture quiet;
    int commits = 0;
    {
        // Declared before the manager, so that it is already counting when the first commit is
        // made.
        test::CountCommits count;
        KeyValueManager manager(test::toy_version, "");
        const test::LoadOutcome o = test::outcome_of_call([&] { (void)run_s(scope, ctx, manager); });
        EXPECT_EQ(o, (test::LoadOutcome{"Invalid", "", "Variable already exists: \"x\"."}));
        // Three are expected: the numerator of 1/3, the scope with its first local, and the
        // numerator of 1/7, which the second quotient commits while it runs. A fourth would be the
        // scope storing the refused value.
        commits = count.count;
        EXPECT_EQ(manager.get_item(0), nullptr);
        // The last checkpoint still holds far values, so it has to go before the allocator is
        // checked for 0 bytes.
        manager.delete_checkpoint();
    }
    // The first local's checkpoints only (its own and the scope's): the
    // second value was never kept.
    EXPECT_EQ(commits, 3);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(far.bytes_in_use(), 0u);
}

}  // namespace
}  // namespace swap_arithmetic
}  // namespace kvp
