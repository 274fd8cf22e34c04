// The actions of a variable load: what the node builds, their figures across
// precisions, and that evaluating them refuses without touching anything
// while scopes cannot hold numbers.
#include "formulas/load_variable_evaluators.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "checkpoint/checkpoint_manager.h"
#include "config/object.h"
#include "constants/series/node_evaluators.h"
#include "farmemory/in_memory_far.h"
#include "formulas/formula_node.h"
#include "multiply/plan_tables.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "platform/memory/aligned_buffer.h"
#include "support/console_capture.h"
#include "swap/swap_float_o.h"

namespace kvp {
namespace {

using test::expect_invalid;

// Builds both evaluators of a variable load from one String node, checks their sizes over a range
// of precisions, then calls each evaluator directly and expects it to refuse. The node supplies
// the name and precision that the evaluators carry, while the refusal tests construct evaluators
// by hand with the name "x". Both refusals must carry this same message, under the evaluator's own
// function name, and must leave the flag, the output number and the console as they were.
constexpr const char* kRefusal = "Loading a variable is not available yet.";

class LoadVariableEvaluators : public ::testing::Test {
protected:
    // Declared ahead of the context, which takes its address: members are built in this order and
    // destroyed in reverse, so the allocator outlives its user.
    test::InMemoryFarAllocator allocator;
    SwapContext context{&allocator, uint64_t(1) << 30, 2};
    const ConfigStringNode value{"pi_2"};
};

TEST_F(LoadVariableEvaluators, TheNodeBuildsTheLoadOfItsOwnVariable) {
    // A bare String is the short form of a variable load.
    const std::unique_ptr<FormulaNode> node = load_function(nullptr, value);
    ASSERT_NE(dynamic_cast<const Formulas::LoadVariable*>(node.get()), nullptr);

    const std::unique_ptr<FormulaEvaluatorB> b = node->make_evaluator_b(50, 3);
    const std::unique_ptr<FormulaEvaluatorS> s = node->make_evaluator_s(context, 50);
    // Compares the exact dynamic types, and as an ASSERT it stops the test on a mismatch, which is
    // what makes the static casts below valid.
    ASSERT_EQ(typeid(*b), typeid(LoadVariableB));
    ASSERT_EQ(typeid(*s), typeid(LoadVariableS));
    EXPECT_EQ(static_cast<const LoadVariableB&>(*b).name, "pi_2");
    EXPECT_EQ(static_cast<const LoadVariableS&>(*s).name, "pi_2");
    EXPECT_EQ(static_cast<const LoadVariableB&>(*b).precision, 50u);
    EXPECT_EQ(static_cast<const LoadVariableS&>(*s).precision, 50u);
}

TEST_F(LoadVariableEvaluators, FiguresFollowThePrecisionAlone) {
    const Formulas::LoadVariable node(nullptr, value);
    // 0 and 1 show the two extra words are added, not a rounding; the
    // largest shows nothing is capped or rounded to whole lines.
    const std::vector<uint64_t> precisions = {0, 1, 6, 7, 100, 1000003, uint64_t(1) << 40};
    for (const uint64_t p : precisions) {
        SCOPED_TRACE(p);
        // The second argument must not change the figures, so a small and a larger value are held
        // to the same numbers.
        for (const uint64_t tds : {uint64_t(1), uint64_t(16)}) {
            const std::unique_ptr<FormulaEvaluatorB> b = node.make_evaluator_b(p, tds);
            EXPECT_EQ(b->result_words, p + 2);
            EXPECT_EQ(b->workspace_bytes, 0u);
        }
        const std::unique_ptr<FormulaEvaluatorS> s = node.make_evaluator_s(context, p);
        EXPECT_EQ(s->result_words, p + 2);
        // Stays constant while the precision runs from 0 to 2^40.
        EXPECT_EQ(s->memory_bytes, 4096u);
        // The peak is the result's own words at 8 bytes each: precision 6 gives 8 words, so 64
        // bytes. At 2^40 the product is 2^43 + 16, still well inside 64 bits.
        EXPECT_EQ(s->far_peak_bytes, (p + 2) * 8);
        EXPECT_EQ(s->far_held_bytes, 0u);
    }
}

TEST_F(LoadVariableEvaluators, EvaluatingInMemoryRefusesAndLeavesEverythingAlone) {
    const LoadVariableB load(4, "x");
    test::ConsoleCapture console;
    const ComputeContext compute;
    std::vector<uint64_t> words = {11, 22, 33};
    // The output starts with recognisable contents, three distinct words, exponent -5 and sign 1,
    // so that clearing or overwriting any of them shows in the checks after the loop.
    BigFloat64 out{words.data(), 3, -5, 1, words.data(), 3};
    VariableTableB scope;
    // The name is present in the scope, so the refusal cannot be put down to a missing variable.
    scope.variables["x"] = &out;
    alignas(64) uint64_t space[8] = {};
    const AlignedBufferC workspace{space, sizeof(space)};

    // Tried with both starting values, since a call that forced the flag to one constant would go
    // unnoticed in the round that began with it.
    for (const bool start : {true, false}) {
        bool fresh = start;
        expect_invalid([&] { load.evaluate(fresh, compute, nullptr, scope, out, workspace); },
                       "LoadVariableB::evaluate()", kRefusal);
        EXPECT_EQ(fresh, start);
    }
    EXPECT_EQ(words, (std::vector<uint64_t>{11, 22, 33}));
    EXPECT_EQ(out.length, 3u);
    EXPECT_EQ(out.exponent, -5);
    EXPECT_EQ(out.sign, 1);
    EXPECT_EQ(console.output(), "");
}

TEST_F(LoadVariableEvaluators, EvaluatingInSwapModeRefusesBeforeAnyOutput) {
    const LoadVariableS load(4, "x");
    // Capture begins before the calls, so the final check covers whatever either round prints.
    test::ConsoleCapture console;
    NullManager checkpoints;
    VariableTableS scope;

    for (const bool start : {true, false}) {
        bool fresh = start;
        expect_invalid([&] { (void)load.evaluate(fresh, context, checkpoints, nullptr, scope); },
                       "LoadVariableS::evaluate()", kRefusal);
        EXPECT_EQ(fresh, start);
    }
    EXPECT_EQ(console.output(), "");
}

}  // namespace
}  // namespace kvp
