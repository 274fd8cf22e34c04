// Formula actions: which action each node builds, how the figures combine
// from the children and the layouts, ownership, and the failures.
#include "constants/e/e_evaluators.h"
#include "formulas/formula_actions.h"
#include "formulas/formula_arithmetic.h"
#include "formulas/formula_functions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "config/object.h"
#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "formulas/formula_action_nodes.h"
#include "multiply/plan_tables.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;

using test::expect_invalid;
using test::PlanTables;
using test::r8;

// Turns a word count into bytes for a buffer whose length is first rounded up to a multiple of 8
// words. With x = 50, r8 gives 56 words and the result is 448 bytes; x = 20 gives 24 words and 192
// bytes.
uint64_t rw(uint64_t x) { return 8 * r8(x); }

// ---- leaves with given figures ----

struct Counters {
    // Leaf actions currently alive, counted up in the constructors and down in the destructors of
    // LeafB and LeafS. A non-zero value after a scope ends means some child action outlived its
    // parent.
    int live = 0;
    // One entry per call of a leaf's builder, in call order, such as "a B 77 3" for node a,
    // in-memory form, 77 words, 3 tasks.
    std::vector<std::string> log;
};

// Figures only: these tests never run a tree.
class LeafB final : public FormulaEvaluatorB {
public:
    // The given numbers go straight into the base class fields, which is where a parent action
    // looks when it combines its children. The counter is held by reference, so the Counters
    // object has to outlive the leaf.
    LeafB(uint64_t w, uint64_t b, Counters& c) : counters_(c) {
        result_words = w;
        workspace_bytes = b;
        ++counters_.live;
    }
    ~LeafB() override { --counters_.live; }
    void run(bool&, const ComputeContext&, ConsoleStatus*, const VariableTableB&, BigFloat64&,
             const AlignedBufferC&) const override {}

private:
    Counters& counters_;
};

// Swap-mode counterpart of LeafB with four figures instead of two: output words, memory, the far
// peak, and the far bytes held. It overrides nothing but the destructor, since only the fields are
// read.
class LeafS final : public FormulaEvaluatorS {
public:
    LeafS(uint64_t w, uint64_t m, uint64_t f, uint64_t r, Counters& c) : counters_(c) {
        result_words = w;
        memory_bytes = m;
        far_peak_bytes = f;
        far_held_bytes = r;
        ++counters_.live;
    }
    ~LeafS() override { --counters_.live; }

private:
    Counters& counters_;
};

// Figures a Leaf hands to whichever action it builds. The word count serves both forms, bytes only
// the in-memory one, and mem, far and res only the swap one. Omitted members are zero, so {}
// describes a child that costs nothing and {10, 10} one with swap figures of zero apart from its
// words.
struct Figures {
    uint64_t words = 0, bytes = 0, mem = 0, far = 0, res = 0;
};

// A child node with chosen figures, so that a test can predict what the parent computes from them.
// It can also be told to fail, which stands for any child whose building throws.
class Leaf final : public FormulaNode {
public:
    Leaf(std::string name, Figures f, Counters& c, bool fail = false)
        : FormulaNode(nullptr), name_(std::move(name)), f_(f), counters_(c), fail_(fail) {}

    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override {
        // The call is logged before the failure check, so a failing leaf leaves a log entry too.
        // An empty log therefore proves that no leaf builder was entered at all.
        counters_.log.push_back(name_ + " B " + std::to_string(n) + " " + std::to_string(tds));
        if (fail_) throw StringException("Leaf", "failed");
        return std::make_unique<LeafB>(f_.words, f_.bytes, counters_);
    }
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override {
        // The swap builder receives no task count of its own; the logged number comes from the
        // context, which is 2 with the fixture's context.
        counters_.log.push_back(name_ + " S " + std::to_string(n) + " " + std::to_string(context.tasks));
        if (fail_) throw StringException("Leaf", "failed");
        return std::make_unique<LeafS>(f_.words, f_.mem, f_.far, f_.res, counters_);
    }

private:
    std::string name_;
    Figures f_;
    Counters& counters_;
    bool fail_;
};

class FormulaActions : public ::testing::Test {
protected:
    static constexpr uint64_t n = 100;
    static constexpr uint64_t tds = 2;

    PlanTables<uint64_t> tables;
    InMemoryFarAllocator allocator;
    // Holds the address of the allocator, so the allocator must stay declared before it: members
    // are built in declaration order and destroyed in reverse.
    SwapContext context{&allocator, uint64_t(1) << 30, tds};
    // Every leaf refers to this object. Actions and nodes made in a test body are locals there, so
    // they are gone before the fixture and its counters are destroyed.
    Counters counters;

    std::unique_ptr<FormulaNode> leaf(const std::string& name, Figures f, bool fail = false) {
        return std::make_unique<Leaf>(name, f, counters, fail);
    }
    FormulaBPtr leaf_b(uint64_t words, uint64_t bytes) { return std::make_unique<LeafB>(words, bytes, counters); }
    FormulaSPtr leaf_s(uint64_t words, uint64_t mem, uint64_t far, uint64_t res) {
        return std::make_unique<LeafS>(words, mem, far, res, counters);
    }
    // FI(2n + 6) of the installed far table.
    uint64_t F() const { return tables.FI_far(2 * n + 6); }
    // Memory figure for the same 2n + 6 = 206 words that F() looks up. Unlike the far figure it
    // also depends on the number of tasks.
    uint64_t M() const { return tables.FI_mem(2 * n + 6, tds); }
};

// ---- node -> action ----

TEST_F(FormulaActions, EachNodeBuildsItsAction) {
    const Figures child{120, 1000, 10, 20, 30};
    struct Case {
        const char* what;
        // A factory rather than a finished node, because nodes own their children through
        // unique_ptr. The lambdas capture child and the fixture by reference, so they may only be
        // called while this test body is running.
        std::function<std::unique_ptr<FormulaNode>()> make;
        std::type_index in_memory;
        std::type_index swap_mode;
    };
    const std::vector<Case> cases = {
        {"Multiply",
         [&] {
             auto m = std::make_unique<Formulas::Multiply>();
             m->factors.push_back(leaf("a", child));
             m->factors.push_back(leaf("b", child));
             return m;
         },
         typeid(FormulaB_Multiply), typeid(FormulaS_Multiply)},
        {"Divide by a node",
         [&] {
             auto d = std::make_unique<Formulas::Divide>();
             d->numerator = leaf("a", child);
             d->denominator = leaf("b", child);
             return d;
         },
         typeid(FormulaB_DivideFloat), typeid(FormulaS_DivideFloat)},
        {"Divide by an integer",
         [&] {
             auto d = std::make_unique<Formulas::Divide>();
             d->numerator = leaf("a", child);
             // Leaving the denominator empty and setting the divisor is what selects the word
             // division; with a denominator node the same class builds the float division above.
             d->divisor = 3;
             return d;
         },
         typeid(FormulaB_DivideWord), typeid(FormulaS_DivideWord)},
        {"Power of a node, e >= 0",
         [&] {
             auto p = std::make_unique<Formulas::Power>();
             p->base = leaf("a", child);
             p->exponent = 5;
             return p;
         },
         typeid(FormulaB_Power_uL), typeid(FormulaS_Power_uL)},
        {"Power of a node, e < 0",
         [&] {
             auto p = std::make_unique<Formulas::Power>();
             p->base = leaf("a", child);
             p->exponent = -5;
             return p;
         },
         typeid(FormulaB_Power_nL), typeid(FormulaS_Power_nL)},
        {"Power of an integer, e >= 0",
         [&] {
             auto p = std::make_unique<Formulas::Power>();
             p->base_integer = 7;
             p->exponent = 5;
             return p;
         },
         typeid(FormulaB_PowerWord_uL), typeid(FormulaS_PowerWord_uL)},
        {"Power of an integer, e < 0",
         [&] {
             auto p = std::make_unique<Formulas::Power>();
             p->base_integer = 7;
             p->exponent = -5;
             return p;
         },
         typeid(FormulaB_PowerWord_nL), typeid(FormulaS_PowerWord_nL)},
        {"Invsqrt of a node",
         [&] {
             auto s = std::make_unique<Formulas::Invsqrt>();
             s->operand = leaf("a", child);
             return s;
         },
         typeid(FormulaB_InvsqrtFloat), typeid(FormulaS_InvsqrtFloat)},
        {"Invsqrt of an integer",
         [&] {
             auto s = std::make_unique<Formulas::Invsqrt>();
             s->operand_integer = 2;
             return s;
         },
         typeid(FormulaB_InvsqrtWord), typeid(FormulaS_InvsqrtWord)},
        {"Sqrt of a node",
         [&] {
             auto s = std::make_unique<Formulas::Sqrt>();
             s->operand = leaf("a", child);
             return s;
         },
         typeid(FormulaB_SqrtFloat), typeid(FormulaS_SqrtFloat)},
        {"Sqrt of an integer",
         [&] {
             auto s = std::make_unique<Formulas::Sqrt>();
             s->operand_integer = 2;
             return s;
         },
         typeid(FormulaB_SqrtWord), typeid(FormulaS_SqrtWord)},
        {"InvNthRoot",
         [&] {
             auto r = std::make_unique<Formulas::InvNthRoot>();
             r->degree = 5;
             r->operand = leaf("a", child);
             return r;
         },
         typeid(FormulaB_InvNthRootFloat), typeid(FormulaS_InvNthRootFloat)},
        {"AGM of two",
         [&] {
             auto g = std::make_unique<Formulas::AGM>();
             g->first = leaf("a", child);
             g->second = leaf("b", child);
             return g;
         },
         typeid(FormulaB_AGM2), typeid(FormulaS_AGM2)},
        {"AGM of one",
         [&] {
             auto g = std::make_unique<Formulas::AGM>();
             // Only the second operand is set. The empty first one is what makes the node choose
             // the one-argument action.
             g->second = leaf("a", child);
             return g;
         },
         typeid(FormulaB_AGM1), typeid(FormulaS_AGM1)},
        {"LogAGM",
         [&] {
             auto g = std::make_unique<Formulas::LogAGM>();
             g->operand = leaf("a", child);
             g->pi_name = "pi";
             g->log2_name = "log2";
             return g;
         },
         typeid(FormulaB_Log_AGM), typeid(FormulaS_Log_AGM)},
        {"GoldenRatio",
         [&] {
             auto g = std::make_unique<Formulas::GoldenRatioNode>();
             g->power = -1;
             return g;
         },
         typeid(FormulaB_GoldenRatio), typeid(FormulaS_GoldenRatio)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto node = c.make();
        {
            // Both forms are built from one node, one after the other, so the first build must
            // leave the node's children in place for the second.
            const std::unique_ptr<FormulaEvaluatorB> b = node->make_evaluator_b(n, tds);
            // typeid on a dereferenced pointer to a polymorphic base gives the dynamic type, so
            // this compares the exact class; a further derived class would not pass as it would
            // with dynamic_cast.
            EXPECT_EQ(std::type_index(typeid(*b)), c.in_memory);
            const std::unique_ptr<FormulaEvaluatorS> s = node->make_evaluator_s(context, n);
            EXPECT_EQ(std::type_index(typeid(*s)), c.swap_mode);
        }
        // The inner block has ended while the node still exists, so the count shows that the child
        // actions belong to the action and not to the node. Cases without a leaf reach zero
        // trivially.
        EXPECT_EQ(counters.live, 0) << "children's actions are destroyed with the action";
    }
}

TEST_F(FormulaActions, ChildrenAreBuiltFirstInNodeOrderWithTheSameArguments) {
    Formulas::Multiply m;
    m.factors.push_back(leaf("a", {}));
    m.factors.push_back(leaf("b", {}));
    m.factors.push_back(leaf("c", {}));
    // 77 and 3 differ from the fixture's 100 and 2, so a builder that took its length or task
    // count from elsewhere would show up in the log. The swap call below uses 55 for the same
    // reason, while its task count stays the context's 2.
    const auto b = m.make_evaluator_b(77, 3);
    const auto s = m.make_evaluator_s(context, 55);
    EXPECT_EQ(counters.log, (std::vector<std::string>{"a B 77 3", "b B 77 3", "c B 77 3", "a S 55 2", "b S 55 2",
                                                      "c S 55 2"}));
    // The static_cast is only valid because Multiply builds exactly this class, which
    // EachNodeBuildsItsAction checks.
    EXPECT_EQ(static_cast<const FormulaB_Multiply&>(*b).children.size(), 3u);

}

TEST_F(FormulaActions, LogAgmKeepsCopiesOfTheTexts) {
    Formulas::LogAGM g;
    g.operand = leaf("x", {});
    g.pi_name = "myPi";
    g.log2_name = "myLog2";
    const auto b = g.make_evaluator_b(n, tds);
    const auto s = g.make_evaluator_s(context, n);
    const auto& lb = static_cast<const FormulaB_Log_AGM&>(*b);
    const auto& ls = static_cast<const FormulaS_Log_AGM&>(*s);
    EXPECT_EQ(lb.pi_name, "myPi");
    EXPECT_EQ(lb.log2_name, "myLog2");
    EXPECT_EQ(ls.pi_name, "myPi");
    EXPECT_EQ(ls.log2_name, "myLog2");
    // Moving the text into the action would leave the node unable to build a second time, as the
    // swap build above requires.
    EXPECT_EQ(g.pi_name, "myPi");  // the node keeps its own
}

TEST_F(FormulaActions, AFailingChildDestroysTheActionsAlreadyBuilt) {
    Formulas::Multiply m;
    m.factors.push_back(leaf("a", {}));
    m.factors.push_back(leaf("b", {}));
    // The failing child comes last, so the actions of a and b exist when c throws. The leaf throws
    // before it makes its own action, so the count covers just those two, and unwinding has to
    // bring it back to zero.
    m.factors.push_back(leaf("c", {}, true));
    EXPECT_THROW(m.make_evaluator_b(n, tds), StringException);
    EXPECT_EQ(counters.live, 0);
    // The same node is used again after a failed build: the exception must not have taken anything
    // out of it.
    EXPECT_THROW(m.make_evaluator_s(context, n), StringException);
    EXPECT_EQ(counters.live, 0);

    Formulas::AGM g;
    g.first = leaf("a", {});
    // With two operands there is one finished action at the moment of the throw, and it must be
    // released as well.
    g.second = leaf("b", {}, true);
    EXPECT_THROW(g.make_evaluator_b(n, tds), StringException);
    EXPECT_THROW(g.make_evaluator_s(context, n), StringException);
    EXPECT_EQ(counters.live, 0);
}

TEST_F(FormulaActions, LengthsBeyondTheTablesRaiseOutOfTheBuilderAndFreeTheChildren) {
    // The other tests plan n = 100 with the fixture's tables without error, so the exceptions
    // below depend on this smaller set being the one in force. At n = 100 the length is 206 words;
    // at n = 20, the call that must succeed, it is 46.
    PlanTables<uint64_t> small({3, 5, 192, 64, 0}, {16, 2, 320, 128}, 150);
    Formulas::Sqrt s;
    s.operand = leaf("a", {});
    EXPECT_THROW(s.make_evaluator_b(n, tds), LimitExceededException);  // 2n + 6 words
    EXPECT_THROW(s.make_evaluator_s(context, n), LimitExceededException);
    // The leaf needs no tables and can be built even when the parent's plan fails. If it was
    // built, it has to be gone again after the exception.
    EXPECT_EQ(counters.live, 0);
    // Small precisions fit.
    EXPECT_NO_THROW(s.make_evaluator_b(20, tds));
}

TEST_F(FormulaActions, ExponentWithoutAMagnitudeIsRefusedBeforeAnythingIsBuilt) {
    for (const bool integer_base : {false, true}) {
        Formulas::Power p;
        // The smallest int64_t is -2^63. Its magnitude 2^63 is one more than the largest int64_t,
        // so negating it in that type would overflow.
        p.exponent = std::numeric_limits<int64_t>::min();
        if (integer_base) {
            p.base_integer = 3;
        } else {
            p.base = leaf("a", {});
        }
        expect_invalid([&] { p.make_evaluator_b(n, tds); }, "Power(x, p)", "Exponent is out of range.");
        expect_invalid([&] { p.make_evaluator_s(context, n); }, "Power(x, p)", "Exponent is out of range.");
        // For the node base this shows that the range check runs ahead of the child's builder.
        // With an integer base there is no leaf, so the log is empty in any case.
        EXPECT_TRUE(counters.log.empty());
        tables.clear_queries();
    }
    // One above is the largest negative exponent there is.
    Formulas::Power p;
    p.base = leaf("a", {10, 10});
    p.exponent = std::numeric_limits<int64_t>::min() + 1;
    const auto b = p.make_evaluator_b(n, tds);
    // The action stores the magnitude as an unsigned number: -(2^63 - 1) becomes 2^63 - 1. The
    // sign survives only in the choice of the _nL class.
    EXPECT_EQ(static_cast<const FormulaB_Power_nL&>(*b).e, uint64_t(std::numeric_limits<int64_t>::max()));
    const auto s = p.make_evaluator_s(context, n);
    EXPECT_EQ(static_cast<const FormulaS_Power_nL&>(*s).e, uint64_t(std::numeric_limits<int64_t>::max()));
}

// ---- golden ratio ----

TEST_F(FormulaActions, GoldenRatioTakesOnlyPowersOneAndMinusOne) {
    // Neighbours of the two accepted values, zero, and the smallest int64_t, which would make
    // trouble for a check that takes the magnitude first.
    for (const int64_t p : {int64_t(2), int64_t(0), int64_t(-2), std::numeric_limits<int64_t>::min()}) {
        Formulas::GoldenRatioNode g;
        g.power = p;
        expect_invalid([&] { g.make_evaluator_b(n, tds); }, "GoldenRatio_Newton_BigFloatR()", "Power must be 1 or -1.");
        expect_invalid([&] { g.make_evaluator_s(context, n); }, "GoldenRatio_Newton_BigFloatR()", "Power must be 1 or -1.");
    }
    // The golden ratio's figures are checked against the plan of an inverse square root, so a
    // change in that plan moves both sides together and only the additions made by the action are
    // pinned here.
    InvsqrtLayout<uint64_t> newton;
    plan_newton_memory<uint64_t>(newton, n, tds);
    SwapInvsqrtLayout<uint64_t> swap;
    plan_swap_memory<uint64_t>(swap, context, n);
    for (const int64_t p : {int64_t(1), int64_t(-1)}) {
        const FormulaB_GoldenRatio b(p, n, tds);
        EXPECT_EQ(b.layout->negative, p < 0);
        // Two words are added to the plan's result before rounding up to a multiple of 8. The swap
        // form below has a fixed n + 6 = 106 words instead, without rounding.
        EXPECT_EQ(b.result_words, r8(newton.result_words + 2));
        EXPECT_EQ(b.workspace_bytes, newton.scratch_bytes + 8 * newton.temp_words);
        const FormulaS_GoldenRatio s(context, p, n);
        EXPECT_EQ(s.layout->negative, p < 0);
        EXPECT_EQ(s.result_words, n + 6);
        EXPECT_EQ(s.memory_bytes, swap.ram);
        EXPECT_EQ(s.far_peak_bytes, swap.far);
        // There is no child whose finished output would have to stay in far memory.
        EXPECT_EQ(s.far_held_bytes, 0u);
    }
}

// ---- figures ----

TEST_F(FormulaActions, MultiplyInMemory) {
    const uint64_t P = tables.PB(2 * n + 6, tds);
    // Two children: the second factor's buffer plus its own or the product's
    // scratch.
    {
        std::vector<FormulaBPtr> c;
        c.push_back(leaf_b(300, 1000));
        c.push_back(leaf_b(50, 10));
        const FormulaB_Multiply m(std::move(c), n, tds);
        // The first child delivers 300 words, more than the n + 2 = 102 of a product, and the
        // result buffer must be large enough for both.
        EXPECT_EQ(m.result_words, 300u);
        EXPECT_EQ(m.workspace_bytes, std::max<uint64_t>(1000, rw(50) + P));
        // Spells out rw(50) as 56 words of 8 bytes, and fixes that the product stage is the larger
        // term here, not the first child's 1000 bytes.
        EXPECT_EQ(m.workspace_bytes, 448 + P);
    }
    {
        std::vector<FormulaBPtr> c;
        c.push_back(leaf_b(30, 100000));
        c.push_back(leaf_b(50, 10));
        c.push_back(leaf_b(20, 200000));
        const FormulaB_Multiply m(std::move(c), n, tds);
        EXPECT_EQ(m.result_words, n + 2);
        // Each stage is taken on its own and the largest wins. The third child needs its 24-word
        // buffer, 192 bytes, plus its 200000 bytes of workspace; the first child's 100000 is
        // finished by then and is not added.
        EXPECT_EQ(m.workspace_bytes, 192u + 200000u);
    }
    EXPECT_EQ(counters.live, 0);
}

TEST_F(FormulaActions, MultiplyInSwapMode) {
    std::vector<FormulaSPtr> c;
    c.push_back(leaf_s(300, 10, 100, 50));
    c.push_back(leaf_s(50, 5000, 7, 9));
    c.push_back(leaf_s(20, 1, 1000000, 100000));
    const FormulaS_Multiply m(context, std::move(c), n);
    // Unlike in memory, the 300 words of the first child do not widen the result.
    EXPECT_EQ(m.result_words, n + 2);
    // Memory is a maximum over the children and the product, not a sum, because they take turns:
    // 10, 5000 and 1 from the children against M().
    EXPECT_EQ(m.memory_bytes, std::max<uint64_t>(M(), 5000));
    // The second factor meets the 300-word first one; the third meets the
    // running n + 2 words.
    const uint64_t far1 = std::max<uint64_t>(8 * 300 + 7, 8 * (300 + 50) + F());
    const uint64_t far2 = std::max<uint64_t>(8 * (n + 2) + 1000000, 8 * (n + 2 + 20) + F());
    EXPECT_EQ(m.far_peak_bytes, std::max({uint64_t(100), far1, far2}));
    // The third child runs while the running product of 102 words, 816 bytes, lies in far memory,
    // so its own peak of 1000000 comes on top and outweighs the product stages.
    EXPECT_EQ(m.far_peak_bytes, 816u + 1000000u);
    // Bytes held counts finished numbers without the product's working space F(): either both
    // factors, 8 * 350 = 2800, or the first factor plus what the second child itself holds, 2409.
    const uint64_t res1 = std::max<uint64_t>(8 * 350, 8 * 300 + 9);
    const uint64_t res2 = std::max<uint64_t>(8 * 122, 8 * 102 + 100000);
    // The last step decides: 816 + 100000 = 100816 against 976 for the two factors, 2800 from the
    // step before and 50 from the first child.
    EXPECT_EQ(m.far_held_bytes, std::max({uint64_t(50), res1, res2}));
}

// With exponent 1 there is nothing to multiply, so no figure is raised to a minimum: the swap
// result stays at 11 words although n + 2 is 102.
TEST_F(FormulaActions, PowerOfOnePassesTheChildThrough) {
    const FormulaB_Power_uL b(leaf_b(1234, 5678), 1, n, tds);
    EXPECT_EQ(b.result_words, 1234u);
    EXPECT_EQ(b.workspace_bytes, 5678u);
    const FormulaS_Power_uL s(context, leaf_s(11, 22, 33, 44), 1, n);
    EXPECT_EQ(s.result_words, 11u);
    EXPECT_EQ(s.memory_bytes, 22u);
    EXPECT_EQ(s.far_peak_bytes, 33u);
    EXPECT_EQ(s.far_held_bytes, 44u);
}

TEST_F(FormulaActions, PowerFiguresByExponent) {
    // The layouts come from the same planning functions the library offers, so this test checks
    // how a plan and a child are combined, not the numbers inside the plan.
    SquarePowerLayout<uint64_t> sq;
    plan_square_power_memory<uint64_t>(sq, n, tds);
    const uint64_t Zs = sq.scratch_bytes;
    SwapSquareLayout<uint64_t> sq2;
    plan_swap_square2_memory<uint64_t>(sq2, context, n);

    // Expected figures per exponent. Exponent 0 ignores the child and yields one word, 8 bytes in
    // far memory. Exponent 2 needs no separate buffer for the child. From 3 on the base must be
    // kept for later multiplications, which adds rw(40) = 320 bytes in memory and 8 * 40 in far
    // memory.
    struct Case {
        uint64_t e, words, bytes;
        uint64_t s_words, s_mem, s_far, s_res;
    };
    // Child in memory: 40 words, 10 bytes; in swap mode: 40 words, mem 10,
    // far 20, res 30.
    const std::vector<Case> cases = {
        {0, 1, 0, 1, 0, 8, 0},
        {2, n + 2, Zs, n + 2, std::max<uint64_t>(M(), 10), std::max<uint64_t>(F() + 8 * (n + 2), 20), 30},
        {3, n + 4, rw(40) + Zs, n + 3, std::max<uint64_t>(sq2.ram, 10), std::max<uint64_t>(sq2.far + 8 * 40, 20),
         8 * (n + 3)},
        {1000, n + 4, rw(40) + Zs, n + 3, std::max<uint64_t>(sq2.ram, 10), std::max<uint64_t>(sq2.far + 8 * 40, 20),
         8 * (n + 3)},
    };
    // The entries for 3 and 1000 expect equal figures: a larger exponent means more steps, not
    // more space.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e);
        const FormulaB_Power_uL b(leaf_b(40, 10), c.e, n, tds);
        EXPECT_EQ(b.result_words, c.words);
        EXPECT_EQ(b.workspace_bytes, c.bytes);
        const FormulaS_Power_uL s(context, leaf_s(40, 10, 20, 30), c.e, n);
        EXPECT_EQ(s.result_words, c.s_words);
        EXPECT_EQ(s.memory_bytes, c.s_mem);
        EXPECT_EQ(s.far_peak_bytes, c.s_far);
        EXPECT_EQ(s.far_held_bytes, c.s_res);
    }
    // A square keeps the larger of the child's output and n + 2 words.
    EXPECT_EQ(FormulaB_Power_uL(leaf_b(500, 10), 2, n, tds).result_words, 500u);
}

TEST_F(FormulaActions, NegativePowerFigures) {
    SquarePowerLayout<uint64_t> sq;
    plan_square_power_memory<uint64_t>(sq, n, tds);
    ReciprocalLayout<uint64_t> r;
    plan_newton_memory_b<uint64_t>(r, n, tds);
    SwapSquareLayout<uint64_t> sq2;
    plan_swap_square2_memory<uint64_t>(sq2, context, n);
    SwapReciprocalLayout<uint64_t> sr;
    plan_swap_reciprocal_memory<uint64_t>(sr, context, n);
    // Length of the buffer for the positive power that is inverted afterwards. For n = 100 this is
    // 104 words, already a multiple of 8.
    const uint64_t U = r8(n + 4);

    const FormulaB_Power_nL b1(leaf_b(40, 10), 1, n, tds);
    EXPECT_EQ(b1.result_words, r.result_words);
    // With exponent 1 no power is formed and the child is inverted directly. Its 40 words occupy
    // 320 bytes of workspace, under either the inversion or the child's own 10 bytes.
    EXPECT_EQ(b1.workspace_bytes, rw(40) + std::max<uint64_t>(r.scratch_bytes + 8 * r.temp_words, 10));
    const FormulaB_Power_nL b3(leaf_b(40, 10), 3, n, tds);
    // From exponent 2 on the child's output counts against the result buffer instead of the
    // workspace, hence the maximum with 40; the workspace carries the U-word power instead.
    EXPECT_EQ(b3.result_words, std::max<uint64_t>(40, r.result_words));
    EXPECT_EQ(b3.workspace_bytes, std::max({sq.scratch_bytes + 8 * U, uint64_t(10), r.scratch_bytes + 8 * (U + r.temp_words)}));
    const FormulaB_Power_nL b0(leaf_b(40, 10), 0, n, tds);
    EXPECT_EQ(b0.result_words, 1u);
    // Exponent 0 gives a single word and does not even count the child's 10 bytes.
    EXPECT_EQ(b0.workspace_bytes, 0u);

    const FormulaS_Power_nL s1(context, leaf_s(40, 10, 20, 30), 1, n);
    EXPECT_EQ(s1.result_words, n + 2);
    EXPECT_EQ(s1.memory_bytes, std::max<uint64_t>(sr.ram, 10));
    EXPECT_EQ(s1.far_peak_bytes, std::max<uint64_t>(sr.far + 8 * 40, 20));
    EXPECT_EQ(s1.far_held_bytes, 30u);
    const FormulaS_Power_nL s2(context, leaf_s(40, 10, 20, 30), 2, n);
    EXPECT_EQ(s2.memory_bytes, std::max({sr.ram, sq2.ram, uint64_t(10)}));
    // The two stages hold different numbers: squaring runs above the child's 320 bytes, the
    // inversion above the finished power of n + 3 words, 824 bytes. The child's words are not
    // added to the inversion.
    EXPECT_EQ(s2.far_peak_bytes, std::max({sr.far + 8 * (n + 3), uint64_t(20), sq2.far + 8 * 40}));
    EXPECT_EQ(s2.far_held_bytes, std::max<uint64_t>(8 * (n + 3), 30));
    const FormulaS_Power_nL s0(context, leaf_s(40, 10, 20, 30), 0, n);
    EXPECT_EQ(s0.result_words, 1u);
    EXPECT_EQ(s0.far_peak_bytes, 8u);
    // Both fields are unsigned, so a zero sum stands for two zeros; the child's 10 and 30 would
    // show here if they were counted.
    EXPECT_EQ(s0.memory_bytes + s0.far_held_bytes, 0u);
}

TEST_F(FormulaActions, WordArgumentSwapActionsHoldNoFinishedNumbers) {
    // An integer base uses the plan_swap_square_memory plan, whereas the tests with a float base
    // use plan_swap_square2_memory.
    SwapSquareLayout<uint64_t> sq;
    plan_swap_square_memory<uint64_t>(sq, context, n);
    SwapReciprocalLayout<uint64_t> sr;
    plan_swap_reciprocal_memory<uint64_t>(sr, context, n);
    SwapInvsqrtLayout<uint64_t> si;
    plan_swap_memory<uint64_t>(si, context, n);

    struct Case {
        const char* what;
        std::function<FormulaSPtr()> make;
        uint64_t words, mem, far;
    };
    const std::vector<Case> cases = {
        {"PowerWord_uL", [&] { return std::make_unique<FormulaS_PowerWord_uL>(context, 3, 7, n); }, n + 3, sq.ram,
         sq.far},
        {"PowerWord_nL", [&] { return std::make_unique<FormulaS_PowerWord_nL>(context, 3, 7, n); }, n + 2,
         std::max(sr.ram, sq.ram), std::max(sr.far + 8 * (n + 3), sq.far)},
        {"InvsqrtWord", [&] { return std::make_unique<FormulaS_InvsqrtWord>(context, 2, n); }, n + 4, si.ram, si.far},
        {"SqrtWord", [&] { return std::make_unique<FormulaS_SqrtWord>(context, 2, n); }, n + 5, si.ram, si.far},
        {"GoldenRatio", [&] { return std::make_unique<FormulaS_GoldenRatio>(context, 1, n); }, n + 6, si.ram,
         si.far},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FormulaSPtr s = c.make();
        EXPECT_EQ(s->result_words, c.words);
        EXPECT_EQ(s->memory_bytes, c.mem);
        EXPECT_EQ(s->far_peak_bytes, c.far);
        // None of these actions has a child, so nothing finished waits in far memory; the power
        // inside PowerWord_nL shows up in the peak only.
        EXPECT_EQ(s->far_held_bytes, 0u);
    }
}

TEST_F(FormulaActions, WordArgumentInMemoryActions) {
    WordPowerLayout<uint64_t> wp;
    plan_word_power_memory<uint64_t>(wp, n, tds);
    ReciprocalLayout<uint64_t> r;
    plan_newton_memory_b<uint64_t>(r, n, tds);
    InvsqrtLayout<uint64_t> is;
    plan_newton_memory<uint64_t>(is, n, tds);

    const FormulaB_PowerWord_uL pu(3, 7, n, tds);
    EXPECT_EQ(pu.result_words, n + 4);
    EXPECT_EQ(pu.workspace_bytes, wp.scratch_bytes);
    const FormulaB_PowerWord_nL pn(3, 7, n, tds);
    EXPECT_EQ(pn.result_words, r.result_words);
    // The power's temporary lies below the powering as well as the inversion.
    EXPECT_EQ(pn.workspace_bytes, 8 * r8(n + 4) + std::max(r.scratch_bytes + 8 * r.temp_words, wp.scratch_bytes));
    const FormulaB_InvsqrtWord iw(2, n, tds);
    EXPECT_EQ(iw.result_words, is.result_words);
    EXPECT_EQ(iw.workspace_bytes, is.scratch_bytes + 8 * is.temp_words);
    const FormulaB_SqrtWord sw(2, n, tds);
    EXPECT_EQ(sw.result_words, is.result_words + 1);
    // The square root has one word more than the inverse root in its result, but the same
    // workspace.
    EXPECT_EQ(sw.workspace_bytes, iw.workspace_bytes);
}

TEST_F(FormulaActions, DivisionByAnIntegerPlansNoReciprocal) {
    // Earlier lookups are dropped, so the count at the end covers only the three actions built
    // below.
    tables.clear_queries();
    const FormulaB_DivideWord b(leaf_b(300, 1000), 3, n);
    EXPECT_EQ(b.result_words, 300u);
    // The child's 300 words round up to 304, or 2432 bytes, which together with its own 1000 bytes
    // makes 3432.
    EXPECT_EQ(b.workspace_bytes, 1000 + rw(300));
    EXPECT_EQ(FormulaB_DivideWord(leaf_b(10, 0), 3, n).result_words, n + 2);
    const FormulaS_DivideWord s(leaf_s(300, 10, 20, 30), 3, n);
    EXPECT_EQ(s.result_words, n + 2);
    EXPECT_EQ(s.memory_bytes, 10u);
    // Quotient and operand lie in far memory together: 8 * (102 + 300) = 3216 bytes, well above
    // the child's own 20.
    EXPECT_EQ(s.far_peak_bytes, 8 * (n + 2 + 300));
    EXPECT_EQ(s.far_held_bytes, 30u);
    EXPECT_EQ(tables.query_count(), 0u) << "no layout was planned";
}

TEST_F(FormulaActions, DivisionByAFloat) {
    DivisionLayout<uint64_t> d;
    plan_newton_memory_full<uint64_t>(d, n, tds);
    const FormulaB_DivideFloat b(leaf_b(300, 1000), leaf_b(60, 2000000), n, tds);
    EXPECT_EQ(b.result_words, std::max<uint64_t>(300, d.result_words));
    // The numerator runs before the denominator's buffer is needed, so its 1000 bytes stand alone.
    // The denominator's workspace and the division both lie above that buffer: 60 words round to
    // 64, which is 512 bytes.
    EXPECT_EQ(b.workspace_bytes, std::max({d.scratch_bytes + 8 * d.temp_words + rw(60), 2000000 + rw(60), uint64_t(1000)}));
    EXPECT_EQ(b.workspace_bytes, 2000000 + rw(60));

    SwapDivisionLayout<uint64_t> sd;
    plan_swap_newton_memory<uint64_t>(sd, context, n);
    const FormulaS_DivideFloat s(context, leaf_s(300, 1, 2, 3), leaf_s(60, 4, 5, 6), n);
    EXPECT_EQ(s.result_words, sd.result_words);
    EXPECT_EQ(s.memory_bytes, std::max<uint64_t>(sd.ram, 4));
    // While the denominator is computed, the numerator's 2400 bytes are already in far memory;
    // during the division both operands are, 8 * 360 = 2880.
    EXPECT_EQ(s.far_peak_bytes, std::max<uint64_t>(5 + 8 * 300, sd.far + 8 * 360));
    EXPECT_EQ(s.far_held_bytes, std::max<uint64_t>(6 + 8 * 300, 8 * 360));
}

TEST_F(FormulaActions, RootsOfFloats) {
    InvsqrtLayout<uint64_t> ext;
    plan_newton_memory_ext<uint64_t>(ext, n, tds);
    NthRootLayout<uint64_t> nth;
    plan_nth_root_memory<uint64_t>(nth, n, tds);
    const uint64_t P = tables.PB(2 * n + 6, tds);
    const uint64_t Z = ext.scratch_bytes + 8 * ext.temp_words;

    const FormulaB_InvsqrtFloat is(leaf_b(40, 10), n, tds);
    EXPECT_EQ(is.result_words, ext.result_words);
    EXPECT_EQ(is.workspace_bytes, std::max<uint64_t>(Z, 10) + rw(40));
    const FormulaB_SqrtFloat sq(leaf_b(40, 10), n, tds);
    // The square root ends with a product by the operand, so its result must also have room for n
    // + 2 words, and its workspace must also cover that product's scratch P.
    EXPECT_EQ(sq.result_words, std::max(n + 2, ext.result_words));
    EXPECT_EQ(sq.workspace_bytes, std::max({Z, uint64_t(10), P}) + rw(40));
    const FormulaB_InvNthRootFloat r(7, leaf_b(40, 10), n, tds);
    EXPECT_EQ(r.k, 7u);
    EXPECT_EQ(r.result_words, nth.result_words);
    EXPECT_EQ(r.workspace_bytes, std::max<uint64_t>(nth.scratch_bytes + 8 * nth.temp_words, 10) + rw(40));

    SwapInvsqrtLayout<uint64_t> sf;
    plan_swap_invsqrt_float_memory<uint64_t>(sf, context, n);
    SwapNthRootLayout<uint64_t> sn;
    plan_swap_nth_root_memory<uint64_t>(sn, context, n);
    const FormulaS_InvsqrtFloat sis(context, leaf_s(40, 10, 20, 30), n);
    EXPECT_EQ(sis.result_words, n + 4);
    EXPECT_EQ(sis.memory_bytes, std::max<uint64_t>(sf.ram, 10));
    EXPECT_EQ(sis.far_peak_bytes, std::max<uint64_t>(sf.far + 320, 20));
    EXPECT_EQ(sis.far_held_bytes, std::max<uint64_t>(320, 30));
    const FormulaS_SqrtFloat ssq(context, leaf_s(40, 10, 20, 30), n);
    EXPECT_EQ(ssq.result_words, n + 4);
    EXPECT_EQ(ssq.memory_bytes, std::max({sf.ram, uint64_t(10), M()}));
    EXPECT_EQ(ssq.far_peak_bytes, std::max({sf.far + 320, F() + 320, uint64_t(20)}));
    // Held here are the operand and an n + 2 word number, 8 * 142 = 1136 bytes. The inverse root
    // above holds just the 320 bytes of its operand, and the n-th root below only what its child
    // holds.
    EXPECT_EQ(ssq.far_held_bytes, 8 * (n + 2 + 40));
    const FormulaS_InvNthRootFloat sr(context, 7, leaf_s(40, 10, 20, 30), n);
    EXPECT_EQ(sr.result_words, n + 2);
    EXPECT_EQ(sr.memory_bytes, std::max<uint64_t>(sn.ram, 10));
    EXPECT_EQ(sr.far_peak_bytes, std::max<uint64_t>(sn.far + 320, 20));
    EXPECT_EQ(sr.far_held_bytes, 30u);
}

TEST_F(FormulaActions, AgmAndLogAgm) {
    AgmLayout<uint64_t> agm;
    plan_agm_memory<uint64_t>(agm, n, tds);
    const uint64_t X = agm.result_words;
    // The second operand is made 50 words longer than the AGM's own length X, while the first is
    // left short, so the two buffer lengths ua and ub come out differently.
    const FormulaB_AGM2 a2(leaf_b(40, 10), leaf_b(X + 50, 999999), n, tds);
    EXPECT_EQ(a2.ua, r8(X));
    EXPECT_EQ(a2.ub, r8(X + 50));
    EXPECT_EQ(a2.result_words, X);
    EXPECT_EQ(a2.workspace_bytes, std::max({999999 + 8 * r8(X + 50), agm.scratch_bytes + 8 * r8(X + 50), uint64_t(10)}));

    Agm1Layout<uint64_t> agm1;
    plan_agm1_memory<uint64_t>(agm1, n, tds);
    const FormulaB_AGM1 a1(leaf_b(X + 9, 10), n, tds);
    // The longer of X and the child's output is kept as it is, without rounding up to a multiple
    // of 8.
    EXPECT_EQ(a1.result_words, X + 9);
    EXPECT_EQ(a1.workspace_bytes, std::max<uint64_t>(agm1.bytes, 10));

    LogAgmLayout lg;
    plan_log_agm_memory(lg, n, tds);
    const FormulaB_Log_AGM l(leaf_b(40, 10), "p", "q", n, tds);
    EXPECT_EQ(l.result_words, std::max<uint64_t>(40, lg.result_words));
    EXPECT_EQ(l.workspace_bytes, std::max<uint64_t>(10, lg.scratch_bytes));

    SwapAgmLayout<uint64_t> sa;
    // The swap plan depends on the lengths of both operands, so it has to be given the same 40 and
    // 70 words the leaves report.
    plan_swap_agm_memory<uint64_t>(sa, context, 40, 70, n);
    const FormulaS_AGM2 s2(context, leaf_s(40, 1, 2, 3), leaf_s(70, 4, 5, 6), n);
    EXPECT_EQ(s2.result_words, sa.words);
    EXPECT_EQ(s2.memory_bytes, std::max<uint64_t>(sa.ram, 4));
    // The second child runs above the first one's 320 bytes, and the AGM above both operands, 8 *
    // 110 = 880 bytes.
    EXPECT_EQ(s2.far_peak_bytes, std::max<uint64_t>(5 + 320, sa.far + 8 * 110));
    EXPECT_EQ(s2.far_held_bytes, std::max<uint64_t>(6 + 320, sa.number_far + 8 * 110));

    SwapAgm1Layout<uint64_t> s1l;
    plan_swap_agm1_memory<uint64_t>(s1l, context, 40, n);
    const FormulaS_AGM1 s1(context, leaf_s(40, 1, 2, 3), n);
    EXPECT_EQ(s1.result_words, s1l.agm.words);
    EXPECT_EQ(s1.memory_bytes, std::max<uint64_t>(1, s1l.agm.ram));
    // With one operand nothing is added for its 40 words: the plan was given that length, and its
    // figures are compared with the child's directly.
    EXPECT_EQ(s1.far_peak_bytes, std::max<uint64_t>(2, s1l.agm.far));
    EXPECT_EQ(s1.far_held_bytes, std::max<uint64_t>(3, s1l.agm.number_far));

    SwapLogAgmLayout sl;
    plan_swap_log_agm_memory(sl, context, 40, n);
    const FormulaS_Log_AGM ls(context, leaf_s(40, 1, 2, 3), "p", "q", n);
    EXPECT_EQ(ls.result_words, std::max<uint64_t>(40, sl.m));
    EXPECT_EQ(ls.memory_bytes, std::max<uint64_t>(1, sl.ram));
    EXPECT_EQ(ls.far_peak_bytes, std::max<uint64_t>(2, sl.far));
    EXPECT_EQ(ls.far_held_bytes, std::max<uint64_t>(3, sl.number_far));
}

// e runs by its series in memory (its values are checked with the constants'
// evaluators); its swap form is not built.
TEST_F(FormulaActions, TheENodeRunsItsSeriesInMemoryOnly) {
    const Object value;
    const Formulas::ENode e(nullptr, value);
    const std::unique_ptr<FormulaEvaluatorB> b = e.make_evaluator_b(n, tds);
    EXPECT_NE(dynamic_cast<const ENodeEvaluatorB*>(b.get()), nullptr);
    // Only a lower bound is fixed, because the series may round its length up.
    EXPECT_GE(b->result_words, n);
    EXPECT_THROW(e.make_evaluator_s(context, n), Formulas::ModeNotSupportedException);
}

}  // namespace
}  // namespace kvp
