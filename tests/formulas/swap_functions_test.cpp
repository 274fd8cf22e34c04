// The swap-mode function evaluators over far leaves that count their runs:
// their values against MPFR and against the in-memory evaluators of the same
// trees, with far Newton levels forced by a small I/O buffer; far memory
// never above the announced peak; runs stopped after their commits
// and resumed to the same words without evaluating a kept operand again;
// their steps, headers and separator rule; domain errors; and a far-memory
// failure at any transfer leaving nothing allocated.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "constants/algorithms/constant_algorithm.h"
#include "constants/swap_constants_fixture.h"
#include "core/exceptions.h"
#include "formulas/formula_functions.h"
#include "formulas/formula_node.h"
#include "formulas/load_outcome.h"
#include "formulas/load_variable_evaluators.h"
#include "functions/capturing_sink.h"
#include "platform/system/event_log.h"
#include "support/console_capture.h"

namespace kvp {
// Named, not anonymous: the test files of a batch share one translation unit.
namespace swap_function_tests {

using test::MpfrValue;

// A far value that a run hands out as a new far float, counting its runs.
class FarLeaf final : public FormulaEvaluatorS {
public:
    // Least significant word first: the value is the sum of words[i] * 2^(64 (i + exponent)). An
    // empty vector stands for zero.
    std::vector<uint64_t> words;
    int64_t exponent;
    // 1 for zero and positive values, 0 for negative ones.
    uint8_t sign;
    // Mutable because run() is const; tests set it back to 0 between runs of one tree.
    mutable int runs = 0;

    // The sizes come from the member `words`, not from `w`, which has been moved from by the time
    // the body runs.
    FarLeaf(std::vector<uint64_t> w, int64_t e, uint8_t s) : words(std::move(w)), exponent(e), sign(s) {
        // The copy's storage has four spare words.
        result_words = words.size() + 4;
        // The value handed out is the only far memory a leaf uses, so its peak and what it still
        // holds afterwards are the same number, at 8 bytes a word.
        far_peak_bytes = far_held_bytes = 8 * result_words;
    }
    SwapFloatO<uint64_t> run(bool&, const SwapContext& context, CheckpointManager&, ConsoleStatus*,
                             const VariableTableS&) const override {
        // Counted on entry, so a run that fails while its far float is being built still counts.
        runs++;
        // The view covers a local copy that lives until the return, so the leaf's own words stay
        // the same for the next run.
        std::vector<uint64_t> copy = words;
        return SwapFloatO<uint64_t>(*context.far_allocator, test::view_of(copy, exponent, sign));
    }
};

// v, or with `pad` > 0 the long value v + 2^(-64 pad) of pad + 1 words.
std::unique_ptr<FarLeaf> leaf(int64_t v, uint64_t pad = 0) {
    // Zero has no words at all, whatever `pad` says; this is the form the Log(0) case needs.
    if (v == 0) return std::make_unique<FarLeaf>(std::vector<uint64_t>{}, 0, 1);
    // Negating in unsigned arithmetic is defined for the whole range, including the smallest
    // int64_t, whose negation would overflow. For v = -2 it gives 2.
    const uint64_t m = v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // With v = 5 and pad = 2 the words become {1, 0, 5} with exponent -2, that is 5 + 2^-128. The
    // 1 in the lowest word keeps the value really long, so its low zero words cannot be trimmed
    // away. For a negative v the sign covers the whole sum.
    std::vector<uint64_t> words(pad + 1, 0);
    // With pad 0 this is also the word that holds v, so nothing may be added here.
    words[0] |= pad == 0 ? 0 : 1;
    words[pad] = m;
    return std::make_unique<FarLeaf>(std::move(words), -static_cast<int64_t>(pad), v < 0 ? 0 : 1);
}

// The in-memory counterpart of leaf(v): the plain integer, with no padding and no count.
FormulaBPtr int_leaf(int64_t v) { return std::make_unique<FormulaB_Integer>(v); }

// A status node that also keeps every item ever pushed on it ("color:text"),
// shown or not.
class LabelNode final : public StatusNode {
public:
    // The whole line as rendered at each update(), so redraws[0] is what the section showed first.
    std::vector<std::string> redraws;
    // Grows only; pop_frame() shortens `line` but never this list.
    std::vector<std::string> pushed;
    // What the node shows at the moment, as a stack of coloured pieces.
    std::vector<ColorString> line;

    StatusTree get_tree() override { return StatusTree{line, {}}; }
    std::unique_ptr<StatusNode> make_node() override { return std::make_unique<LabelNode>(); }
    std::unique_ptr<StatusNode> make_node(ColorString) override { return std::make_unique<LabelNode>(); }
    // Iterations and child nodes are not recorded: this and both push_node() overloads return
    // null, and push_node() leaves the passed pointer unmoved.
    std::unique_ptr<StatusIteration> make_iteration(ColorString, uint64_t, int, char) override { return nullptr; }
    void update(int) override { redraws.push_back(test::CapturingStatusNode::render(line)); }
    // Takes the frame's pieces off the end. The min keeps the size from wrapping below zero when
    // the frame counts more pieces than the line has: 2 pieces on the line and 3 in the frame
    // leave 0.
    void pop_frame(StatusFrame& frame) override { line.resize(line.size() - std::min(line.size(), frame.pieces())); }
    void push_text(ColorString text) override {
        // Must come before the next line, which moves the text away.
        pushed.push_back(std::string(1, text.color) + ":" + text.text);
        line.push_back(std::move(text));
    }
    void push_text(std::vector<ColorString> texts) override {
        // Goes through the single-piece overload so that each piece is recorded in `pushed` as
        // well.
        for (ColorString& t : texts) push_text(std::move(t));
    }
    StatusNode* push_node(std::unique_ptr<StatusNode>&&) override { return nullptr; }
    StatusIteration* push_node(std::unique_ptr<StatusIteration>&&) override { return nullptr; }
};

// Every line, heading ("G:text") and section title ("[title]") in order; each
// section's status node stays readable.
class SwapRecordingSink final : public test::LineRecordingSink {
public:
    // One node for each begin_section(), in order. The pointers do not own: the nodes live in
    // root_ or kept_ and so stay readable as long as the sink does.
    std::vector<LabelNode*> nodes;

    void begin_section(const std::string& title) override {
        LineRecordingSink::begin_section(title);
        // The old node is kept rather than destroyed by the assignment below, because `nodes`
        // still points to it. Before the first section there may be none.
        if (root_) kept_.push_back(std::move(root_));
        auto node = std::make_unique<LabelNode>();
        nodes.push_back(node.get());
        root_ = std::move(node);
    }

    // Whether section `title`'s node ever held `item` ("color:text").
    bool section_showed(const std::string& title, const std::string& item) const {
        // The index into `nodes` is found by counting the lines that start with '['. With the
        // lines "[A]", "G:x", "[B]" the title "B" belongs to nodes[1]. This relies on each section
        // adding exactly one such line, and on no other line starting that way.
        size_t section = 0;
        for (const std::string& line : lines) {
            if (line.empty() || line[0] != '[') continue;
            if (line == "[" + title + "]") {
                // The comparison is exact, trailing spaces included, which is how the tests tell
                // "Multiplying: " from "Multiplying:  ". When a title occurs more than once, each
                // of its sections is searched.
                for (const std::string& r : nodes[section]->pushed)
                    if (r == item) return true;
            }
            section++;
        }
        // Also the answer for a title that never appeared, so an expected false does not prove
        // that the section existed; the tests compare the titles separately.
        return false;
    }

private:
    // Earlier sections' nodes; the current one is in root_.
    std::vector<std::unique_ptr<StatusNode>> kept_;
};

// The leaves of a case, kept to count their runs after the tree owns them;
// value(v) is v, or as long as `pad` makes it (leaf()).
struct Leaves {
    // Read at each value() call, so it has to be set before the tree is built.
    uint64_t pad = 0;
    // Owned by the tree, so these may be followed only while the tree is alive. Trees built just
    // to be measured die at once, and their lists are never read.
    std::vector<const FarLeaf*> all;
    FormulaSPtr value(int64_t v) { return take(leaf(v, pad)); }
    FormulaSPtr take(std::unique_ptr<FarLeaf> l) {
        // The address is noted before ownership passes to the caller.
        all.push_back(l.get());
        return l;
    }
    // A total over all leaves: it does not tell which leaf ran.
    int runs() const {
        int n = 0;
        for (const FarLeaf* l : all) n += l->runs;
        return n;
    }
};

// pi and log 2 to p + 2 words in far memory, as the variables "pi" and "log2".
struct FarPiAndLog2 {
    // These own the far memory that `scope` points into.
    SwapFloatO<uint64_t> pi, log2;
    // Holds the addresses of the two members above, so once far_constants() has filled it the
    // struct must not be copied or moved, and it must outlive every run that is given this table.
    VariableTableS scope;
};

// Adds two helpers to the constants fixture, which supplies the contexts, the recording algorithm
// and the in-memory far allocator: one fills the variables that the AGM logarithm reads, the other
// runs an in-memory twin.
class SwapFunctions : public test::SwapConstantsTest {
protected:
    void far_constants(FarPiAndLog2& c, uint64_t p) {
        // Computed for p + 4 words while p + 2 are kept, so the rounding of MPFR lies below the
        // last word stored. The one number serves both constants in turn.
        MpfrValue v(test::oracle_bits(p + 4));
        mpfr_const_pi(v, MPFR_RNDN);
        c.pi = far_of(v, p + 2);
        mpfr_const_log2(v, MPFR_RNDN);
        c.log2 = far_of(v, p + 2);
        // The table keeps pointers, not values; the names must match those given to
        // FormulaS_Log_AGM.
        c.scope.variables["pi"] = &c.pi;
        c.scope.variables["log2"] = &c.log2;
    }
    // The in-memory evaluator's value.
    std::vector<uint64_t> in_memory(const FormulaEvaluatorB& e, int64_t& exponent, uint8_t& sign) {
        // Gives the evaluator exactly the result words and workspace bytes it announced, so that
        // intact() below can report a write outside them.
        test::ConstantRun run(e.result_words, e.workspace_bytes);
        bool separated = true;
        // The variable table is empty, so only trees that read no variables can be evaluated this
        // way.
        e.run(separated, compute_, nullptr, VariableTableB{}, run.D.view, run.buffer());
        EXPECT_TRUE(run.intact());
        exponent = run.D.view.exponent;
        sign = run.D.view.sign;
        // Copied out, because the buffers belong to `run` and go away on return.
        return std::vector<uint64_t>(run.D.view.words, run.D.view.words + run.D.view.length);
    }
};

// One function, built three ways. `swap` is called twice by a test, first to learn how much memory
// the tree needs and then to build the tree that runs, so it must give the same tree each time.
struct FunctionCase {
    const char* name;
    uint64_t p;
    // The swap evaluator over the leaves it registers.
    std::function<FormulaSPtr(const SwapContext&, uint64_t, Leaves&)> swap;
    // Its in-memory twin, or null.
    std::function<FormulaBPtr(uint64_t)> memory;
    // Overwrites its argument with the true value, at the precision the argument already has.
    std::function<void(mpfr_ptr)> oracle;
    bool far_levels;  // the buffer forces far Newton products
};

// MPFR takes the degree as an unsigned number, so a negative k becomes the positive root followed
// by a reciprocal: x = 3, k = -2 gives sqrt(3) = 1.732..., then 0.577....
void set_root(mpfr_ptr r, unsigned long x, long k) {  // x^(1/k), k may be negative
    mpfr_set_ui(r, x, MPFR_RNDN);
    mpfr_rootn_ui(r, r, static_cast<unsigned long>(k < 0 ? -k : k), MPFR_RNDN);
    if (k < 0) mpfr_ui_div(r, 1, r, MPFR_RNDN);
}

void set_log(mpfr_ptr r, unsigned long x) {
    mpfr_set_ui(r, x, MPFR_RNDN);
    mpfr_log(r, r, MPFR_RNDN);
}

void set_agm(mpfr_ptr r, unsigned long a, unsigned long b) {
    // The inputs are small integers, exact at this precision, so the only rounding is that of the
    // mean itself.
    MpfrValue x(mpfr_get_prec(r)), y(mpfr_get_prec(r));
    mpfr_set_ui(x, a, MPFR_RNDN);
    mpfr_set_ui(y, b, MPFR_RNDN);
    mpfr_agm(r, x, y, MPFR_RNDN);
}

// (sqrt(5) + 1) / 2 = 1.618..., or its reciprocal (sqrt(5) - 1) / 2 = 0.618.... Subtracting avoids
// a division, since the two differ by exactly 1.
void set_golden(mpfr_ptr r, bool reciprocal) {
    mpfr_sqrt_ui(r, 5, MPFR_RNDN);
    if (reciprocal) {
        mpfr_sub_ui(r, r, 1, MPFR_RNDN);
    } else {
        mpfr_add_ui(r, r, 1, MPFR_RNDN);
    }
    // Halving changes only the exponent and adds no rounding error.
    mpfr_div_2ui(r, r, 1, MPFR_RNDN);
}

// Passed to every in-memory evaluator as its last argument.
constexpr uint64_t kTasks = 1;
constexpr uint64_t kDomainWords = 40;
// Used by the transfer failure cases except the AGM logarithm, which takes 40 words.
constexpr uint64_t kFailWords = 200;
// The length of every case with far_levels set; it has to stay large enough beside the small
// buffer for the run to build far products, or that check fails.
constexpr uint64_t kRootWords = 600;
// The logarithm cases are shorter and make no demand for far products.
constexpr uint64_t kLogWords = 120;

// In each row the swap tree takes its operand from `l`, padded by the test, while the in-memory
// twin takes the bare integer. With pad = p + 1 the operands 5 + 2^(-64 (p + 1)) and 5 differ far
// below the p - 1 words compared, so both must still agree with the same oracle.
std::vector<FunctionCase> function_cases() {
    using C = const SwapContext&;
    return {
        {"Invsqrt(3)", kRootWords, [](C c, uint64_t p, Leaves&) { return std::make_unique<FormulaS_InvsqrtWord>(c, 3, p); },
         [](uint64_t p) { return std::make_unique<FormulaB_InvsqrtWord>(3, p, kTasks); },
         [](mpfr_ptr r) { set_root(r, 3, -2); }, true},
        {"Sqrt(2)", kRootWords, [](C c, uint64_t p, Leaves&) { return std::make_unique<FormulaS_SqrtWord>(c, 2, p); },
         [](uint64_t p) { return std::make_unique<FormulaB_SqrtWord>(2, p, kTasks); },
         [](mpfr_ptr r) { set_root(r, 2, 2); }, true},
        {"Invsqrt(x = 5)", kRootWords,
         [](C c, uint64_t p, Leaves& l) { return std::make_unique<FormulaS_InvsqrtFloat>(c, l.value(5), p); },
         [](uint64_t p) { return std::make_unique<FormulaB_InvsqrtFloat>(int_leaf(5), p, kTasks); },
         [](mpfr_ptr r) { set_root(r, 5, -2); }, true},
        {"Sqrt(x = 2)", kRootWords,
         [](C c, uint64_t p, Leaves& l) { return std::make_unique<FormulaS_SqrtFloat>(c, l.value(2), p); },
         [](uint64_t p) { return std::make_unique<FormulaB_SqrtFloat>(int_leaf(2), p, kTasks); },
         [](mpfr_ptr r) { set_root(r, 2, 2); }, true},
        {"InvNthRoot(3, x = 5)", kRootWords,
         [](C c, uint64_t p, Leaves& l) { return std::make_unique<FormulaS_InvNthRootFloat>(c, 3, l.value(5), p); },
         [](uint64_t p) { return std::make_unique<FormulaB_InvNthRootFloat>(3, int_leaf(5), p, kTasks); },
         [](mpfr_ptr r) { set_root(r, 5, -3); }, true},
        {"AGM(1, x = 2)", kRootWords,
         [](C c, uint64_t p, Leaves& l) { return std::make_unique<FormulaS_AGM1>(c, l.value(2), p); },
         [](uint64_t p) { return std::make_unique<FormulaB_AGM1>(int_leaf(2), p, kTasks); },
         [](mpfr_ptr r) { set_agm(r, 1, 2); }, true},
        {"AGM(a = 2, b = 3)", kRootWords,
         [](C c, uint64_t p, Leaves& l) {
             // Function arguments are evaluated in no fixed order, so either leaf may be
             // registered first. Tests of this tree may therefore use the total of the runs, not a
             // position in Leaves::all.
             return std::make_unique<FormulaS_AGM2>(c, l.value(2), l.value(3), p);
         },
         [](uint64_t p) { return std::make_unique<FormulaB_AGM2>(int_leaf(2), int_leaf(3), p, kTasks); },
         [](mpfr_ptr r) { set_agm(r, 2, 3); }, true},
        {"GoldenRatio", kRootWords, [](C c, uint64_t p, Leaves&) { return std::make_unique<FormulaS_GoldenRatio>(c, 1, p); },
         [](uint64_t p) { return std::make_unique<FormulaB_GoldenRatio>(1, p, kTasks); },
         [](mpfr_ptr r) { set_golden(r, false); }, true},
        {"GoldenRatio^-1", kRootWords,
         [](C c, uint64_t p, Leaves&) { return std::make_unique<FormulaS_GoldenRatio>(c, -1, p); },
         [](uint64_t p) { return std::make_unique<FormulaB_GoldenRatio>(-1, p, kTasks); },
         [](mpfr_ptr r) { set_golden(r, true); }, true},
        {"Log(10)", kLogWords, [](C c, uint64_t p, Leaves&) { return std::make_unique<FormulaS_LogInt>(c, 10, p); },
         [](uint64_t p) { return std::make_unique<FormulaB_LogInt>(10, p, kTasks); },
         [](mpfr_ptr r) { set_log(r, 10); }, false},
        {"Log(x = 10)", kLogWords,
         [](C c, uint64_t p, Leaves& l) { return std::make_unique<FormulaS_LogFloat>(c, l.value(10), p); },
         [](uint64_t p) { return std::make_unique<FormulaB_LogFloat>(int_leaf(10), p, kTasks); },
         [](mpfr_ptr r) { set_log(r, 10); }, false},
        {"Log-AGM(x = 10)", kLogWords,
         [](C c, uint64_t p, Leaves& l) {
             // The constants are found by name in the scope passed to run(). The null twin below
             // skips the in-memory comparison and leaves MPFR as the only check.
             return std::make_unique<FormulaS_Log_AGM>(c, l.value(10), "pi", "log2", p);
         },
         nullptr, [](mpfr_ptr r) { set_log(r, 10); }, false},
        // A function's value held while the next one runs.
        {"Sqrt(Invsqrt(x = 2))", kRootWords,
         [](C c, uint64_t p, Leaves& l) {
             // sqrt(2^(-1/2)) = 2^(-1/4), hence the degree -4 in the oracle.
             return std::make_unique<FormulaS_SqrtFloat>(c, std::make_unique<FormulaS_InvsqrtFloat>(c, l.value(2), p),
                                                         p);
         },
         [](uint64_t p) {
             return std::make_unique<FormulaB_SqrtFloat>(std::make_unique<FormulaB_InvsqrtFloat>(int_leaf(2), p, kTasks),
                                                         p, kTasks);
         },
         [](mpfr_ptr r) { set_root(r, 2, -4); }, true},
        {"InvNthRoot(3, Sqrt(5))", kRootWords,
         [](C c, uint64_t p, Leaves&) {
             // (5^(1/2))^(-1/3) = 5^(-1/6), hence the degree -6 in the oracle.
             return std::make_unique<FormulaS_InvNthRootFloat>(c, 3, std::make_unique<FormulaS_SqrtWord>(c, 5, p), p);
         },
         [](uint64_t p) {
             return std::make_unique<FormulaB_InvNthRootFloat>(3, std::make_unique<FormulaB_SqrtWord>(5, p, kTasks), p,
                                                               kTasks);
         },
         [](mpfr_ptr r) { set_root(r, 5, -6); }, true},
        {"Log(x = Sqrt(2))", kLogWords,
         [](C c, uint64_t p, Leaves&) {
             return std::make_unique<FormulaS_LogFloat>(c, std::make_unique<FormulaS_SqrtWord>(c, 2, p), p);
         },
         [](uint64_t p) { return std::make_unique<FormulaB_LogFloat>(std::make_unique<FormulaB_SqrtWord>(2, p, kTasks), p, kTasks); },
         [](mpfr_ptr r) {
             // log(sqrt(2)) = log(2) / 2, and the halving is exact.
             set_log(r, 2);
             mpfr_div_2ui(r, r, 1, MPFR_RNDN);
         },
         false},
    };
}

// Each function's swap value equals MPFR's and the in-memory evaluator's,
// with far Newton products; its leaves (full-length values) run once.
TEST_F(SwapFunctions, ValuesEqualMpfrAndTheInMemoryEvaluators) {
    for (const FunctionCase& c : function_cases()) {
        SCOPED_TRACE(c.name);
        // The tree is first built against a probe context, only to read the memory it asks for;
        // the context that the run uses is then fitted to that.
        const SwapContext ctx = fitted_context([&](const SwapContext& probe) {
            Leaves unused;
            // The same padding as for the real tree below, so that the measured tree and the one
            // that runs have operands of the same length.
            unused.pad = c.p + 1;
            return c.swap(probe, c.p, unused)->memory_bytes;
        });
        FarPiAndLog2 constants;
        far_constants(constants, c.p);
        Leaves leaves;
        leaves.pad = c.p + 1;
        const FormulaSPtr e = c.swap(ctx, c.p, leaves);
        // Read after the tree is built, so that only what the run itself builds counts as a far
        // product.
        const size_t products = setup_.algorithm.built.size();
        NullManager none;
        bool separated = true;
        SwapFloatO<uint64_t> got;
        {
            // The capture lasts only for this block, so that failures reported below reach the
            // console.
            const test::ConsoleCapture quiet("", false);
            got = e->run(separated, ctx, none, nullptr, constants.scope);
        }
        // Holds as 0 == 0 for the functions of a plain word, which register no leaf.
        EXPECT_EQ(leaves.runs(), static_cast<int>(leaves.all.size()));
        if (c.far_levels) {
            EXPECT_GT(setup_.algorithm.built.size(), products);
        }
        // The announced length is an upper bound; the result may be shorter.
        EXPECT_LE(got.L, e->result_words);

        MpfrValue want(test::oracle_bits(c.p));
        c.oracle(want);
        // The last of the p words is left out of the comparison, so an error there is accepted.
        EXPECT_TRUE(test::far_agrees_to(got, want, c.p - 1));
        if (c.memory) {
            int64_t exponent = 0;
            uint8_t sign = 0;
            const test::ConsoleCapture quiet("", false);
            // The twin is a temporary that lives until the end of this statement; the words come
            // back as a copy and outlast it.
            std::vector<uint64_t> words = in_memory(*c.memory(c.p), exponent, sign);
            EXPECT_TRUE(test::same_value(got, test::view_of(words, exponent, sign), c.p - 1));
        }
    }
    // Checked once after all cases, so a failure here does not say which function caused it.
    EXPECT_TRUE(buffers_intact());
}

// The far memory a run allocates, its leaves' values included, stays within
// the announced peak; afterwards nothing but the result is left. The roots'
// Newton steps and the products run in memory (the reference far transform's
// kept spectra are larger than any planned one, by a known surplus): what is
// measured is the far values each evaluator holds beside its operands and
// functions.
TEST_F(SwapFunctions, FarMemoryStaysWithinTheAnnouncedPeak) {
    // 2^63 - 1 words, more than any product here can have, so every product counts as fitting in
    // memory.
    setup_.algorithm.fit_words = ~uint64_t(0) / 2;
    // The AGM's products keep up to two spectra, each extra_words longer
    // than planned.
    const uint64_t kept_spectra_surplus = 2 * 8 * setup_.algorithm.extra_words;
    for (const FunctionCase& c : function_cases()) {
        SCOPED_TRACE(c.name);
        // A fixed buffer of 8 MiB instead of a fitted one, so that the roots' steps have room to
        // stay in memory.
        SwapContext ctx = context(uint64_t(1) << 23);
        FarPiAndLog2 constants;  // in the fixture's far memory, not counted
        far_constants(constants, c.p);
        // A fresh allocator for each case, so its peak and its count start at zero. It is declared
        // before the tree, the manager and the result, and is thus destroyed after them.
        test::InMemoryFarAllocator far;
        ctx.far_allocator = &far;
        Leaves leaves;
        // Full-length operands, so that a leaf's value weighs as much as a real one; short leaves
        // would hide an operand held for too long.
        leaves.pad = c.p + 1;
        const FormulaSPtr e = c.swap(ctx, c.p, leaves);
        NullManager none;
        bool separated = true;
        SwapFloatO<uint64_t> got;
        {
            const test::ConsoleCapture quiet("", false);
            got = e->run(separated, ctx, none, nullptr, constants.scope);
        }
        EXPECT_LE(far.bytes_peak(), e->far_peak_bytes + kept_spectra_surplus);
        // Emptied first, so that nothing the manager's pool may still hold is counted as left
        // behind.
        none.clear_pool();
        // Exact equality: the evaluator has freed everything but the result. A result without
        // storage counts as 0 bytes.
        EXPECT_EQ(far.bytes_in_use(), got.storage ? got.storage->size() : 0);
        MpfrValue want(test::oracle_bits(c.p));
        c.oracle(want);
        EXPECT_TRUE(test::far_agrees_to(got, want, c.p - 1));
    }
}

// Formulas loaded from text whose leaves are the functions' own integers:
// the node's swap evaluator gives the in-memory evaluator's value.
TEST_F(SwapFunctions, LoadedFormulasGiveTheSameValueInBothModes) {
    // Every text is evaluated at this one length in both modes.
    const uint64_t p = 300;
    // These formulas contain no far operand, so the texts alone define both trees. The golden
    // ratio comes once with its defaults and once with the power -1.
    for (const char* text : {"{Sqrt : 2}", "{Invsqrt : 3}", "{GoldenRatio : {}}", "{GoldenRatio : {Power : -1}}",
                             "{Log : 10}"}) {
        SCOPED_TRACE(text);
        const test::ConsoleCapture quiet("", false);
        // Both evaluators are made from this one node, so a difference in the values cannot come
        // from parsing the text twice.
        const std::unique_ptr<FormulaNode> node = test::load_formula_text(text);
        const SwapContext ctx = fitted_context(
            [&](const SwapContext& probe) { return node->make_evaluator_s(probe, p)->memory_bytes; });
        const FormulaSPtr e = node->make_evaluator_s(ctx, p);
        NullManager none;
        bool separated = true;
        // An empty table will do, because none of the texts names a variable.
        const SwapFloatO<uint64_t> got = e->run(separated, ctx, none, nullptr, VariableTableS{});
        int64_t exponent = 0;
        uint8_t sign = 0;
        std::vector<uint64_t> words = in_memory(*node->make_evaluator_b(p, kTasks), exponent, sign);
        EXPECT_TRUE(test::same_value(got, test::view_of(words, exponent, sign), p - 1));
    }
}

// A tree with what a resumed run of it must do: how often its leaves run again, depending on the
// commit it was stopped after, and which heading it must print once more.
struct ResumeCase {
    const char* name;
    std::function<FormulaSPtr(const SwapContext&, uint64_t, Leaves&)> swap;
    // Leaf runs of a run resumed after commit k.
    std::function<int(int k)> reruns;
    const char* header;  // shown again by every resumed run, or null
};

constexpr uint64_t kResumeWords = 200;

// As test::for_each_commit_stop, but only after the first three commits, the
// middle one and the last: the steps of the evaluators' own frames come first,
// the library functions' later ones repeat themselves.
template <class Run, class Resumed>
void for_commit_stops(int commits, Run&& run, Resumed&& resumed) {
    std::vector<int> stops;
    // The candidates are filtered to a strictly rising list within range. 9 commits give 1, 2, 3,
    // 5, 9; with 5 the middle one is 3 again and is dropped, leaving 1, 2, 3, 5; with 2 only 1 and
    // 2 remain.
    for (const int k : {1, 2, 3, (commits + 1) / 2, commits})
        if (k <= commits && (stops.empty() || k > stops.back())) stops.push_back(k);
    for (const int k : stops) {
        SCOPED_TRACE(k);
        test::stop_after_commit(k, run);
        // Without a file there is nothing to resume from, so the remaining stops are given up as
        // well.
        ASSERT_TRUE(std::filesystem::exists(checkpoint_file_name));
        KeyValueManager manager(KeyValueManager::Resume{}, test::toy_version);
        resumed(k, manager);
        // The next stop must start without a checkpoint from this one.
        manager.delete_checkpoint();
    }
}
// The logarithms run at this length and ignore the one they are passed; pi and log 2 are still
// made for kResumeWords, longer than they need.
constexpr uint64_t kResumeLogWords = 40;

// Stopped after its commits and resumed from the file, each run ends
// with the uninterrupted run's words; a kept operand is never evaluated
// again, and only the operand that was running when the run stopped is.
TEST_F(SwapFunctions, RunsStoppedAfterTheirCommitsResumeToTheSameWords) {
    using C = const SwapContext&;
    // For trees whose only leaf is finished and kept by the first commit, or used up by the step
    // that this commit ends.
    const auto none = [](int) { return 0; };
    const std::vector<ResumeCase> cases = {
        {"Sqrt(x = 2)", [](C c, uint64_t p, Leaves& l) { return std::make_unique<FormulaS_SqrtFloat>(c, l.value(2), p); },
         none, nullptr},
        {"Invsqrt(x = 5)",
         [](C c, uint64_t p, Leaves& l) { return std::make_unique<FormulaS_InvsqrtFloat>(c, l.value(5), p); }, none,
         nullptr},
        {"InvNthRoot(5, x = 7)",
         [](C c, uint64_t p, Leaves& l) { return std::make_unique<FormulaS_InvNthRootFloat>(c, 5, l.value(7), p); },
         none, nullptr},
        {"Sqrt(Invsqrt(x = 2))",
         [](C c, uint64_t p, Leaves& l) {
             return std::make_unique<FormulaS_SqrtFloat>(c, std::make_unique<FormulaS_InvsqrtFloat>(c, l.value(2), p),
                                                         p);
         },
         none, nullptr},
        {"AGM(1, x = 2)", [](C c, uint64_t p, Leaves& l) { return std::make_unique<FormulaS_AGM1>(c, l.value(2), p); },
         none, nullptr},
        // b runs after the first commit, which keeps a.
        {"AGM(a = 2, b = 3)",
         [](C c, uint64_t p, Leaves& l) {
             // Stopped after commit 1, only a is in the checkpoint, so the resumed run evaluates b
             // once. From commit 2 on both are stored and neither leaf runs.
             return std::make_unique<FormulaS_AGM2>(c, l.value(2), l.value(3), p);
         },
         [](int k) { return k == 1 ? 1 : 0; }, nullptr},
        {"Log(x = 10)",
         [](C c, uint64_t, Leaves& l) {
             // The length argument is unnamed and unused here, as in the next case.
             return std::make_unique<FormulaS_LogFloat>(c, l.value(10), kResumeLogWords);
         },
         none, "G:Log(x):"},
        {"Log-AGM(x = 10)",
         [](C c, uint64_t, Leaves& l) {
             return std::make_unique<FormulaS_Log_AGM>(c, l.value(10), "pi", "log2", kResumeLogWords);
         },
         none, "G:Log(x) - AGM:"},
    };
    for (const ResumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SwapContext ctx = fitted_context([&](const SwapContext& probe) {
            Leaves unused;
            return c.swap(probe, kResumeWords, unused)->memory_bytes;
        });
        FarPiAndLog2 constants;
        far_constants(constants, kResumeWords);
        Leaves leaves;
        const FormulaSPtr e = c.swap(ctx, kResumeWords, leaves);
        // Starts each run with its own `separated`, and returns plain words, exponent and sign, so
        // that results can be compared after their far memory is gone.
        const auto run = [&](CheckpointManager& manager) {
            bool separated = true;
            const SwapFloatO<uint64_t> x = e->run(separated, ctx, manager, nullptr, constants.scope);
            return std::make_tuple(test::view_words(static_cast<const SwapFloat<uint64_t>&>(x)), x.exp, x.sign);
        };
        int commits = 0;
        // Called on the spot, so that the capture ends with the uninterrupted run; the call also
        // fills `commits`, which the stops below depend on.
        const auto whole = [&] {
            const test::ConsoleCapture quiet("", false);
            return test::run_counting_commits(run, commits);
        }();
        // With no commit there would be no stop, and the case would pass without testing anything.
        ASSERT_GE(commits, 1);
        for_commit_stops(commits, run, [&](int k, KeyValueManager& manager) {
            // The same tree made the uninterrupted run and the stopped one, so the counts of those
            // runs have to be cleared before the resumed run is measured.
            for (const FarLeaf* l : leaves.all) l->runs = 0;
            const test::ConsoleCapture quiet("", false);
            SwapRecordingSink sink;
            bool separated = true;
            // Only the resumed run gets a sink, so the headings found in it cannot come from the
            // run that was stopped.
            const SwapFloatO<uint64_t> x = e->run(separated, ctx, manager, &sink, constants.scope);
            // Word for word, not to p - 1 words as against MPFR: resuming must not change even the
            // last word.
            EXPECT_EQ(std::make_tuple(test::view_words(static_cast<const SwapFloat<uint64_t>&>(x)), x.exp, x.sign),
                      whole);
            EXPECT_EQ(leaves.runs(), c.reruns(k));
            if (c.header != nullptr) {
                EXPECT_NE(std::find(sink.lines.begin(), sink.lines.end(), c.header), sink.lines.end());
            }
        });
    }
}

// What each frame stores: its name, its step and its keys, read from the
// checkpoint a run left after its k-th commit; the frames that only mark
// their step store no number.
TEST_F(SwapFunctions, FramesStoreTheirNamesStepsAndKeys) {
    using C = const SwapContext&;
    // The expected content of one frame after a given commit; `keys` lists the stored far floats
    // in the order they must appear, and is empty for a frame that stores only its step.
    struct FrameCase {
        const char* frame;
        std::function<FormulaSPtr(C)> swap;
        int commit;
        const char* step;
        std::vector<const char*> keys;
    };
    // Sqrt and AGM2 appear twice to follow a frame as it grows: Sqrt stores A and then A and T,
    // AGM2 stores A and then A and B. AGM1 and both logarithms mark step 1 without storing a
    // number.
    const std::vector<FrameCase> cases = {
        {"Formulas::FormulaS_InvsqrtFloat::run()",
         [](C c) { return std::make_unique<FormulaS_InvsqrtFloat>(c, leaf(5), kDomainWords); }, 1, "1", {"A"}},
        {"Formulas::FormulaS_InvNthRootFloat::run()",
         [](C c) { return std::make_unique<FormulaS_InvNthRootFloat>(c, 3, leaf(5), kDomainWords); }, 1, "1", {"A"}},
        {"Formulas::FormulaS_SqrtFloat::run()", [](C c) { return std::make_unique<FormulaS_SqrtFloat>(c, leaf(2), kDomainWords); },
         1, "1", {"A"}},
        {"Formulas::FormulaS_SqrtFloat::run()", [](C c) { return std::make_unique<FormulaS_SqrtFloat>(c, leaf(2), kDomainWords); },
         2, "2", {"A", "T"}},
        {"Formulas::FormulaS_AGM2::run()",
         [](C c) { return std::make_unique<FormulaS_AGM2>(c, leaf(2), leaf(3), kDomainWords); }, 1, "1", {"A"}},
        {"Formulas::FormulaS_AGM2::run()",
         [](C c) { return std::make_unique<FormulaS_AGM2>(c, leaf(2), leaf(3), kDomainWords); }, 2, "2", {"A", "B"}},
        {"Formulas::FormulaS_AGM1::run()", [](C c) { return std::make_unique<FormulaS_AGM1>(c, leaf(2), kDomainWords); }, 1, "1", {}},
        {"Formulas::FormulaS_LogFloat::run()", [](C c) { return std::make_unique<FormulaS_LogFloat>(c, leaf(10), kDomainWords); },
         1, "1", {}},
        {"Formulas::FormulaS_Log_AGM::run()",
         [](C c) { return std::make_unique<FormulaS_Log_AGM>(c, leaf(10), "pi", "log2", kDomainWords); }, 1, "1", {}},
    };
    FarPiAndLog2 constants;
    far_constants(constants, kDomainWords);
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(std::string(c.frame) + " " + std::to_string(c.commit));
        const SwapContext ctx = fitted_context([&](const SwapContext& probe) { return c.swap(probe)->memory_bytes; });
        const FormulaSPtr e = c.swap(ctx);
        // Always a run from the beginning, stopped after the given commit; the file it leaves is
        // then read as text.
        test::stop_after_commit(c.commit, [&](CheckpointManager& manager) {
            bool separated = true;
            return e->run(separated, ctx, manager, nullptr, constants.scope);
        });
        Checkpoint stored;
        stored.load_file(checkpoint_file_name);
        // The first item is the frame of the outermost evaluator, the one under test; frames
        // opened by the library functions would come after it.
        const std::string& frame = stored.items.at(0);
        // rfind with position 0 can match only at the start, so this tests a prefix: the name and
        // the step must be the first two lines, whatever follows them.
        EXPECT_EQ(frame.rfind(std::string("Frame:\t") + c.frame + "\r\nStep:\t" + c.step + "\r\n", 0), 0u) << frame;
        size_t objects = 0;
        // Each stored far float is named by a file ending in ".sf", so counting these shows that
        // nothing is stored beyond the expected keys.
        for (size_t at = frame.find(".sf"); at != std::string::npos; at = frame.find(".sf", at + 1)) objects++;
        EXPECT_EQ(objects, c.keys.size()) << frame;
        size_t last = 0;
        for (const char* key : c.keys) {
            const size_t at = frame.find(std::string("_") + key + ".sf");
            ASSERT_NE(at, std::string::npos) << key << "\n" << frame;
            EXPECT_GE(at, last) << key;  // in the order given
            last = at;
        }
        // Opened only to delete the checkpoint, so that the next case starts without one.
        KeyValueManager(KeyValueManager::Resume{}, test::toy_version).delete_checkpoint();
    }
}

// A stored step the run does not have is refused when its frame opens, never
// read as finished work.
TEST_F(SwapFunctions, AStoredStepBeyondTheLastIsRefused) {
    const SwapContext ctx = context();
    Leaves leaves;
    // One leaf, so leaves.all[0] below is the operand.
    const FormulaS_SqrtFloat e(ctx, leaves.take(leaf(2)), 20);
    const auto run = [&](CheckpointManager& manager) {
        bool separated = true;
        return e.run(separated, ctx, manager, nullptr, VariableTableS{});
    };
    test::stop_after_commit(1, run);
    Checkpoint edited;
    edited.load_file(checkpoint_file_name);
    std::string& frame = edited.items.at(0);
    const size_t at = frame.find("Step:");
    ASSERT_NE(at, std::string::npos);
    // Replaces the text from "Step:" up to the carriage return and so keeps the line ending. The
    // frame of the square root stores the steps 1 and 2, as the test above shows, so 3 is the
    // first one it does not have.
    frame.replace(at, frame.find('\r', at) - at, "Step:\t3");
    test::rewrite_checkpoint(edited, test::toy_version);
    KeyValueManager manager(KeyValueManager::Resume{}, test::toy_version);
    // Clears the count of the stopped run, which did evaluate the operand.
    leaves.all[0]->runs = 0;
    try {
        (void)run(manager);
        // Reached only when nothing was thrown; it records the failure without throwing, so the
        // checks below still run.
        ADD_FAILURE() << "no exception";
    } catch (const StringException& x) {
        EXPECT_NE(x.message.find("Step Out of Range: Formulas::FormulaS_SqrtFloat::run()"), std::string::npos)
            << x.message;
    }
    // The refusal comes before any work: the operand has not been evaluated again.
    EXPECT_EQ(leaves.runs(), 0);
    manager.delete_checkpoint();
}

struct Shown {
    std::vector<std::string> lines;
    std::vector<std::string> logged;
    // The flag as the run left it, true when the output already ends separated.
    bool separated;
};

// What a run shows, with the titles of the library's own steps.
class SwapFunctionSteps : public SwapFunctions {
protected:
    // The context and the flag are taken by value: a larger buffer, the event log and the run's
    // change of the flag stay in this call, and the caller can pass the same context again.
    Shown show(const FormulaEvaluatorS& e, SwapContext ctx, bool separated, const VariableTableS& scope,
               SwapRecordingSink& sink) {
        // Only a context that is too small is replaced, by one rounded up to a multiple of 64
        // bytes: 100 becomes 128, and 128 stays 128.
        if (e.memory_bytes > ctx.memory_bytes) ctx = context((e.memory_bytes + 63) / 64 * 64);
        EventLog events;
        ctx.event_log = &events;
        NullManager none;
        const test::ConsoleCapture quiet("", false);
        (void)e.run(separated, ctx, none, &sink, scope);
        // Read after the run, which sets `separated` through a reference.
        return {sink.lines, test::log_lines(events), separated};
    }
};

// Headings and section titles only: the libraries' own term lines aside.
std::vector<std::string> steps_of(const std::vector<std::string>& lines) {
    // Empty lines are kept too, because the tests check where the separators stand.
    std::vector<std::string> steps;
    for (const std::string& line : lines)
        if (line.empty() || line.rfind("G:", 0) == 0 || line.rfind("[", 0) == 0) steps.push_back(line);
    return steps;
}

// Multiplying by a machine word and by a far float are different steps: SqrtWord ends in "Small
// Multiply...", whose label has one trailing space, and SqrtFloat in "Large Multiply...", whose
// label has two. The inverse roots have no such second step.
TEST_F(SwapFunctionSteps, RootsShowTheirStepsAndLabels) {
    const uint64_t p = 40;
    const SwapContext ctx = context();
    {
        const FormulaS_SqrtWord e(ctx, 2, p);
        SwapRecordingSink sink;
        const Shown r = show(e, ctx, true, {}, sink);
        EXPECT_EQ(r.lines, (std::vector<std::string>{"[InvSqrt(2)...]", "[Small Multiply...]"}));
        EXPECT_TRUE(sink.section_showed("Small Multiply...", "w:Multiplying: "));
        // Rules out the label of the large multiplication, which differs by a single space.
        EXPECT_FALSE(sink.section_showed("Small Multiply...", "w:Multiplying:  "));
        EXPECT_FALSE(r.separated);
    }
    {
        const FormulaS_SqrtFloat e(ctx, leaf(2), p);
        SwapRecordingSink sink;
        const Shown r = show(e, ctx, true, {}, sink);
        EXPECT_EQ(r.lines, (std::vector<std::string>{"[Large Invsqrt...]", "[Large Multiply...]"}));
        EXPECT_TRUE(sink.section_showed("Large Multiply...", "w:Multiplying:  "));
        // The event log has the step's title without the dots that the section shows.
        EXPECT_EQ(r.logged.back(), "Large Multiply");
        EXPECT_FALSE(r.separated);
    }
    {
        const FormulaS_InvNthRootFloat e(ctx, 3, leaf(5), p);
        SwapRecordingSink sink;
        EXPECT_EQ(show(e, ctx, true, {}, sink).lines, (std::vector<std::string>{"[Radical x^(-1/3)...]"}));
    }
    {
        const FormulaS_InvsqrtWord e(ctx, 7, p);
        SwapRecordingSink sink;
        EXPECT_EQ(show(e, ctx, true, {}, sink).lines, (std::vector<std::string>{"[InvSqrt(7)...]"}));
    }
}

TEST_F(SwapFunctionSteps, TheAgmStepsShowTheirLabelAtOnce) {
    const uint64_t p = 40;
    const SwapContext ctx = context();
    const FormulaS_AGM1 one(ctx, leaf(2), p);
    SwapRecordingSink sink1;
    const Shown r1 = show(one, ctx, true, {}, sink1);
    EXPECT_EQ(r1.lines, (std::vector<std::string>{"[AGM(1,x)...]"}));
    // Guards the access to redraws[0] in the next line.
    ASSERT_FALSE(sink1.nodes[0]->redraws.empty());
    // Taken from the first redraw, not from the list of pushed items: the label must already be on
    // the line when the section is first drawn.
    EXPECT_EQ(sink1.nodes[0]->redraws[0], " :AGM: ");
    EXPECT_EQ(r1.logged.front(), "AGM(1,x)");

    const FormulaS_AGM2 two(ctx, leaf(2), leaf(3), p);
    SwapRecordingSink sink2;
    const Shown r2 = show(two, ctx, true, {}, sink2);
    EXPECT_EQ(r2.lines, (std::vector<std::string>{"[AGM(a,b)...]"}));
    ASSERT_FALSE(sink2.nodes[0]->redraws.empty());
    EXPECT_EQ(sink2.nodes[0]->redraws[0], " :AGM: ");
    EXPECT_FALSE(r2.separated);
}

// The golden ratio's heading follows an empty line only when the output is
// not separated already.
TEST_F(SwapFunctionSteps, TheGoldenRatioHeadingFollowsTheSeparatorRule) {
    const SwapContext ctx = context();
    const FormulaS_GoldenRatio e(ctx, -1, 40);
    for (const bool separated : {true, false}) {
        SCOPED_TRACE(separated);
        SwapRecordingSink sink;
        const Shown r = show(e, ctx, separated, {}, sink);
        std::vector<std::string> want = {"G:GoldenRatio:", "[InvSqrt(5)...]", "[Finishing...]"};
        // Starting separated gives the heading first; starting unseparated puts one empty line
        // before it. The rest is the same, and both runs leave the output unseparated.
        if (!separated) want.insert(want.begin(), "");
        EXPECT_EQ(r.lines, want);
        EXPECT_EQ(r.logged.front(), "GoldenRatio:");
        EXPECT_FALSE(r.separated);
    }
}

TEST_F(SwapFunctionSteps, LogarithmsShowTheirHeadings) {
    const uint64_t p = 40;
    const SwapContext ctx = context();
    FarPiAndLog2 constants;
    far_constants(constants, p);
    {
        const FormulaS_Log_AGM e(ctx, leaf(10), "pi", "log2", p);
        SwapRecordingSink sink;
        const Shown r = show(e, ctx, false, constants.scope, sink);
        // Passing the output as not separated gives the leading empty line. The sections follow
        // the calculation: scaling, the mean, a division, a multiplication and the final step.
        EXPECT_EQ(steps_of(r.lines), (std::vector<std::string>{"", "G:Log(x) - AGM:", "[Scaling...]", "[AGM(1,x)...]",
                                                               "[Large Division...]", "[Large Multiply...]",
                                                               "[Finishing Log(x)...]"}));
        EXPECT_EQ(r.logged.front(), "Log(x) - AGM:");
        EXPECT_FALSE(r.separated);
    }
    {
        const FormulaS_LogFloat e(ctx, leaf(10), p);
        SwapRecordingSink sink;
        const Shown r = show(e, ctx, true, {}, sink);
        // Stops here if there are fewer lines than the checks below index.
        ASSERT_GE(r.lines.size(), 2u);
        // The output was passed as separated, so the heading comes without an empty line before
        // it; one follows it instead.
        EXPECT_EQ(r.lines[0], "G:Log(x):");
        EXPECT_EQ(r.lines[1], "");
        EXPECT_EQ(r.logged.front(), "Log(x):");
        EXPECT_FALSE(r.separated);
    }
    {
        const FormulaS_LogInt e(ctx, 10, p);
        SwapRecordingSink sink;
        const Shown r = show(e, ctx, false, {}, sink);
        ASSERT_GE(r.lines.size(), 3u);
        EXPECT_EQ(r.lines[0], "");
        EXPECT_EQ(r.lines[1], "G:Log( 10 ):");
        EXPECT_EQ(r.lines[2], "");
        EXPECT_EQ(r.lines.back(), "");
        // Unlike the other functions here, this one ends with an empty line and says so, so that a
        // heading printed next adds no second one.
        EXPECT_TRUE(r.separated);
    }
}

// The constant sqrt(n) in swap mode: the root as "InvSqrt..." iterating,
// then the product by n as "Small Multiply..." multiplying.
TEST_F(SwapFunctionSteps, TheSquareRootConstantShowsItsTwoLabelledSteps) {
    // Runs the constant's algorithm directly, not through a formula evaluator; it is sized
    // beforehand from the fixture's far settings and buffer limit.
    const uint64_t p = 300;
    SwapSizingContext sizing;
    sizing.far = setup_.context.far;
    sizing.memory_limit = test::kSwapConstantsBuffer;
    const SqrtAlgorithmS sqrt2(2, sizing, p);
    const SwapContext ctx = context();
    EventLog events;
    // A copy with the log attached; `ctx` itself stays without one.
    SwapContext logged = ctx;
    logged.event_log = &events;
    NullManager none;
    SwapRecordingSink sink;
    bool fresh = true;
    SwapFloatO<uint64_t> got;
    {
        const test::ConsoleCapture quiet("", false);
        got = sqrt2.run(fresh, logged, none, &sink);
    }
    EXPECT_FALSE(fresh);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"[InvSqrt...]", "[Small Multiply...]"}));
    EXPECT_TRUE(sink.section_showed("InvSqrt...", "w:Iterating: "));
    EXPECT_TRUE(sink.section_showed("Small Multiply...", "w:Multiplying: "));
    EXPECT_FALSE(sink.section_showed("Small Multiply...", "w:Multiplying:  "));
    EXPECT_EQ(test::log_lines(events), (std::vector<std::string>{"InvSqrt", "Small Multiply"}));
    MpfrValue want(test::oracle_bits(p));
    // The labels are worth checking only on a run that works, so the value is compared with MPFR's
    // sqrt(2) too.
    set_root(want, 2, 2);
    EXPECT_TRUE(test::far_agrees_to(got, want, p - 1));
}

// Errors of the functions' domains pass through unchanged, and nothing is
// left in far memory.
TEST_F(SwapFunctions, DomainErrorsPassThrough) {
    using C = const SwapContext&;
    // A tree whose operand lies outside its function's domain, and the exact message that its run
    // must raise.
    struct DomainCase {
        const char* name;
        std::function<FormulaSPtr(C)> swap;
        const char* message;
    };
    const std::vector<DomainCase> cases = {
        {"Sqrt(-2)", [](C c) { return std::make_unique<FormulaS_SqrtFloat>(c, leaf(-2), kDomainWords); },
         "Square root of negative number."},
        {"Invsqrt(-2)", [](C c) { return std::make_unique<FormulaS_InvsqrtFloat>(c, leaf(-2), kDomainWords); },
         "Square root of negative number."},
        {"Sqrt word -2", [](C c) { return std::make_unique<FormulaS_SqrtWord>(c, -2, kDomainWords); },
         "Square root of negative number."},
        {"AGM(1, -2)", [](C c) { return std::make_unique<FormulaS_AGM1>(c, leaf(-2), kDomainWords); }, "AGM of negative number."},
        {"AGM(-2, 3)", [](C c) { return std::make_unique<FormulaS_AGM2>(c, leaf(-2), leaf(3), kDomainWords); },
         "One of the inputs is negative."},
        {"Log(0)", [](C c) { return std::make_unique<FormulaS_LogFloat>(c, leaf(0), kDomainWords); },
         "Log(0) is negative infinity."},
        {"Log(-3)", [](C c) { return std::make_unique<FormulaS_LogFloat>(c, leaf(-3), kDomainWords); },
         "Log of a negative number is complex."},
        {"Log-AGM(-3)", [](C c) { return std::make_unique<FormulaS_Log_AGM>(c, leaf(-3), "pi", "log2", kDomainWords); },
         "Log of a negative number is complex."},
    };
    FarPiAndLog2 constants;
    // Only the AGM logarithm reads them, but every case gets the same table.
    far_constants(constants, kDomainWords);
    for (const DomainCase& c : cases) {
        SCOPED_TRACE(c.name);
        SwapContext ctx = context();
        // Counts this run alone: the constants were made earlier, in the fixture's memory.
        test::InMemoryFarAllocator far;
        ctx.far_allocator = &far;
        // Outside the try block, so the tree must build without an error even for a bad operand;
        // the exception is expected from run().
        const FormulaSPtr e = c.swap(ctx);
        {
            // The inner block ends the manager's life before the bytes are counted.
            NullManager none;
            bool separated = true;
            const test::ConsoleCapture quiet("", false);
            try {
                (void)e->run(separated, ctx, none, nullptr, constants.scope);
                ADD_FAILURE() << "no exception";
            } catch (const StringException& x) {
                // The whole message must match, so text added while the exception passes up
                // through the evaluators would fail here.
                EXPECT_EQ(x.message, c.message);
            }
        }
        EXPECT_EQ(far.bytes_in_use(), 0u);
    }
}

// A far-memory transfer failing anywhere in a run passes through, and every
// far float of the run, its operands' and the frames' included, is freed.
TEST_F(SwapFunctions, AFailedTransferAnywhereLeavesNothingAllocated) {
    using C = const SwapContext&;
    struct FailCase {
        const char* name;
        std::function<FormulaSPtr(C)> swap;
    };
    const std::vector<FailCase> cases = {
        {"Sqrt(x = 2)", [](C c) { return std::make_unique<FormulaS_SqrtFloat>(c, leaf(2), kFailWords); }},
        {"Sqrt(2)", [](C c) { return std::make_unique<FormulaS_SqrtWord>(c, 2, kFailWords); }},
        {"InvNthRoot(3, x = 5)", [](C c) { return std::make_unique<FormulaS_InvNthRootFloat>(c, 3, leaf(5), kFailWords); }},
        {"AGM(a = 2, b = 3)", [](C c) { return std::make_unique<FormulaS_AGM2>(c, leaf(2), leaf(3), kFailWords); }},
        {"AGM(1, x = 2)", [](C c) { return std::make_unique<FormulaS_AGM1>(c, leaf(2), kFailWords); }},
        {"GoldenRatio", [](C c) { return std::make_unique<FormulaS_GoldenRatio>(c, 1, kFailWords); }},
        {"Log-AGM(x = 10)", [](C c) { return std::make_unique<FormulaS_Log_AGM>(c, leaf(10), "pi", "log2", 40); }},
    };
    FarPiAndLog2 constants;
    far_constants(constants, kFailWords);
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fitted with the fixture's allocator; the one that can be made to fail is put in place
        // afterwards.
        SwapContext ctx = fitted_context([&](const SwapContext& probe) { return c.swap(probe)->memory_bytes; });
        test::InMemoryFarAllocator far;
        ctx.far_allocator = &far;
        const FormulaSPtr e = c.swap(ctx);
        // The transfers of a whole run.
        auto seen = std::make_shared<uint64_t>(0);
        // Counts the transfers of one complete run, to learn how far into a run a failure can be
        // placed.
        far.set_failure_hook([seen](const test::InMemoryFarArray&, bool, uint64_t, uint64_t) { ++*seen; });
        {
            NullManager none;
            bool separated = true;
            (void)e->run(separated, ctx, none, nullptr, constants.scope);
        }
        const uint64_t transfers = *seen;
        // Makes transfers / 3 at least 1, so that every position tried below names a real
        // transfer.
        ASSERT_GT(transfers, 3u);
        // The first, one at about a third, one at about two thirds and the last: 10 transfers give
        // 1, 3, 6 and 10. The same tree runs each time, so a failed run must also leave it fit to
        // run again.
        for (const uint64_t n : {uint64_t(1), transfers / 3, 2 * transfers / 3, transfers}) {
            SCOPED_TRACE(n);
            far.fail_transfer(n);
            {
                // As above, the manager must be gone before the bytes are counted.
                NullManager none;
                bool separated = true;
                EXPECT_THROW((void)e->run(separated, ctx, none, nullptr, constants.scope), FileIO::FileException);
            }
            // Zero rather than the size of a result, since a run that throws returns none.
            EXPECT_EQ(far.bytes_in_use(), 0u);
        }
    }
}

}  // namespace swap_function_tests
}  // namespace kvp
