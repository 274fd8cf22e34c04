// The three- and four-phase far products over the reference far transform:
// phase labels and their order, windows, the 64-bit forms, and that a failure
// at any transfer releases every far array and leaves the result empty.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "multiply/far_transform_product.h"
#include "multiply/recording_node.h"
#include "multiply/reference_algorithm.h"
#include "multiply/reference_swap_transform.h"
#include "numbers/numbers_fixture.h"
#include "numbers/swap_context.h"
#include "support/console_capture.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;
using test::RecordingNode;
using test::ReferenceSwapTransform;

// Stores the words after `pad` unused ones; callers then pass pad * sizeof(W) as the byte offset
// of the operand.
template <typename W>
std::unique_ptr<PersistentMemory> far_words(InMemoryFarAllocator& allocator, const std::vector<W>& words,
                                            uint64_t pad) {
    std::unique_ptr<PersistentMemory> array = allocator.create((words.size() + pad) * sizeof(W));
    array->store(words.data(), pad * sizeof(W), words.size() * sizeof(W));
    return array;
}

template <typename W>
std::vector<W> read_words(FarMemory& array, uint64_t n) {
    std::vector<W> out(n);
    array.load(out.data(), 0, n * sizeof(W));
    return out;
}

template <typename W>
class FarTransformProductTest : public testing::Test {
protected:
    // Product words [s, e) of A * B through the four phases.
    void product(std::unique_ptr<PersistentMemory>& result, const SwapTransform& t, StatusNode* node, uint64_t n,
                 uint64_t s, uint64_t e, FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b,
                 uint64_t b_offset, uint64_t nb) {
        // The word size picks the entry point at compile time. Both forms take counts in words of
        // W and offsets in bytes, so the tests can be written once for the two sizes.
        if constexpr (sizeof(W) == 4) {
            far_transform_product(result, t, node, ctx_, allocator_, n, s, e, a, a_offset, na, b, b_offset, nb);
        } else {
            far_transform_product64(result, t, node, ctx_, allocator_, n, s, e, a, a_offset, na, b, b_offset, nb);
        }
    }
    // The reference transform records its calls in 32-bit words, so 37 words of 64 bits are
    // expected as 74.
    static constexpr uint64_t words32(uint64_t n) { return n * sizeof(W) / 4; }

    InMemoryFarAllocator allocator_;
    SwapScanContext ctx_;
};
using test::WordTypes;
TYPED_TEST_SUITE(FarTransformProductTest, WordTypes);

TYPED_TEST(FarTransformProductTest, FourPhasesInOrderAndTheExactProduct) {
    using W = TypeParam;
    std::mt19937_64 rng(41);
    const std::vector<W> a = test::random_words<W>(rng, 37, 3), b = test::random_words<W>(rng, 52, 1);
    auto fa = far_words(this->allocator_, a, 2), fb = far_words(this->allocator_, b, 5);
    const uint64_t start_bytes = this->allocator_.bytes_in_use();
    // Room for 96 words where the product has 37 + 52 = 89: the transform may be longer than the
    // product needs.
    ReferenceSwapTransform t(sizeof(W) * 8 * 96);

    RecordingNode node;
    std::unique_ptr<PersistentMemory> result;
    // The result is asked for with 92 words, three more than the window [0, 89), and its size must
    // follow the request and not the window.
    this->product(result, t, &node, 89 + 3, 0, 89, *fa, 2 * sizeof(W), 37, *fb, 5 * sizeof(W), 52);
    // An assertion and not an expectation, because the lines after it dereference the result.
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->size(), (89 + 3) * sizeof(W));
    EXPECT_EQ(read_words<W>(*result, 89), test::gmp_product(a, b));
    EXPECT_EQ(node.events, (std::vector<std::string>{"T MA-", "close MA-", "T MB-", "close MB-", "T MP-",
                                                     "close MP-", "T MI-", "close MI-"}));
    EXPECT_TRUE(node.open.empty());
    // The 64-bit forms run the 32-bit operations on doubled counts.
    EXPECT_EQ(t.calls, (std::vector<std::string>{"forward " + std::to_string(this->words32(37)),
                                                 "forward " + std::to_string(this->words32(52)), "fmul",
                                                 "inverse 0 " + std::to_string(this->words32(89))}));
    // Only the result is left.
    EXPECT_EQ(this->allocator_.bytes_in_use(), start_bytes + result->size());

    // Without a node the same product, nothing shown.
    test::ConsoleCapture console;
    std::unique_ptr<PersistentMemory> again;
    // The same transform object serves a second product, this time with a result of exactly 89
    // words, so neither reuse nor the missing slack may change the words.
    this->product(again, t, nullptr, 89, 0, 89, *fa, 2 * sizeof(W), 37, *fb, 5 * sizeof(W), 52);
    EXPECT_EQ(read_words<W>(*again, 89), test::gmp_product(a, b));
    EXPECT_EQ(console.output(), "");
}

TYPED_TEST(FarTransformProductTest, ANarrowWindowWritesOnlyItsWords) {
    using W = TypeParam;
    std::mt19937_64 rng(42);
    const std::vector<W> a = test::random_words<W>(rng, 40), b = test::random_words<W>(rng, 30);
    auto fa = far_words(this->allocator_, a, 0), fb = far_words(this->allocator_, b, 0);
    // Sized for the whole product, 40 + 30 = 70 words, although the window asked for below has
    // only 47 - 31 = 16.
    ReferenceSwapTransform t(sizeof(W) * 8 * 70);
    std::unique_ptr<PersistentMemory> result;
    this->product(result, t, nullptr, 20, 31, 47, *fa, 0, 40, *fb, 0, 30);
    // The full forward transforms, then the window.
    EXPECT_EQ(t.calls[0], "forward " + std::to_string(this->words32(40)));
    // Entry 3 is the inverse, since two forward transforms and the fmul come before it. Only this
    // step is given the window.
    EXPECT_EQ(t.calls[3], "inverse " + std::to_string(this->words32(31)) + " " + std::to_string(this->words32(47)));
    std::vector<W> got = read_words<W>(*result, 20);
    const std::vector<W> window = test::gmp_product_window(a.data(), 40, b.data(), 30, 31, 47);
    EXPECT_EQ(std::vector<W>(got.begin(), got.begin() + 16), window);
    // The window fills words 0 to 15 of the 20, and the last four must read zero, so product words
    // from 47 on have not spilled into them.
    EXPECT_EQ(std::vector<W>(got.begin() + 16, got.end()), std::vector<W>(4, 0));
}

TYPED_TEST(FarTransformProductTest, AFailureAnywhereReleasesEverything) {
    using W = TypeParam;
    std::mt19937_64 rng(43);
    const std::vector<W> a = test::random_words<W>(rng, 12), b = test::random_words<W>(rng, 9);
    auto fa = far_words(this->allocator_, a, 1), fb = far_words(this->allocator_, b, 0);
    const uint64_t start_bytes = this->allocator_.bytes_in_use();
    uint64_t failures = 0;
    // Each round fails one transfer later than the one before, so every transfer of the product
    // gets its turn, until a round completes and breaks out.
    for (uint64_t n = 1; n < 40; n++) {
        SCOPED_TRACE(n);
        ReferenceSwapTransform t(sizeof(W) * 8 * 24);
        this->allocator_.fail_transfer(n);
        RecordingNode node;
        // The result starts out holding an array, so finding it null after a failure shows that
        // the call itself emptied it.
        std::unique_ptr<PersistentMemory> result = std::make_unique<test::InMemoryFarArray>(8);
        try {
            this->product(result, t, &node, 21, 0, 21, *fa, sizeof(W), 12, *fb, 0, 9);
        } catch (const FileIO::FileException&) {
            failures++;
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(this->allocator_.bytes_in_use(), start_bytes);
            // Phases have to be closed while the exception unwinds, or the node would still show
            // one as running.
            EXPECT_TRUE(node.open.empty());
            continue;
        }
        // Must come before the read. The product finished with fewer than n transfers, so the load
        // in read_words could be the n-th and would throw outside the try block.
        this->allocator_.set_failure_hook(nullptr);
        EXPECT_EQ(read_words<W>(*result, 21), test::gmp_product(a, b));
        break;
    }
    // Makes sure that the rounds really raised failures; an allocator that never failed would
    // leave the loop in round 1.
    EXPECT_GE(failures, 6u);

    // The transform's own checks pass through the same way.
    this->allocator_.set_failure_hook(nullptr);
    // Ten words cannot hold the 12 + 9 = 21 words of the product, so the error comes from the
    // transform and not from a transfer. The clean-up asked for is the same.
    ReferenceSwapTransform small(sizeof(W) * 8 * 10);
    std::unique_ptr<PersistentMemory> result;
    EXPECT_THROW(this->product(result, small, nullptr, 21, 0, 21, *fa, sizeof(W), 12, *fb, 0, 9),
                 ConvolutionTooSmallException);
    EXPECT_EQ(result, nullptr);
    // The array of the successful round went out of scope with the loop, so the starting figure
    // applies again.
    EXPECT_EQ(this->allocator_.bytes_in_use(), start_bytes);
}

TYPED_TEST(FarTransformProductTest, SquarePhasesAndWindow) {
    using W = TypeParam;
    std::mt19937_64 rng(44);
    const std::vector<W> a = test::random_words<W>(rng, 33, 1);
    auto fa = far_words(this->allocator_, a, 3);
    const uint64_t start_bytes = this->allocator_.bytes_in_use();
    ReferenceSwapTransform t(sizeof(W) * 8 * 66);
    RecordingNode node;
    std::unique_ptr<PersistentMemory> result;
    // The window [20, 46) has 26 words in a result of 30. The word type is a template argument
    // here, so no choice between two entry points is needed as in product().
    far_sqr_passes<W>(result, t, &node, this->ctx_, this->allocator_, 30, 20, 46, *fa, 3 * sizeof(W), 33);
    EXPECT_EQ(node.events,
              (std::vector<std::string>{"T SF-", "close SF-", "T SP-", "close SP-", "T SI-", "close SI-"}));
    // A square needs one forward transform and an fsqr on its spectrum, where the product has two
    // forwards and an fmul.
    EXPECT_EQ(t.calls, (std::vector<std::string>{"forward " + std::to_string(this->words32(33)), "fsqr",
                                                 "inverse " + std::to_string(this->words32(20)) + " " +
                                                     std::to_string(this->words32(46))}));
    EXPECT_EQ(result->size(), 30 * sizeof(W));
    const std::vector<W> window = test::gmp_product_window(a.data(), 33, a.data(), 33, 20, 46);
    // Reads just the 26 window words, so nothing is said about the four spare ones.
    std::vector<W> got = read_words<W>(*result, 26);
    EXPECT_EQ(got, window);
    EXPECT_EQ(this->allocator_.bytes_in_use(), start_bytes + result->size());

    // The result of the call above is still held when round 1 starts. For the bytes in use to
    // return to start_bytes after a failure, that older array must be released along with the
    // scratch.
    for (uint64_t n = 1; n < 20; n++) {
        SCOPED_TRACE(n);
        this->allocator_.fail_transfer(n);
        try {
            far_sqr_passes<W>(result, t, nullptr, this->ctx_, this->allocator_, 30, 20, 46, *fa, 3 * sizeof(W), 33);
        } catch (const FileIO::FileException&) {
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(this->allocator_.bytes_in_use(), start_bytes);
            continue;
        }
        break;
    }
    // The loop ends with a failure that was armed but not reached, so the hook is removed before
    // the test finishes.
    this->allocator_.set_failure_hook(nullptr);
}

}  // namespace
}  // namespace kvp
