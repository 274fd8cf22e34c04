// Memory plans of binary-splitting blocks, PSR nodes and far parts, on
// one-row tables with linear figures.
#include "series/series_plans.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "farmemory/in_memory_far.h"
#include "multiply/plan_tables.h"
#include "series/series.h"
#include "series/tail_series.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;

using test::PlanTables;
using test::TaskScaledAlgorithm;
using test::r64;
using test::r8;

using TestSeries = test::TailSeries;

// PB(L, t) = 11 L + 192 + 64 (t - 1) on the default plan tables.
class SeriesPlans : public ::testing::Test {
protected:
    PlanTables<uint64_t> tables;
    TestSeries series;
    InMemoryFarAllocator allocator;
    SwapContext context{&allocator, uint64_t(1) << 40, 2};
};

TEST_F(SeriesPlans, SequentialPlanHoldsOnePathOf64Halvings) {
    // n = 100, growth 2: 52, 28, 16, 10, 7, 5, then 4 for the other 58 levels.
    const BsrSequentialPlan<SeriesForm::BinaryBBP> bbp(series, 100);
    EXPECT_EQ(bbp.words, 352u);           // r8(118 + 232)
    EXPECT_EQ(bbp.bytes, 1408u);          // r64(PB(106, 1) = 1358)
    EXPECT_EQ(bbp.half_words, 0u);
    const BsrSequentialPlan<SeriesForm::Hyperdescent> hyper(series, 100);
    EXPECT_EQ(hyper.words, 352u);
    EXPECT_EQ(hyper.bytes, r64(tables.PB(101, 1)));
    // Fixed growth 22: 72, 58, 51, 47, 45, then 44 for 59 levels.
    const BsrSequentialPlan<SeriesForm::BrentMcMillanAB> bm(series, 100);
    EXPECT_EQ(bm.words, 2872u);  // r8(273 + 2596)
    EXPECT_EQ(bm.half_words, 1440u);
    EXPECT_EQ(bm.bytes, 1408u);
}

TEST_F(SeriesPlans, ParallelPlanRunsProductsSideBySide) {
    // Level 0: r64(PB(106, 4) = 1550) = 1600; n -> 52, B = 104.
    // Level 1: r64(PB(58, 2) = 894) * 2 = 1792; n -> 28, B = 112.
    // Sequential at 28: 16, 10, 7, 5 + 60 x 4 = 278 -> 280 words;
    // r64(PB(34, 1) = 566) = 576 bytes; times 4.
    const BsrParallelPlan<SeriesForm::BinaryBBP> p(series, 100, 4, 3);
    EXPECT_EQ(p.tasks, 4u);
    EXPECT_EQ(p.used_tasks, 3u);
    EXPECT_EQ(p.bytes, 2304u);
    EXPECT_EQ(p.words, 1120u);
    ASSERT_TRUE(p.sequential);
    EXPECT_EQ(p.sequential->n, 28u);

    const BsrParallelPlan<SeriesForm::BrentMcMillanAB> bm(series, 100, 4, 8);
    EXPECT_EQ(bm.used_tasks, 4u);
    EXPECT_EQ(bm.half_words, r8(bm.words / 2));
}

TEST_F(SeriesPlans, BlockWithOneTaskHasNoParallelLevels) {
    const BsrBlockPlan<SeriesForm::CommonP2B3> b(series, 0, 100, 77, 1, 5, 0);
    EXPECT_EQ(b.s, 0u);
    EXPECT_EQ(b.size_at_a, 77u);
    ASSERT_TRUE(b.parallel);
    EXPECT_EQ(b.parallel->tasks, 1u);
    // That the figures hold the recursion is shown by running blocks in them
    // (bsr_block_test).
}

TEST_F(SeriesPlans, BlockWithAPreLevel) {
    // m = 2, s = 1: 4 tasks below one pre-level. P0 = PB(106, 2) = 1422,
    // n -> 52 with B = 52. Parallel at 52: 1024, then 640 * 2; sequential at
    // 16: 272 words, 448 bytes; bytes 1792, words 1088.
    const BsrBlockPlan<SeriesForm::BinaryBBP> b(series, 0, 100, 0, 2, 1, 1);
    EXPECT_EQ(b.n, 100u);
    EXPECT_EQ(b.s, 1u);
    EXPECT_EQ(b.parallel->tasks, 4u);
    EXPECT_EQ(b.parallel->n, 52u);
    EXPECT_EQ(b.parallel->bytes, 1792u);
    EXPECT_EQ(b.parallel->words, 1088u);
    EXPECT_EQ(b.bytes, 1792u);
    EXPECT_EQ(b.words, 2176u);

}

TEST_F(SeriesPlans, NodeFiguresByForm) {
    // sa = 251, sb = 226; the block of the test above; L = min(504, 328).
    const PsrNodePlan<SeriesForm::BinaryBBP> a(series, false, 0, 100, 2, 1, 1);
    EXPECT_EQ(a.sa, 251u);
    EXPECT_EQ(a.sb, 226u);
    EXPECT_EQ(a.sa2, 253u);
    EXPECT_EQ(a.figures, (PsrFigures{3968, 256, 4352, 2176}));  // r64(PB(334, 2) = 3930)
    const PsrNodePlan<SeriesForm::BinaryBBP> last(series, true, 0, 100, 2, 1, 1);
    EXPECT_EQ(last.figures.w1, 2176u);

    const PsrNodePlan<SeriesForm::CommonP2B3> c(series, false, 0, 100, 2, 1, 1);
    EXPECT_EQ(c.figures, (PsrFigures{3968, 256, 4352, 0}));
    // The second figure can come from the block's size and the tail.
    series.tail_div = 1;
    const PsrNodePlan<SeriesForm::CommonP2B3> wide(series, false, 0, 100, 2, 1, 1);
    EXPECT_EQ(wide.sb, 901u);
    EXPECT_EQ(wide.figures.w2, r8(std::max<uint64_t>(2 * wide.block.words, 100 + 901)));

    EXPECT_EQ(psr_cost<SeriesForm::BinaryBBP>(PsrFigures{1, 2, 3, 4}), 1u + 32 + 56);
    EXPECT_EQ(psr_cost<SeriesForm::CommonP2B3>(PsrFigures{1, 2, 3, 4}), 1u + 80);
}

class NodeChoice : public SeriesPlans {
protected:
    TaskScaledAlgorithm scaled;
    AlgorithmTable table{"task scaled", 64};

    NodeChoice() {
        table.add(uint64_t(1) << 40, &scaled);
        set_product_table<uint64_t>(&table);
        series.terms = 20000;
        series.tail_base = 1;
        series.tail_div = 1u << 30;  // small numbers: the block dominates
    }
    template <SeriesForm F>
    uint64_t cost(const PsrFigures& plan, const PsrNodePlan<F>& node) {
        return psr_cost<F>(max_figures(plan, node.figures));
    }
};

TEST_F(NodeChoice, ChooseNodeByCost) {
    using Node = PsrNodePlan<SeriesForm::BinaryBBP>;
    PsrMemoryPlan<SeriesForm::BinaryBBP> plan(series, 0, 20000, 2);
    const Node node1(series, false, 0, 10000, 2, 1, 0);
    const Node node2(series, false, 0, 10000, 2, 1, 1);
    const uint64_t c1 = cost(plan.figures, node1);
    const uint64_t c2 = cost(plan.figures, node2);
    ASSERT_LT(c2 + c2 / 8, c1) << "the pre-level saves more than a ninth here";

    // Nothing fits an empty plan's budget: node 2 for its savings.
    EXPECT_EQ(PsrPlan::choose_node(plan, 0, 10000, false)->block.l, 1u);

    // A plan already as large as node 1 takes node 1 at no cost.
    plan.figures = node1.figures;
    EXPECT_EQ(PsrPlan::choose_node(plan, 0, 10000, false)->block.l, 0u);

    // Node 2 within the budget is taken even when it saves little.
    plan.figures = max_figures(node2.figures, PsrFigures{node1.figures.bytes - 64, 0, 0, 0});
    ASSERT_GT(cost(plan.figures, node1), psr_cost<SeriesForm::BinaryBBP>(plan.figures));
    EXPECT_EQ(PsrPlan::choose_node(plan, 0, 10000, false)->block.l, 1u);

    // A large plan dilutes the savings below a ninth: node 1.
    plan.figures = PsrFigures{0, 0, 0, 0};
    plan.figures.w1 = 4 * c1;
    ASSERT_GT(cost(plan.figures, node1), psr_cost<SeriesForm::BinaryBBP>(plan.figures));
    EXPECT_EQ(PsrPlan::choose_node(plan, 0, 10000, false)->block.l, 0u);
}

TEST_F(SeriesPlans, FarBlockWithinItsInMemoryPartHasNoFarLevels) {
    // Hyperdescent keeps 100 x growth = 200 words in memory.
    const BsrSwapBlockPlan<SeriesForm::Hyperdescent> small(series, 150, &allocator, 2, 1, 0);
    EXPECT_EQ(small.d2, 0u);
    EXPECT_EQ(small.far, tables.FI_far(158) + 8 * 150);
    const BsrParallelPlan<SeriesForm::Hyperdescent> p(series, 200, 4, 2);
    EXPECT_EQ(small.ram, std::max(tables.FI_mem(158, 2), r64(p.bytes) + 16 * r8(p.words)));

    // 1000 -> 502 -> 253 -> 128: the largest pair is 2 x 502.
    const BsrSwapBlockPlan<SeriesForm::Hyperdescent> big(series, 1000, &allocator, 2, 1, 0);
    EXPECT_EQ(big.d2, 16u * 1004);
    EXPECT_EQ(big.far, tables.FI_far(1008) + 8 * 1000 + 16 * 1004);
}

TEST_F(SeriesPlans, FarBlockWithAPreLevelAndTheEulerForm) {
    // BinaryBBP: N0 = 200, one pre-level: P0 = PB(206, 2), 200 -> 102, B = 102.
    const BsrSwapBlockPlan<SeriesForm::BinaryBBP> b(context, series, 5000, 33, 1, 1);
    EXPECT_EQ(b.size_at_a, 33u);
    const BsrParallelPlan<SeriesForm::BinaryBBP> p(series, 102, 4, 2);
    EXPECT_EQ(b.ram, std::max(tables.FI_mem(5008, 2),
                              r64(std::max(tables.PB(206, 2), p.bytes)) + 24 * r8(std::max<uint64_t>(p.words * 2, 102))));
    // 5000 -> 2502 -> 1253 -> 628 -> 316 -> 160.
    EXPECT_EQ(b.d2, 16u * 5004);
    EXPECT_EQ(b.far, tables.FI_far(5008) + 16 * 5000 + 16 * 5004);

    // BrentMcMillanAB: 2200 words in memory, half-words, growth 22.
    const BsrSwapBlockPlan<SeriesForm::BrentMcMillanAB> e(context, series, 5000, 0, 1, 0);
    const BsrParallelPlan<SeriesForm::BrentMcMillanAB> pe(series, 2200, 4, 2);
    EXPECT_EQ(e.ram, std::max(tables.FI_mem(5008, 2), r64(pe.bytes) + 48 * r8(pe.half_words)));
    // 5000 -> 2522 -> 1283.
    EXPECT_EQ(e.d2, 24u * 5044);
    EXPECT_EQ(e.far, tables.FI_far(5008) + 32 * 5000 + 24 * 5044);
}

TEST_F(SeriesPlans, FarNodeFigures) {
    for (const bool p2b3 : {false, true}) {
        SCOPED_TRACE(p2b3 ? "CommonP2B3" : "BinaryBBP");
        const uint64_t x = p2b3 ? 24 : 16;
        auto check = [&](const auto& node, const auto& block) {
            EXPECT_EQ(node.sa, 1 + 1000 / 4);
            EXPECT_EQ(node.sb, 1 + 600 / 4);
            EXPECT_EQ(node.sa2, node.sa + 2);
            EXPECT_EQ(node.block.n, 400u);
            EXPECT_EQ(node.block.size_at_a, node.sa);
            EXPECT_EQ(node.ram, std::max(tables.FI_mem(400 + 151 + 8, 2), block.ram));
            EXPECT_EQ(node.fr, std::max(block.d2, x * 400));
            EXPECT_EQ(node.far, std::max(tables.FI_far(559) + x * 400 + 16 * (251 + 2) + 16 * 151,
                                         block.far + 16 * 151));
        };
        if (p2b3) {
            const PsrSwapNodePlan<SeriesForm::CommonP2B3> node(context, series, 0, 400, 1, 1);
            check(node, BsrSwapBlockPlan<SeriesForm::CommonP2B3>(context, series, 400, 251, 1, 1));
        } else {
            const PsrSwapNodePlan<SeriesForm::BinaryBBP> node(context, series, 0, 400, 1, 1);
            check(node, BsrSwapBlockPlan<SeriesForm::BinaryBBP>(context, series, 400, 251, 1, 1));
        }
    }
}

TEST_F(SeriesPlans, DiagnosticDump) {
    PsrMemoryPlan<SeriesForm::CommonP2B3> plan(series, 0, 1000, 2);
    plan.nodes.push_back(std::make_unique<PsrNodePlan<SeriesForm::CommonP2B3>>(series, false, 0, 400, 2, 1, 0));
    plan.nodes.push_back(std::make_unique<PsrNodePlan<SeriesForm::CommonP2B3>>(series, true, 400, 1000, 2, 1, 0));
    ::testing::internal::CaptureStdout();
    plan.print();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Index: 0 - 1000\n0 - 400 : 253 / 251 - 151\n400 - 1000 : 153 / 151 - 1\n");
}

TEST_F(SeriesPlans, LimitsOfTheTablesPassThrough) {
    PlanTables<uint64_t> small({3, 5, 192, 64, 0}, {16, 2, 320, 128}, 50);
    EXPECT_THROW(BsrSequentialPlan<SeriesForm::BinaryBBP>(series, 100), LimitExceededException);
    PsrMemoryPlan<SeriesForm::BinaryBBP> plan(series, 0, 1000, 2);
    EXPECT_THROW(PsrPlan::choose_node(plan, 0, 1000, true), LimitExceededException);
}

}  // namespace
}  // namespace kvp
