// The "Basecase + Karatsuba" stress component: its sizing to a memory budget
// and its residue-checked square.
#include <gtest/gtest.h>
#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "stress/bkt_stress.h"

namespace kvp {
namespace {

TEST(BktStressSizing, BudgetsGiveTheLargestFittingLength) {
    struct Case {
        uint64_t budget;
        uint64_t size;
        uint64_t bytes;
    };
    const Case cases[] = {
        {0, 1, 24},              // below one word still gives one word
        {23, 1, 24},
        {24, 1, 24},
        {528, 22, 528},          // 24 * 22, the last length without scratch
        {1111, 22, 528},
        {1112, 23, 1112},        // 40 * 23 + 8 * 24
        {28416, 512, 28416},     // the algorithm's 65,536 bits cap it
        {UINT64_MAX, 512, 28416},
    };
    BktStressComponent component(true);
    for (const Case& c : cases) {
        component.fit(c.budget);
        EXPECT_EQ(component.size, c.size) << c.budget;
        EXPECT_EQ(component.memory_per_thread, c.bytes) << c.budget;
    }
}

TEST(BktStressSizing, NeedOfALength) {
    EXPECT_EQ(bkt_stress_bytes(1), 24u);
    EXPECT_EQ(bkt_stress_bytes(22), 528u);
    EXPECT_EQ(bkt_stress_bytes(23), 1112u);
    EXPECT_EQ(bkt_stress_bytes(512), 40u * 512 + 8 * 992);
}

TEST(BktStressComponentFields, ConstructorFillsTheEntryAndSizesForNothing) {
    const BktStressComponent component(false);
    EXPECT_EQ(component.tag, "BKT");
    EXPECT_EQ(component.name, "Basecase + Karatsuba");
    EXPECT_EQ(component.unit, "words");
    EXPECT_EQ(component.category, "Scalar Integer");
    EXPECT_EQ(component.scale, 2);
    EXPECT_FALSE(component.enabled);
    EXPECT_EQ(component.size, 1u);
    EXPECT_EQ(component.memory_per_thread, 24u);
}

// The block as the stress test hands it over: exactly the component's bytes.
std::vector<uint64_t> block_for(const StressComponent& component) {
    return std::vector<uint64_t>(component.memory_per_thread / 8);
}

TEST(BktStressRunnerTest, SquaresPassAcrossTheThresholdAndAgreeWithGmp) {
    for (uint64_t budget : {uint64_t(0), uint64_t(24 * 7), uint64_t(528), uint64_t(1112), uint64_t(5000),
                            uint64_t(UINT64_MAX)}) {
        BktStressComponent component(true);
        component.fit(budget);
        std::vector<uint64_t> block = block_for(component);
        auto runner = component.make_runner(block.data(), 0);
        ASSERT_NE(runner, nullptr);
        const StressResult first = runner->run();
        EXPECT_TRUE(first.passed) << component.size;
        EXPECT_EQ(first.count, component.size);
        EXPECT_EQ(first.seconds, 0.0);
        const StressResult second = runner->run();  // the square is repeatable
        EXPECT_TRUE(second.passed) << component.size;

        const auto& bkt = static_cast<const BktStressRunner&>(*runner);
        const uint64_t n = bkt.n;
        mpz_t a, square, product;
        mpz_inits(a, square, product, nullptr);
        mpz_import(a, n, -1, 8, 0, 0, bkt.operand);
        mpz_mul(square, a, a);
        mpz_import(product, 2 * n, -1, 8, 0, 0, bkt.product);
        EXPECT_EQ(mpz_cmp(square, product), 0) << n;
        mpz_clears(a, square, product, nullptr);
    }
}

TEST(BktStressRunnerTest, ACorruptedWordFails) {
    BktStressComponent component(true);
    component.fit(5000);
    std::vector<uint64_t> block = block_for(component);
    BktStressRunner runner(component.size, block.data());
    ASSERT_TRUE(runner.run().passed);
    runner.product[component.size] ^= 1u << 7;  // after the product, before its residue
    const StressResult bad = runner.check();
    EXPECT_FALSE(bad.passed);
    EXPECT_EQ(bad.count, component.size);

    runner.operand[0] += 1;  // the next square differs from the expected one
    EXPECT_FALSE(runner.run().passed);
}

// 2^61-1 is the prime itself: as an expected residue or as the product's, it
// stands for 0.
TEST(BktStressRunnerTest, TheResidueOfThePrimeComparesEqualToZero) {
    constexpr uint64_t M = (uint64_t(1) << 61) - 1;
    struct Case {
        uint64_t expected;
        uint64_t low_word;  // the product is this word and zeros
        bool passed;
    };
    const Case cases[] = {
        {0, M, true},
        {M, 0, true},
        {M, M, true},
        {1, M + 1, true},
        {0, 1, false},
        {M, 1, false},
    };
    BktStressComponent component(true);
    component.fit(5000);
    std::vector<uint64_t> block = block_for(component);
    BktStressRunner runner(component.size, block.data());
    for (const Case& c : cases) {
        std::fill(runner.product, runner.product + 2 * runner.n, 0);
        runner.product[0] = c.low_word;
        runner.expected_residue = c.expected;
        EXPECT_EQ(runner.check().passed, c.passed) << c.expected << " " << c.low_word;
    }
}

}  // namespace
}  // namespace kvp
