// The custom constant in swap mode: its algorithm object is the formula's
// swap evaluator, absent exactly when a node of the tree has no swap form;
// the object states the root's figures and runs the root in an empty
// variable table with the session's checkpoint manager.
#include "formulas/custom_formula_constant.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_manager.h"
#include "config/object.h"
#include "config/object_parser.h"
#include "constants/algorithms/constant_algorithm.h"
#include "constants/series/node_evaluators.h"
#include "constants/swap_constants_fixture.h"
#include "core/exceptions.h"
#include "formulas/formula_actions.h"
#include "formulas/formula_node.h"
#include "support/console_capture.h"

namespace kvp {
namespace custom_swap_constant_test {
namespace {

// What the test evaluator saw of its run.
struct Seen {
    int runs = 0;
    bool separated_in = false;
    const VariableTableS* scope_parent = reinterpret_cast<const VariableTableS*>(1);
    size_t scope_variables = 99;
    const CheckpointManager* checkpoints = nullptr;
    const ConsoleStatus* progress = nullptr;
};

// A swap evaluator of given figures whose run returns a fixed value (the top
// words of sqrt(2)) and says what it was given.
class ValueS final : public FormulaEvaluatorS {
public:
    ValueS(std::vector<uint64_t> words, int64_t exponent, Seen& seen, bool fail)
        : words_(std::move(words)), exponent_(exponent), seen_(seen), fail_(fail) {
        result_words = 123;
        memory_bytes = 4567;
        far_peak_bytes = 89012;
        far_held_bytes = 3456;
    }
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override {
        seen_.runs++;
        seen_.separated_in = separated;
        seen_.scope_parent = scope.parent;
        seen_.scope_variables = scope.variables.size();
        seen_.checkpoints = &checkpoints;
        seen_.progress = progress;
        if (fail_) throw StringException("ValueS", "failed");
        separated = false;
        std::vector<uint64_t> copy = words_;
        return SwapFloatO<uint64_t>(*context.far_allocator, test::view_of(copy, exponent_, 1));
    }

private:
    std::vector<uint64_t> words_;
    int64_t exponent_;
    Seen& seen_;
    bool fail_;
};

// How the test node's swap build ends.
enum class SwapBuild { value, unsupported, fails, default_form };

// Records what it was asked for; its in-memory form is the integer 3.
class TestNode final : public FormulaNode {
public:
    SwapBuild build;
    Seen& seen;
    std::vector<uint64_t> words;
    int64_t exponent = 0;
    bool run_fails = false;
    mutable uint64_t asked_n = 0;
    mutable SwapContext asked_context;

    TestNode(FormulaNode* parent, SwapBuild b, Seen& s) : FormulaNode(parent), build(b), seen(s) {}

    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t, uint64_t) const override {
        return std::make_unique<FormulaB_Integer>(3);
    }
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override {
        asked_n = n;
        asked_context = context;
        switch (build) {
            case SwapBuild::value: return std::make_unique<ValueS>(words, exponent, seen, run_fails);
            case SwapBuild::unsupported: throw Formulas::ModeNotSupportedException{};
            case SwapBuild::fails: throw_invalid_parameters("TestNode", "The swap build failed.");
            case SwapBuild::default_form: return FormulaNode::make_evaluator_s(context, n);
        }
        return nullptr;
    }
};

// The test functions, registered once per process: a node without a swap
// form ("TestNoSwap") and one whose swap build fails ("TestSwapFails").
Seen registry_seen;

template <SwapBuild B>
class TestFactory final : public FormulaFunctionFactory {
public:
    std::unique_ptr<FormulaNode> create(FormulaNode* parent, const ConfigNode&) const override {
        return std::make_unique<TestNode>(parent, B, registry_seen);
    }
};

void register_test_functions() {
    static const TestFactory<SwapBuild::default_form> no_swap;
    static const TestFactory<SwapBuild::fails> fails;
    static const bool once = [] {
        register_formula_function("TestNoSwap", &no_swap);
        register_formula_function("TestSwapFails", &fails);
        return true;
    }();
    (void)once;
}

std::shared_ptr<const FormulaNode> load_formula(const std::string& text) {
    register_test_functions();
    const std::unique_ptr<ConfigNode> file = parse_config_document("{ Formula : " + text + " }");
    return load_function(nullptr, file->expect_object("").get("Formula"));
}

CustomFormulaConstant constant_of(std::shared_ptr<const FormulaNode> root, uint64_t precision) {
    CustomFormulaConstant constant("n", "N", "fs", "Formula Swap", parse_config_document("{ E : {} }"),
                                   std::move(root));
    constant.set_precision(precision);
    return constant;
}

class CustomSwapConstant : public test::SwapConstantsTest {
protected:
    Seen seen;

    // The test node's value: the top words of sqrt(2).
    std::shared_ptr<TestNode> value_node(uint64_t words) {
        auto node = std::make_shared<TestNode>(nullptr, SwapBuild::value, seen);
        test::Mpfr root2(64 * words + 64);
        mpfr_sqrt_ui(root2.v, 2, MPFR_RNDZ);
        node->words = test::words_of<uint64_t>(root2.v, words, node->exponent);
        return node;
    }
};

TEST(CustomSwapConstantBuild, TheDefaultSwapFormOfANodeIsModeNotSupported) {
    Seen seen;
    const TestNode node(nullptr, SwapBuild::default_form, seen);
    EXPECT_THROW(node.make_evaluator_s(SwapContext{}, 100), Formulas::ModeNotSupportedException);
}

// Absent exactly when the tree raises ModeNotSupportedException, wherever
// the node stands; the in-memory form stays. Any other failure of the build
// is the caller's to see.
TEST(CustomSwapConstantBuild, IsAbsentExactlyWhenANodeHasNoSwapForm) {
    test::ConsoleCapture quiet;
    const SwapSizingContext settings{nullptr, 0, 2};
    for (const char* text : {"{ TestNoSwap : {} }", "{ Multiply : [ 5 { TestNoSwap : {} } ] }",
                             "{ Scope : { Locals : [ { a : { TestNoSwap : {} } } ] Formula : \"a\" } }"}) {
        SCOPED_TRACE(text);
        const CustomFormulaConstant constant = constant_of(load_formula(text), 50);
        EXPECT_EQ(constant.make_swap_algorithm(settings, 0), nullptr);
        EXPECT_NE(constant.make_ram_algorithm(2, 0), nullptr);
    }
    const CustomFormulaConstant failing = constant_of(load_formula("{ Multiply : [ 5 { TestSwapFails : {} } ] }"), 50);
    try {
        (void)failing.make_swap_algorithm(settings, 0);
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, "The swap build failed.");
    }
}

// The root is built for the sizing context's planning form at the
// constant's precision; its figures become the one item "Formula".
TEST_F(CustomSwapConstant, StatesTheRootsFiguresInOneFormulaItem) {
    const auto node = value_node(4);
    const CustomFormulaConstant constant = constant_of(node, 77);
    const SwapSizingContext settings{&setup_.allocator, 123456, 3};
    const std::unique_ptr<ConstantAlgorithmS> object = constant.make_swap_algorithm(settings, 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(node->asked_n, 77u);
    EXPECT_EQ(node->asked_context.far, &setup_.allocator);
    EXPECT_EQ(node->asked_context.memory_bytes, 123456u);
    EXPECT_EQ(node->asked_context.tasks, 3u);
    EXPECT_EQ(object->precision_words, 77u);
    EXPECT_EQ(object->tasks, 3u);
    EXPECT_EQ(object->short_name(), "fs");
    EXPECT_EQ(object->long_name(), "Formula Swap");
    ASSERT_EQ(object->items.size(), 1u);
    EXPECT_EQ(std::string(object->items[0].name), "Formula");
    EXPECT_EQ(object->items[0].memory_bytes, 4567u);
    EXPECT_EQ(object->items[0].disk_bytes, 89012u);
    EXPECT_EQ(object->result_words, 123u);
    const auto& formula = dynamic_cast<const FormulaAlgorithmS&>(*object);
    EXPECT_EQ(formula.far_held_bytes, 3456u);
    EXPECT_EQ(object->checkpoint_bytes, 3456u);
}

// The run is the root's: its value, an empty top-level table, the same
// checkpoint manager and sink, and the flag passed through both ways.
TEST_F(CustomSwapConstant, RunsTheRootInAnEmptyTableWithTheSessionsCheckpoints) {
    const auto node = value_node(6);
    const CustomFormulaConstant constant = constant_of(node, 4);
    const SwapContext context = this->context();
    const std::unique_ptr<ConstantAlgorithmS> object =
        constant.make_swap_algorithm(SwapSizingContext{&setup_.allocator, context.memory_bytes, 1}, 0);
    ASSERT_NE(object, nullptr);
    NullManager checkpoints;
    for (const bool fresh_in : {true, false}) {
        SCOPED_TRACE(fresh_in);
        bool fresh = fresh_in;
        const SwapFloatO<uint64_t> result = object->run(fresh, context, checkpoints, nullptr);
        EXPECT_EQ(seen.separated_in, fresh_in);
        EXPECT_FALSE(fresh);
        EXPECT_EQ(seen.scope_parent, nullptr);
        EXPECT_EQ(seen.scope_variables, 0u);
        EXPECT_EQ(seen.checkpoints, &checkpoints);
        test::Mpfr root2(64 * 8);
        mpfr_sqrt_ui(root2.v, 2, MPFR_RNDN);
        EXPECT_TRUE(test::far_agrees_to(result, root2.v, 6));
    }
    EXPECT_EQ(seen.runs, 2);
}

// A failing root passes its failure through and leaves nothing allocated.
TEST_F(CustomSwapConstant, AFailingRootPassesItsFailureThrough) {
    const auto node = value_node(3);
    node->run_fails = true;
    const CustomFormulaConstant constant = constant_of(node, 4);
    const SwapContext context = this->context();
    const auto object = constant.make_swap_algorithm(SwapSizingContext{&setup_.allocator, context.memory_bytes, 1}, 0);
    ASSERT_NE(object, nullptr);
    NullManager checkpoints;
    bool fresh = true;
    try {
        (void)object->run(fresh, context, checkpoints, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const StringException& e) {
        EXPECT_EQ(e.message, "failed");
    }
    EXPECT_EQ(seen.runs, 1);
}

// Real trees of integers: the root's value as the constant's result. Skips
// while the integers' swap run is not built.
TEST_F(CustomSwapConstant, AnIntegerFormulaGivesItsValue) {
    const SwapContext context = this->context();
    NullManager checkpoints;
    struct Case {
        const char* text;
        uint64_t word;
        uint8_t sign;
    };
    const Case cases[] = {{"7", 7, 1}, {"-1", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CustomFormulaConstant constant = constant_of(load_formula(c.text), 10);
        const auto object =
            constant.make_swap_algorithm(SwapSizingContext{&setup_.allocator, context.memory_bytes, 1}, 0);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->result_words, 1u);
        EXPECT_EQ(object->items[0].memory_bytes + object->items[0].disk_bytes, 0u);
        bool fresh = true;
        const SwapFloatO<uint64_t> result = object->run(fresh, context, checkpoints, nullptr);
        const std::vector<uint64_t> words = test::view_words(result);
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(words[0], c.word);
        EXPECT_EQ(result.sign, c.sign);
        EXPECT_EQ(result.exp, 0);
        // An integer prints nothing.
        EXPECT_TRUE(fresh);
    }
}

}  // namespace
}  // namespace custom_swap_constant_test
}  // namespace kvp
