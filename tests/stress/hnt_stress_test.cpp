// The Hybrid NTT's stress component: its texts, its memory rule and fit, and
// its test instance, whose tables lie in the worker's block.
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "multiply/table_sizers.h"
#include "platform/aligned_malloc.h"
#include "step_hook_fixture.h"
#include "stress/hnt_stress.h"
#include "stress/transform_test_instance.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/fft/hybrid_ntt.h"
#include "transforms/fft/hybrid_ntt_algorithm.h"

namespace kvp {
namespace {

struct HntBlock {
    void* p;
    explicit HntBlock(uint64_t bytes) : p(aligned_malloc(bytes + 64, 64)) {}
    ~HntBlock() { aligned_free(p); }
    HntBlock(const HntBlock&) = delete;
    HntBlock& operator=(const HntBlock&) = delete;
};

TEST(HntStressComponent, TextsAndSizeOfNothingOnConstruction) {
    for (const bool enabled : {true, false}) {
        HntStressComponent c(enabled);
        EXPECT_EQ(c.tag, "HNT");
        EXPECT_EQ(c.name, "Hybrid NTT");
        EXPECT_EQ(c.unit, "blocks");
        EXPECT_EQ(c.category, "Mixed Workload");
        EXPECT_EQ(c.scale, 5);
        EXPECT_EQ(c.enabled, enabled);
        EXPECT_TRUE(c.available());
        EXPECT_EQ(c.size, 1u);
        const uint64_t bytes = c.memory_per_thread;
        EXPECT_EQ(bytes, c.memory_for(1));
    }
}

// Two spectra, the work area, operand and product, and the FFT block tables
// of every element a product of 128n bits can meet, nothing of the integer
// modules: not the tables of an FFT product of that length.
TEST(HntStressComponent, MemoryCountsTwoSpectraWorkWordsAndTheElementTables) {
    HntStressComponent c(false);
    for (const uint64_t n : {uint64_t(1), uint64_t(100), uint64_t(5000), uint64_t(300000)}) {
        SCOPED_TRACE(n);
        const uint64_t bytes = c.memory_for(n);
        ASSERT_TRUE(c.hnt.has_value());
        const HybridNTT& m = *c.hnt;
        EXPECT_EQ(m.bits, 128 * n);
        EXPECT_EQ(m.tasks, 1u);
        HybridNttParams expected;
        HybridNttParams::set_size(expected, 128 * n);
        EXPECT_EQ(m.params.levels, expected.levels);
        EXPECT_EQ(m.params.root_step, expected.root_step);
        EXPECT_EQ(bytes, 2 * m.spectrum_bytes + m.work_bytes + 24 * n + c.sizer.bytes());

        FftTableSizer reserved;
        reserved.reserve(hybrid_ntt_max_element_bits(128 * n));
        EXPECT_TRUE(std::equal(std::begin(c.sizer.fft.levels), std::end(c.sizer.fft.levels),
                               std::begin(reserved.levels)));
        EXPECT_EQ(c.sizer.fft.bytes(), reserved.bytes());
        for (const TwiddleSizer& module : c.sizer.modules) EXPECT_EQ(module.limit, 0u);
        EXPECT_EQ(c.sizer.bytes(), reserved.bytes());
        EXPECT_GE(c.sizer.limit, 128 * n);
    }
}

// The search's last size squares 0x7fff0000000 bits, the object's limit: the
// row tables and the FFT's block rows still cover it.
TEST(HntStressComponent, TheLastSizeOfTheSearchIsWithinTheTables) {
    HntStressComponent c(false);
    const uint64_t n = HntStressComponent::size_bound - 1;
    uint64_t bytes = 0;
    ASSERT_NO_THROW(bytes = c.memory_for(n));
    EXPECT_GE(c.hnt->params.capacity_bits, 128 * n);
    EXPECT_EQ(128 * HntStressComponent::size_bound, hybrid_ntt_max_bits);
    EXPECT_GT(bytes, 24 * n);
    EXPECT_LT(bytes, ~uint64_t(0));
}

// The largest size whose bytes fit: one more does not; a budget of nothing
// gives size 1 with its bytes, above the budget.
TEST(HntStressComponent, FitTakesTheLargestSizeThatFits) {
    HntStressComponent c(true);
    for (const uint64_t budget : {uint64_t(1) << 16, uint64_t(1) << 20, uint64_t(5) << 20, uint64_t(1) << 26}) {
        SCOPED_TRACE(budget);
        c.fit(budget);
        const uint64_t size = c.size, bytes = c.memory_per_thread;
        EXPECT_GT(size, 1u);
        EXPECT_LE(bytes, budget);
        EXPECT_GT(c.memory_for(size + 1), budget);
        EXPECT_EQ(c.memory_for(size), bytes);
    }
    c.fit(0);
    EXPECT_EQ(c.size, 1u);
    EXPECT_EQ(c.memory_per_thread, c.memory_for(1));
    EXPECT_GT(c.memory_per_thread, 0u);
}

// The instance's own set lies in the tables area of its block and holds the
// component's FFT tables alone; its multiplier is a one-task Hybrid NTT of
// the component's length; its square is the operand's square.
TEST(HntStressComponent, AnInstanceSquaresThroughItsOwnTablesInTheBlock) {
    build_fft_constants();
    HntStressComponent c(true);
    // 1 MiB takes elements that multiply by the FFT.
    for (const uint64_t budget : {uint64_t(0), uint64_t(1) << 16, uint64_t(1) << 20}) {
        c.fit(budget);
        SCOPED_TRACE(testing::Message() << c.size << " words");
        HntBlock block(c.memory_per_thread);
        std::unique_ptr<TransformTestInstance> instance = make_hnt_test_instance(c, block.p, 5);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->kind, TestInstanceKind::hnt);
        EXPECT_EQ(instance->n, c.size);
        EXPECT_EQ(instance->core, 5u);
        const auto* m = dynamic_cast<const HybridNTT*>(instance->multiplier);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->bits, 128 * c.size);
        EXPECT_EQ(m->tasks, 1u);
        const auto* base = static_cast<unsigned char*>(block.p);
        EXPECT_EQ(instance->tables, base + 2 * m->spectrum_bytes + m->work_bytes);
        ASSERT_NE(instance->own_tables, nullptr);
        EXPECT_EQ(instance->own_tables->fft, instance->tables);
        for (void* module : instance->own_tables->modules) EXPECT_EQ(module, nullptr);
        EXPECT_GE(instance->own_tables->limit, m->bits);
        EXPECT_EQ(reinterpret_cast<unsigned char*>(instance->product + 2 * c.size), base + c.memory_per_thread);

        const StressResult result = instance->run();
        EXPECT_TRUE(result.passed);
        EXPECT_EQ(result.count, c.size);
        std::vector<uint64_t> expected(2 * c.size);
        mpn_sqr(reinterpret_cast<mp_limb_t*>(expected.data()), reinterpret_cast<const mp_limb_t*>(instance->operand),
                mp_size_t(c.size));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), instance->product));
    }
}

// One product word changed before the check fails the step; the next step
// squares afresh and passes.
TEST(HntStressComponent, AFlippedProductWordFailsTheStep) {
    build_fft_constants();
    HntStressComponent c(true);
    c.fit(1 << 20);
    HntBlock block(c.memory_per_thread);
    std::unique_ptr<TransformTestInstance> instance = make_hnt_test_instance(c, block.p, 3);
    for (const test::FlipAt at : {test::FlipAt::first, test::FlipAt::middle, test::FlipAt::last}) {
        {
            test::FlipOnCore hook(3, at);
            EXPECT_FALSE(instance->run().passed);
            EXPECT_EQ(hook.flips, 1);
            EXPECT_EQ(hook.last.bytes, 16 * c.size);
        }
        EXPECT_TRUE(instance->run().passed);
    }
}

}  // namespace
}  // namespace kvp
