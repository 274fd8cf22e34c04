// The plans of the Hyperdescent runners, in memory and far, on one-row
// tables with linear figures.
#include "series/planning/series_runners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "farmemory/in_memory_far.h"
#include "multiply/plan_tables.h"
#include "series/tail_series.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;
using test::PlanTables;
using test::r8;

// Both planners run on the same small series: the in-memory plan's figures are rebuilt by hand
// from its block and division parts, then the swap plan's from its own.
class SeriesRunnerPlans : public ::testing::Test {
protected:
    PlanTables<uint64_t> tables;
    test::TailSeries series;
    InMemoryFarAllocator allocator;
    SwapContext context{&allocator, uint64_t(1) << 40, 2};
};

TEST_F(SeriesRunnerPlans, HyperdescentEvaluators) {
    SeriesMemoryPlan plan;
    // Of the power -3 only the sign is checked below; the coefficients add up to 11 + 12 + 13 = 36
    // whichever field holds which.
    plan_series_memory(plan, series, -3, 11, 12, 13, 500, 2);
    EXPECT_EQ(plan.n, 500u);
    EXPECT_TRUE(plan.power_negative);
    EXPECT_EQ(plan.c1 + plan.c2 + plan.c3, 36u);
    EXPECT_EQ(plan.block.a, 0u);
    EXPECT_EQ(plan.block.b, 1000u);
    EXPECT_EQ(plan.block.m, 2u);
    EXPECT_EQ(plan.block.parallel->tasks, 4u);
    const uint64_t R1 = r8(plan.block.words + 1);
    const DivisionLayout<uint64_t>& d = plan.division;
    EXPECT_EQ(d.p, 500u);
    EXPECT_EQ(plan.words, std::max(plan.block.words + 1, d.result_words));
    // A maximum, not a sum: the phases reuse one workspace, so the costliest sets its size. The
    // factor 8 turns 64-bit words into bytes.
    EXPECT_EQ(plan.bytes, std::max({d.scratch_bytes + 8 * (d.temp_words + R1), plan.block.bytes + 8 * R1,
                                    8 * (r8(502) + 2 * R1)}));

    SwapSeriesMemoryPlan swap;
    plan_swap_series_memory(swap, context, series, 1, 0, 0, 0, 500);
    EXPECT_FALSE(swap.power_negative);
    EXPECT_EQ(swap.block.n, 1000u);
    // The plan keeps a pointer to the fixture's allocator, which must therefore outlive it.
    EXPECT_EQ(swap.block.context.far, &allocator);
    EXPECT_EQ(swap.ram, std::max(swap.block.ram, swap.division.ram));
    EXPECT_EQ(swap.far, std::max(swap.division.far + 16 * 1000, swap.block.far));
    // The explicit template argument is needed because 16 * 1000 is an int.
    EXPECT_EQ(swap.fr, std::max<uint64_t>(16 * 1000, swap.block.d2));
}

}  // namespace
}  // namespace kvp
