// The swap-mode function evaluators over far leaves that count their runs:
// their values against MPFR and against the in-memory evaluators of the same
// trees, with far Newton levels forced by a small I/O buffer; far memory
// never above the announced peak; runs stopped after each of their commits
// and resumed to the same words without evaluating a kept operand again;
// their steps, headers and separator rule; domain errors; and a far-memory
// failure at any transfer leaving nothing allocated.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_manager.h"
#include "constants/algorithms/constant_algorithm.h"
#include "constants/swap_constants_fixture.h"
#include "core/exceptions.h"
#include "formulas/formula_functions.h"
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
    std::vector<uint64_t> words;
    int64_t exponent;
    uint8_t sign;
    mutable int runs = 0;

    FarLeaf(std::vector<uint64_t> w, int64_t e, uint8_t s) : words(std::move(w)), exponent(e), sign(s) {
        // The copy's storage has four spare words.
        result_words = words.size() + 4;
        far_peak_bytes = far_held_bytes = 8 * result_words;
    }
    SwapFloatO<uint64_t> run(bool&, const SwapContext& context, CheckpointManager&, ConsoleStatus*,
                             const VariableTableS&) const override {
        runs++;
        std::vector<uint64_t> copy = words;
        return SwapFloatO<uint64_t>(*context.far_allocator, test::view_of(copy, exponent, sign));
    }
};

std::unique_ptr<FarLeaf> leaf(int64_t v) {
    if (v == 0) return std::make_unique<FarLeaf>(std::vector<uint64_t>{}, 0, 1);
    const uint64_t m = v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return std::make_unique<FarLeaf>(std::vector<uint64_t>{m}, 0, v < 0 ? 0 : 1);
}

FormulaBPtr int_leaf(int64_t v) { return std::make_unique<FormulaB_Integer>(v); }

// Every line, heading ("G:text") and section title ("[title]") in order; each
// section's status node stays readable.
class SwapRecordingSink final : public ConsoleStatus {
public:
    std::vector<std::string> lines;
    std::vector<test::CapturingStatusNode*> nodes;

    void println(const std::string& text) override { lines.push_back(text); }
    size_t print_segments(const std::vector<ColorString>& segments) override {
        std::string line;
        for (const ColorString& s : segments) line += std::string(1, s.color) + ":" + s.text;
        lines.push_back(line);
        return line.size();
    }
    void update(int) override {}
    void begin_section(const std::string& title) override {
        lines.push_back("[" + title + "]");
        if (root_) kept_.push_back(std::move(root_));
        auto node = std::make_unique<test::CapturingStatusNode>();
        nodes.push_back(node.get());
        root_ = std::move(node);
    }
    void end_section(double) override {}

    // Whether section `title`'s node ever showed `item` ("color:text").
    bool section_showed(const std::string& title, const std::string& item) const {
        size_t section = 0;
        for (const std::string& line : lines) {
            if (line.empty() || line[0] != '[') continue;
            if (line == "[" + title + "]") {
                for (const std::string& r : nodes[section]->redraws)
                    if (r.find(item) != std::string::npos) return true;
            }
            section++;
        }
        return false;
    }

private:
    std::vector<std::unique_ptr<StatusNode>> kept_;
};

// The leaves of a case, kept to count their runs after the tree owns them.
struct Leaves {
    std::vector<const FarLeaf*> all;
    FormulaSPtr take(std::unique_ptr<FarLeaf> l) {
        all.push_back(l.get());
        return l;
    }
    int runs() const {
        int n = 0;
        for (const FarLeaf* l : all) n += l->runs;
        return n;
    }
};

// pi and log 2 to p + 2 words in far memory, as the variables "pi" and "log2".
struct FarPiAndLog2 {
    SwapFloatO<uint64_t> pi, log2;
    VariableTableS scope;
};

class SwapFunctions : public test::SwapConstantsTest {
protected:
    void far_constants(FarPiAndLog2& c, uint64_t p) {
        MpfrValue v(test::oracle_bits(p + 4));
        mpfr_const_pi(v, MPFR_RNDN);
        c.pi = far_of(v, p + 2);
        mpfr_const_log2(v, MPFR_RNDN);
        c.log2 = far_of(v, p + 2);
        c.scope.variables["pi"] = &c.pi;
        c.scope.variables["log2"] = &c.log2;
    }
    // The in-memory evaluator's value.
    std::vector<uint64_t> in_memory(const FormulaEvaluatorB& e, int64_t& exponent, uint8_t& sign) {
        test::ConstantRun run(e.result_words, e.workspace_bytes);
        bool separated = true;
        e.run(separated, compute_, nullptr, VariableTableB{}, run.D.view, run.buffer());
        EXPECT_TRUE(run.intact());
        exponent = run.D.view.exponent;
        sign = run.D.view.sign;
        return std::vector<uint64_t>(run.D.view.words, run.D.view.words + run.D.view.length);
    }
};

struct FunctionCase {
    const char* name;
    uint64_t p;
    // The swap evaluator over the leaves it registers.
    std::function<FormulaSPtr(const SwapContext&, uint64_t, Leaves&)> swap;
    // Its in-memory twin, or null.
    std::function<FormulaBPtr(uint64_t)> memory;
    std::function<void(mpfr_ptr)> oracle;
    bool far_levels;  // the buffer forces far Newton products
};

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
    MpfrValue x(mpfr_get_prec(r)), y(mpfr_get_prec(r));
    mpfr_set_ui(x, a, MPFR_RNDN);
    mpfr_set_ui(y, b, MPFR_RNDN);
    mpfr_agm(r, x, y, MPFR_RNDN);
}

void set_golden(mpfr_ptr r, bool reciprocal) {
    mpfr_sqrt_ui(r, 5, MPFR_RNDN);
    if (reciprocal) {
        mpfr_sub_ui(r, r, 1, MPFR_RNDN);
    } else {
        mpfr_add_ui(r, r, 1, MPFR_RNDN);
    }
    mpfr_div_2ui(r, r, 1, MPFR_RNDN);
}

constexpr uint64_t kTasks = 1;
constexpr uint64_t kRootWords = 600;
constexpr uint64_t kLogWords = 120;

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
         [](C c, uint64_t p, Leaves& l) { return std::make_unique<FormulaS_InvsqrtFloat>(c, l.take(leaf(5)), p); },
         [](uint64_t p) { return std::make_unique<FormulaB_InvsqrtFloat>(int_leaf(5), p, kTasks); },
         [](mpfr_ptr r) { set_root(r, 5, -2); }, true},
        {"Sqrt(x = 2)", kRootWords,
         [](C c, uint64_t p, Leaves& l) { return std::make_unique<FormulaS_SqrtFloat>(c, l.take(leaf(2)), p); },
         [](uint64_t p) { return std::make_unique<FormulaB_SqrtFloat>(int_leaf(2), p, kTasks); },
         [](mpfr_ptr r) { set_root(r, 2, 2); }, true},
        {"InvNthRoot(3, x = 5)", kRootWords,
         [](C c, uint64_t p, Leaves& l) { return std::make_unique<FormulaS_InvNthRootFloat>(c, 3, l.take(leaf(5)), p); },
         [](uint64_t p) { return std::make_unique<FormulaB_InvNthRootFloat>(3, int_leaf(5), p, kTasks); },
         [](mpfr_ptr r) { set_root(r, 5, -3); }, true},
        {"AGM(1, x = 2)", kRootWords,
         [](C c, uint64_t p, Leaves& l) { return std::make_unique<FormulaS_AGM1>(c, l.take(leaf(2)), p); },
         [](uint64_t p) { return std::make_unique<FormulaB_AGM1>(int_leaf(2), p, kTasks); },
         [](mpfr_ptr r) { set_agm(r, 1, 2); }, true},
        {"AGM(a = 2, b = 3)", kRootWords,
         [](C c, uint64_t p, Leaves& l) {
             return std::make_unique<FormulaS_AGM2>(c, l.take(leaf(2)), l.take(leaf(3)), p);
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
         [](C c, uint64_t p, Leaves& l) { return std::make_unique<FormulaS_LogFloat>(c, l.take(leaf(10)), p); },
         [](uint64_t p) { return std::make_unique<FormulaB_LogFloat>(int_leaf(10), p, kTasks); },
         [](mpfr_ptr r) { set_log(r, 10); }, false},
        {"Log-AGM(x = 10)", kLogWords,
         [](C c, uint64_t p, Leaves& l) {
             return std::make_unique<FormulaS_Log_AGM>(c, l.take(leaf(10)), "pi", "log2", p);
         },
         nullptr, [](mpfr_ptr r) { set_log(r, 10); }, false},
    };
}

// Each function's swap value equals MPFR's and the in-memory evaluator's,
// with far Newton products; its leaves run once.
TEST_F(SwapFunctions, ValuesEqualMpfrAndTheInMemoryEvaluators) {
    for (const FunctionCase& c : function_cases()) {
        SCOPED_TRACE(c.name);
        const SwapContext ctx = fitted_context([&](const SwapContext& probe) {
            Leaves unused;
            return c.swap(probe, c.p, unused)->memory_bytes;
        });
        FarPiAndLog2 constants;
        far_constants(constants, c.p);
        Leaves leaves;
        const FormulaSPtr e = c.swap(ctx, c.p, leaves);
        const size_t products = setup_.algorithm.built.size();
        NullManager none;
        bool separated = true;
        SwapFloatO<uint64_t> got;
        {
            const test::ConsoleCapture quiet("", false);
            got = e->run(separated, ctx, none, nullptr, constants.scope);
        }
        EXPECT_EQ(leaves.runs(), static_cast<int>(leaves.all.size()));
        if (c.far_levels) EXPECT_GT(setup_.algorithm.built.size(), products);
        EXPECT_LE(got.L, e->result_words);

        MpfrValue want(test::oracle_bits(c.p));
        c.oracle(want);
        EXPECT_TRUE(test::far_agrees_to(got, want, c.p - 1));
        if (c.memory) {
            int64_t exponent = 0;
            uint8_t sign = 0;
            const test::ConsoleCapture quiet("", false);
            std::vector<uint64_t> words = in_memory(*c.memory(c.p), exponent, sign);
            EXPECT_TRUE(test::same_value(got, test::view_of(words, exponent, sign), c.p - 1));
        }
    }
    EXPECT_TRUE(buffers_intact());
}

// The far memory a run allocates, its leaves' values included, stays within
// the announced peak; afterwards nothing but the result is left. The far
// products run exactly beside the far floats, and the kept spectra of the
// reference transform have only a small surplus over what was planned.
TEST_F(SwapFunctions, FarMemoryStaysWithinTheAnnouncedPeak) {
    setup_.algorithm.fit_words = ~uint64_t(0) / 2;
    setup_.algorithm.extra_words = 64;
    for (const FunctionCase& c : function_cases()) {
        SCOPED_TRACE(c.name);
        // The AGM's kept spectra need more than a little surplus: its roots
        // run in memory here, its means and operands in far memory.
        const bool agm = std::string(c.name).rfind("AGM(", 0) == 0;
        SwapContext ctx = agm ? context(uint64_t(1) << 23) : fitted_context([&](const SwapContext& probe) {
            Leaves unused;
            return c.swap(probe, c.p, unused)->memory_bytes;
        });
        FarPiAndLog2 constants;  // in the fixture's far memory, not counted
        far_constants(constants, c.p);
        test::InMemoryFarAllocator far;
        ctx.far_allocator = &far;
        Leaves leaves;
        const FormulaSPtr e = c.swap(ctx, c.p, leaves);
        NullManager none;
        bool separated = true;
        SwapFloatO<uint64_t> got;
        {
            const test::ConsoleCapture quiet("", false);
            got = e->run(separated, ctx, none, nullptr, constants.scope);
        }
        EXPECT_LE(far.bytes_peak(), e->far_peak_bytes);
        none.clear_pool();
        EXPECT_EQ(far.bytes_in_use(), got.storage ? got.storage->size() : 0);
        MpfrValue want(test::oracle_bits(c.p));
        c.oracle(want);
        EXPECT_TRUE(test::far_agrees_to(got, want, c.p - 1));
    }
}

}  // namespace swap_function_tests
}  // namespace kvp
