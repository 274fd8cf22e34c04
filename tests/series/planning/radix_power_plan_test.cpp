// The power levels of the radix conversion: each record's sizes worked out
// from log2 of the radix in long double, the task and depth count-down of
// the top levels, and the multipliers set up per level (and given back when
// a level's product is past the table).
#include "series/planning/radix_power_plan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/exceptions.h"
#include "multiply/plan_tables.h"

namespace kvp {
namespace {

using test::PlanTables;

struct Expected {
    int64_t shift_words, power_words, product_words, tasks;
    int32_t split_depth;
};

// The records from the definitions: radix^(n 2^i) has n 2^i log2(radix) / 32
// words (rounded to nearest; the cases stay clear of halves).
std::vector<Expected> expected_levels(uint32_t radix, int64_t n, uint32_t levels, uint32_t split_levels,
                                      uint64_t max_tasks) {
    std::vector<Expected> out;
    const uint32_t twos = std::countr_zero(radix);
    int64_t tasks = 1;
    int32_t depth = static_cast<int32_t>(split_levels);
    for (uint32_t i = 0; i < levels; i++) {
        const long double log2_radix = std::log2(static_cast<long double>(radix));
        const long double words = std::ldexp(static_cast<long double>(n) * log2_radix / 32, static_cast<int>(i));
        Expected e{};
        e.shift_words = (int64_t(twos) * n * (int64_t(1) << i)) / 32;
        e.power_words = std::llrint(words) + 4;
        e.product_words = 2 * e.power_words - e.shift_words;
        // Level i is the (levels - i)-th from the top.
        const uint32_t from_top = levels - i;
        if (from_top <= split_levels) {
            tasks = std::min<int64_t>(2 * tasks, static_cast<int64_t>(max_tasks));
            depth--;
        }
        e.tasks = tasks;
        e.split_depth = depth;
        out.push_back(e);
    }
    return out;
}

TEST(RadixPowerPlan, RecordsOfEachLevel) {
    struct Case {
        uint32_t radix;
        int64_t n;
        uint32_t levels, split_levels;
        uint64_t max_tasks;
    };
    const Case cases[] = {
        // 10^9 is 0.934 words: 1 + 4, nothing shifted, the product 10.
        {10, 9, 1, 0, 8},
        // 10^(19 2^i): the top two levels split with 2 and then 3 tasks.
        {10, 19, 5, 2, 3},
        // 16^(10 2^i) = 2^(40 2^i): whole words shift out.
        {16, 10, 4, 1, 8},
        // Radix 2, 64 digits: level 2 is 2^256, 8 words all shifted.
        {2, 64, 3, 3, 64},
        // No split: one task and depth 0 throughout.
        {36, 1000, 6, 0, 8},
        // More split levels than levels: every level doubles, and the depth
        // stops short of 0.
        {7, 5, 3, 5, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "radix " << c.radix << ", n = " << c.n << ", " << c.levels << " levels, "
                                          << c.split_levels << " split, " << c.max_tasks << " tasks");
        PlanTables<uint32_t> tables;
        const RadixPowerPlan plan(c.radix, c.n, c.levels, c.split_levels, c.max_tasks);
        EXPECT_EQ(plan.radix_twos, static_cast<uint32_t>(std::countr_zero(c.radix)));
        ASSERT_EQ(plan.level_count(), c.levels);
        EXPECT_EQ(plan.level_capacity(), c.levels);
        const std::vector<Expected> want = expected_levels(c.radix, c.n, c.levels, c.split_levels, c.max_tasks);
        for (uint32_t i = 0; i < c.levels; i++) {
            SCOPED_TRACE(::testing::Message() << "level " << i);
            const RadixPowerLevel& got = plan.level(i);
            EXPECT_EQ(got.shift_words, want[i].shift_words);
            EXPECT_EQ(got.power_words, want[i].power_words);
            EXPECT_EQ(got.product_words, want[i].product_words);
            EXPECT_EQ(got.multiplier_words, want[i].product_words);
            EXPECT_EQ(got.tasks, want[i].tasks);
            EXPECT_EQ(got.split_depth, want[i].split_depth);
            // Both multipliers were set up for the product with the level's
            // tasks: spectrum 3 L + 64, work 5 L + 64 t.
            for (const SizedMultiplier* m : got.multipliers) {
                ASSERT_NE(m, nullptr);
                EXPECT_EQ(m->spectrum_bytes, uint64_t(3 * want[i].product_words + 64));
                EXPECT_EQ(m->work_bytes, uint64_t(5 * want[i].product_words + 64 * want[i].tasks));
            }
        }
        const Expected& top = want.back();
        EXPECT_EQ(plan.top_words, (top.power_words + 16 - top.shift_words) / 16 * 16);
    }
}

TEST(RadixPowerPlan, WorkedCaseOfTheSmallestBlock) {
    PlanTables<uint32_t> tables;
    const RadixPowerPlan plan(10, 9, 1, 0, 1);
    ASSERT_EQ(plan.level_count(), 1u);
    EXPECT_EQ(plan.level(0).power_words, 5);
    EXPECT_EQ(plan.level(0).shift_words, 0);
    EXPECT_EQ(plan.level(0).product_words, 10);
    EXPECT_EQ(plan.level(0).tasks, 1);
    EXPECT_EQ(plan.level(0).split_depth, 0);
    EXPECT_EQ(plan.top_words, 16);
    // 2^256 at the top of three levels of 2^64: 8 + 4 words, all 8 shifted.
    const RadixPowerPlan twos(2, 64, 3, 0, 1);
    EXPECT_EQ(twos.level(2).power_words, 12);
    EXPECT_EQ(twos.level(2).shift_words, 8);
    EXPECT_EQ(twos.level(2).product_words, 16);
    EXPECT_EQ(twos.top_words, 16);
}

TEST(RadixPowerPlan, NoLevels) {
    PlanTables<uint32_t> tables;
    const RadixPowerPlan plan(10, 19, 0, 0, 4);
    EXPECT_EQ(plan.level_count(), 0u);
    EXPECT_EQ(plan.top_words, 0);
    EXPECT_TRUE(tables.basic_algorithm.queries.empty());
}

TEST(RadixPowerPlan, MultipliersLiveWithThePlanAndGoWhenALevelIsPastTheTable) {
    // 10^(19 2^i): products of 12, 15, 22, 36, 63, 115 words; the table ends
    // at 63.
    PlanTables<uint32_t> tables({3, 5, 192, 64, 0}, {16, 2, 320, 128}, 63);
    int live = 0;
    tables.basic_algorithm.live = &live;
    {
        const RadixPowerPlan plan(10, 19, 5, 0, 1);
        EXPECT_EQ(plan.level(4).product_words, 63);
        EXPECT_EQ(live, 10);
    }
    EXPECT_EQ(live, 0);
    try {
        const RadixPowerPlan plan(10, 19, 6, 0, 1);
        ADD_FAILURE() << "no exception";
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.function, "AlgorithmTable::get_algorithm()");
        EXPECT_EQ(e.attempted, 115u);
    }
    EXPECT_EQ(live, 0);
}

}  // namespace
}  // namespace kvp
