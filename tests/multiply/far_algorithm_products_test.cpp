// The shared far products of the far-memory algorithms: the in-memory
// attempt first, else the algorithm's far transform for the product length
// and the far passes, over in-memory far arrays and the reference transform.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "multiply/mul_algorithm.h"
#include "multiply/recording_node.h"
#include "multiply/reference_algorithm.h"
#include "multiply/reference_swap_algorithm.h"
#include "multiply/reference_swap_transform.h"
#include "numbers/numbers_fixture.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::NotingFarAllocator;
using test::RecordingNode;
using test::ReferenceSwapAlgorithm;
using test::ReferenceSwapTransform;

// An in-memory attempt that makes a result array, then declines.
template <typename W>
class DecliningAlgorithm final : public SwapAlgorithm<W> {
public:
    // The first argument is max_bits, set to the largest 64-bit value, so it sets no practical
    // bound on length. Only the tag is given; name, version and description are null.
    DecliningAlgorithm() : SwapAlgorithm<W>(~uint64_t(0), "DCL", nullptr, nullptr, nullptr) {}

    uint64_t memory_sizes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t, const FileAllocator*,
                          uint64_t) const override {
        far_bytes = memory_bytes = 0;
        return 0;
    }
    // The length comes in words of W and the transform wants bits: 22 words of 64 bits make 1408.
    // The object is placed in the caller's buffer, so it must be ended by a destructor call and
    // not by delete.
    SwapTransform* build(void* buffer, const FarProductContext&, uint64_t length) const override {
        return new (buffer) ReferenceSwapTransform(length * sizeof(W) * 8);
    }
    SizedMultiplier* build_in_memory(void*, uint64_t, const ComputeContext&) const override { return nullptr; }
    // Returning false tells the shared path to go on to build(). The array of D words is left in
    // dest on purpose, so the caller has a leftover to get rid of.
    bool swap_try_sqr_in_memory(StatusNode*, const FarProductContext&, FileAllocator& alloc,
                                std::unique_ptr<PersistentMemory>& dest, uint64_t D, uint64_t, uint64_t, FarMemory&,
                                uint64_t, uint64_t) const override {
        dest = alloc.create(D * sizeof(W));
        return false;
    }
};

template <typename W>
class FarAlgorithmProductsTest : public testing::Test {
protected:
    // Puts the words behind `pad` unused words, so a test can pass a byte offset of pad *
    // sizeof(W) and see that operand offsets are honoured. The pad words themselves are not
    // stored.
    std::unique_ptr<PersistentMemory> operand(const std::vector<W>& words, uint64_t pad) {
        std::unique_ptr<PersistentMemory> array = allocator_.create((words.size() + pad) * sizeof(W));
        array->store(words.data(), pad * sizeof(W), words.size() * sizeof(W));
        return array;
    }
    // Reads from byte 0, and n may be smaller than the array, as when 40 words are read of a
    // 44-word result.
    static std::vector<W> read(FarMemory& array, uint64_t n) {
        std::vector<W> out(n);
        array.load(out.data(), 0, n * sizeof(W));
        return out;
    }
    // Journal entries count 32-bit words whatever W is: 45 words give "forward 45" for a 32-bit W
    // and "forward 90" for a 64-bit one.
    static std::string words32(const char* op, uint64_t n) {
        return std::string(op) + " " + std::to_string(n * sizeof(W) / 4);
    }

    NotingFarAllocator allocator_;
    FarProductContext request_;
    ReferenceSwapAlgorithm<W> algorithm_;
};
using test::WordTypes;
// Each test below runs once for every type in WordTypes, so sizes are written as multiples of
// sizeof(W).
TYPED_TEST_SUITE(FarAlgorithmProductsTest, WordTypes);

TYPED_TEST(FarAlgorithmProductsTest, SquareRunsTheTransformWhenTheAttemptDeclines) {
    using W = TypeParam;
    std::mt19937_64 rng(51);
    const std::vector<W> a = test::random_words<W>(rng, 45, 3);
    auto fa = this->operand(a, 2);
    // Taken once the operand exists, so that later differences count only what the product call
    // made. Clearing the sizes next serves the same end: index 1 below must mean the call's second
    // array.
    const uint64_t start = this->allocator_.bytes_in_use();
    this->allocator_.sizes.clear();

    RecordingNode node;
    std::unique_ptr<PersistentMemory> result;
    // The full square has 45 + 45 = 90 words and the window [52, 90) takes its top 38. The result
    // gets 40 words, two more than the window, and the operand starts after its two pad words.
    this->algorithm_.sqr_truncated(result, &node, this->request_, this->allocator_, 40, 52, 90, *fa, 2 * sizeof(W),
                                   45);
    EXPECT_EQ(this->algorithm_.built, std::vector<uint64_t>{90});
    // Each phase has to close before the next one opens, so phases that nest or overlap fail here.
    EXPECT_EQ(node.events,
              (std::vector<std::string>{"T SF-", "close SF-", "T SP-", "close SP-", "T SI-", "close SI-"}));
    // One forward transform is enough for a square. The inverse gets the window's bounds in 32-bit
    // words, so a 64-bit W gives "inverse 104 180".
    EXPECT_EQ(this->algorithm_.journal,
              (std::vector<std::string>{this->words32("forward", 45), "fsqr",
                                        "inverse " + std::to_string(52 * sizeof(W) / 4) + " " +
                                            std::to_string(90 * sizeof(W) / 4)}));
    // Product word 52 lands at result word 0. Only the 38 window words are compared; the two spare
    // ones are left out.
    const std::vector<W> got = this->read(*result, 40);
    EXPECT_EQ(std::vector<W>(got.begin(), got.begin() + 38), test::gmp_product_window(a.data(), 45, a.data(), 45, 52, 90));
    // The scratch spectrum, then the result; only the result stays.
    ASSERT_EQ(this->allocator_.sizes.size(), 2u);
    EXPECT_EQ(this->allocator_.sizes[1], 40 * sizeof(W));
    EXPECT_EQ(this->allocator_.bytes_in_use(), start + 40 * sizeof(W));
}

TYPED_TEST(FarAlgorithmProductsTest, ProductRunsTheFourPhases) {
    using W = TypeParam;
    std::mt19937_64 rng(52);
    const std::vector<W> a = test::random_words<W>(rng, 30, 1), b = test::random_words<W>(rng, 17);
    auto fa = this->operand(a, 0), fb = this->operand(b, 4);
    const uint64_t start = this->allocator_.bytes_in_use();

    RecordingNode node;
    std::unique_ptr<PersistentMemory> result;
    // The window [0, 47) is the whole product, 30 + 17 words, in a result of 50. The second
    // operand begins behind its 4 pad words while the first has none, so mixed-up offsets would
    // show.
    this->algorithm_.mul_truncated(result, &node, this->request_, this->allocator_, 50, 0, 47, *fa, 0, 30, *fb,
                                   4 * sizeof(W), 17);
    EXPECT_EQ(this->algorithm_.built, std::vector<uint64_t>{47});
    // This list holds only the openings, so the next check is needed to show that every phase was
    // closed as well.
    EXPECT_EQ(node.pushed(), (std::vector<std::string>{"T MA-", "T MB-", "T MP-", "T MI-"}));
    EXPECT_TRUE(node.open.empty());
    EXPECT_EQ(this->read(*result, 47), test::gmp_product(a, b));
    // Must come before the second product below, whose result would add another 47 words to the
    // bytes in use.
    EXPECT_EQ(this->allocator_.bytes_in_use(), start + 50 * sizeof(W));
    // The alternative product is the same by default.
    std::unique_ptr<PersistentMemory> alt;
    this->algorithm_.mul_truncated_crt(alt, nullptr, this->request_, this->allocator_, 47, 0, 47, *fa, 0, 30, *fb,
                                       4 * sizeof(W), 17);
    EXPECT_EQ(this->read(*alt, 47), test::gmp_product(a, b));
}

TYPED_TEST(FarAlgorithmProductsTest, AnAttemptThatSucceedsMakesNoFarScratch) {
    using W = TypeParam;
    std::mt19937_64 rng(53);
    const std::vector<W> a = test::random_words<W>(rng, 20), b = test::random_words<W>(rng, 9);
    auto fa = this->operand(a, 1), fb = this->operand(b, 0);
    // The square's 20 + 20 = 40 words are exactly fit_words and the product's 20 + 9 = 29 lie
    // below it. Both are expected to be done in memory, so the limit itself still fits.
    this->algorithm_.fit_words = 40;
    this->allocator_.sizes.clear();
    RecordingNode node;
    std::unique_ptr<PersistentMemory> square, product;
    this->algorithm_.sqr_truncated(square, &node, this->request_, this->allocator_, 44, 0, 40, *fa, sizeof(W), 20);
    this->algorithm_.mul_truncated(product, &node, this->request_, this->allocator_, 29, 0, 29, *fa, sizeof(W), 20,
                                   *fb, 0, 9);
    // The whole list is compared, in call order: one array for each call, of the requested 44 and
    // 29 words. A scratch array would add an entry even if it were freed again.
    EXPECT_EQ(this->allocator_.sizes, (std::vector<uint64_t>{44 * sizeof(W), 29 * sizeof(W)}));
    EXPECT_TRUE(this->algorithm_.built.empty());
    EXPECT_TRUE(this->algorithm_.journal.empty());
    EXPECT_TRUE(node.events.empty());
    EXPECT_EQ(this->algorithm_.in_memory, 2u);
    EXPECT_EQ(this->read(*square, 40), test::gmp_product(a, a));
    EXPECT_EQ(this->read(*product, 29), test::gmp_product(a, b));
}

TYPED_TEST(FarAlgorithmProductsTest, WhatADecliningAttemptLeftIsDestroyed) {
    using W = TypeParam;
    std::mt19937_64 rng(54);
    const std::vector<W> a = test::random_words<W>(rng, 11);
    auto fa = this->operand(a, 0);
    const uint64_t start = this->allocator_.bytes_in_use();
    DecliningAlgorithm<W> declining;
    std::unique_ptr<PersistentMemory> result;
    // The attempt leaves a 25-word array and declines, then the far passes make the real result, a
    // 22-word square in 25 words.
    declining.sqr_truncated(result, nullptr, this->request_, this->allocator_, 25, 0, 22, *fa, 0, 11);
    EXPECT_EQ(this->read(*result, 22), test::gmp_product(a, a));
    // If the leftover survived beside the result, 50 words would be in use here and not 25.
    EXPECT_EQ(this->allocator_.bytes_in_use(), start + 25 * sizeof(W));
}

TYPED_TEST(FarAlgorithmProductsTest, FailuresReleaseEveryArray) {
    using W = TypeParam;
    std::mt19937_64 rng(55);
    const std::vector<W> a = test::random_words<W>(rng, 14), b = test::random_words<W>(rng, 6);
    auto fa = this->operand(a, 0), fb = this->operand(b, 0);
    const uint64_t start = this->allocator_.bytes_in_use();
    for (bool square : {true, false}) {
        uint64_t failures = 0;
        // Round n makes the n-th transfer fail. The rounds go on until a call finishes before
        // reaching its n-th transfer, which ends the loop through the break; the bound of 30 only
        // stops a call that never succeeds.
        for (uint64_t n = 1; n < 30; n++) {
            SCOPED_TRACE(testing::Message() << (square ? "square" : "product") << ", transfer " << n);
            this->allocator_.fail_transfer(n);
            // Declared inside the loop, so each round starts empty and the array of the successful
            // round is gone before the product rounds compare against start.
            std::unique_ptr<PersistentMemory> result;
            try {
                if (square) {
                    this->algorithm_.sqr_truncated(result, nullptr, this->request_, this->allocator_, 28, 0, 28,
                                                   *fa, 0, 14);
                } else {
                    this->algorithm_.mul_truncated(result, nullptr, this->request_, this->allocator_, 20, 0, 20,
                                                   *fa, 0, 14, *fb, 0, 6);
                }
            } catch (const FileIO::FileException&) {
                failures++;
                // The caller must not be handed a partly written result, and by the time the
                // exception arrives here the scratch arrays must be gone too.
                EXPECT_EQ(result, nullptr);
                EXPECT_EQ(this->allocator_.bytes_in_use(), start);
                continue;
            }
            break;
        }
        // Without a lower bound the test would pass even if no failure had ever been raised.
        EXPECT_GE(failures, 3u);
    }
    // The last round succeeded before its failure came due, so the hook may still be armed and is
    // taken off.
    this->allocator_.set_failure_hook(nullptr);
}

}  // namespace
}  // namespace kvp
