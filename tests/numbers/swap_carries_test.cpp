// Carries into far memory: the edge cases of the carry walk, one word, word
// arrays and far floats, and property tests against GMP over random far
// arrays with buffers of one word, a few words and many.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/exceptions.h"
#include "numbers/numbers_fixture.h"
#include "numbers/swap_carries.h"
#include "numbers/swap_fixture.h"
#include "platform/system/status_nodes.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::SpiedFarArray;

template <typename W>
constexpr W kFarOnes = static_cast<W>(~W(0));

template <typename W>
SwapScanContext carry_context(std::vector<W>& buffer, uint64_t words, uint64_t tasks) {
    SwapScanContext context;
    context.buffer = buffer.data();
    context.buffer_bytes = words * sizeof(W);
    context.tasks = tasks;
    context.parallelizer = tasks > 1 ? &test::threaded_parallelizer() : nullptr;
    return context;
}

template <typename W>
class SwapCarries : public testing::Test {};
TYPED_TEST_SUITE(SwapCarries, test::WordTypes);

TYPED_TEST(SwapCarries, BorrowAndCarryEdgeCases) {
    using W = TypeParam;
    std::vector<W> buffer(4096);
    const SwapScanContext context = carry_context(buffer, buffer.size(), 1);
    SpiedFarArray a(5000 * sizeof(W));

    // -1 into zeros borrows through all of them and leaves the range.
    a.put(std::vector<W>(3000, 0), 0);
    EXPECT_EQ(swap_add_carry<W>(nullptr, context, -1, a.far(), 0, 3000), -1);
    EXPECT_EQ(a.get<W>(0, 3000), std::vector<W>(3000, kFarOnes<W>));
    // -1 into a zero bottom decrements the first non-zero word.
    std::vector<W> words(3000, 0);
    words[200] = 5;
    a.put(words, 0);
    EXPECT_EQ(swap_add_carry<W>(nullptr, context, -1, a.far(), 0, 3000), 0);
    words[200] = 4;
    for (int i = 0; i < 200; i++) words[i] = kFarOnes<W>;
    EXPECT_EQ(a.get<W>(0, 3000), words);
    // The chunks: 64, 128, then 256 words reach it.
    EXPECT_EQ(a.sizes(false), (std::vector<uint64_t>{64 * sizeof(W), 128 * sizeof(W), 256 * sizeof(W)}));
    // +1 that survives every word.
    a.put(std::vector<W>(100, kFarOnes<W>), 0);
    EXPECT_EQ(swap_add_carry<W>(nullptr, context, 1, a.far(), 0, 100), 1);
    EXPECT_EQ(a.get<W>(0, 100), std::vector<W>(100, 0));
    // n = 0 and c = 0 return the carry, touching nothing.
    a.clear();
    EXPECT_EQ(swap_add_carry_u32(nullptr, context, -1, a.far(), 0, 0), -1);
    EXPECT_EQ(swap_add_carry_u64(nullptr, context, 1, a.far(), 0, 0), 1);
    EXPECT_EQ(swap_add_carry<W>(nullptr, context, 0, a.far(), 0, 10), 0);
    EXPECT_EQ(a.count(), 0u);
    // A buffer below one word is refused.
    const SwapScanContext tiny = carry_context(buffer, 0, 1);
    EXPECT_THROW(swap_add_carry<W>(nullptr, tiny, 1, a.far(), 0, 10), BufferTooSmallException);
    EXPECT_EQ(a.count(), 0u);
}

TYPED_TEST(SwapCarries, AddWordSettlesOnTheStackThenWalks) {
    using W = TypeParam;
    std::vector<W> buffer(64);
    const SwapScanContext context = carry_context(buffer, buffer.size(), 1);
    SpiedFarArray a(1000 * sizeof(W));
    a.put(std::vector<W>{kFarOnes<W>, 3}, 0);
    EXPECT_EQ(swap_add_word<W>(nullptr, context, W(2), a.far(), 0, 2), W(0));
    EXPECT_EQ(a.get<W>(0, 2), (std::vector<W>{1, 4}));
    EXPECT_EQ(swap_add_word<W>(nullptr, context, W(0), a.far(), 0, 2), W(0));
    EXPECT_EQ(swap_add_word<W>(nullptr, context, W(9), a.far(), 0, 0), W(9));
    a.put(std::vector<W>{kFarOnes<W>}, 0);
    EXPECT_EQ(swap_add_word<W>(nullptr, context, W(1), a.far(), 0, 1), W(1));
    // Past the 16-word probe under a "Carry: " counter, then off the top.
    a.put(std::vector<W>(500, kFarOnes<W>), 0);
    LinearConsoleNode node;
    EXPECT_EQ(swap_add_word<W>(&node, context, W(1), a.far(), 0, 500), W(1));
    EXPECT_EQ(a.get<W>(0, 500), std::vector<W>(500, 0));
    EXPECT_EQ(node.pushed(), 0u);
}

TYPED_TEST(SwapCarries, AddArrayIntoFarWords) {
    using W = TypeParam;
    std::vector<W> buffer(64);
    const SwapScanContext context = carry_context(buffer, buffer.size(), 1);
    SpiedFarArray a(1000 * sizeof(W));
    // A carry that runs off the top: 1, every word rewritten.
    a.put(std::vector<W>(300, kFarOnes<W>), 8);
    const std::vector<W> one{1, 0};
    EXPECT_EQ(fp_add_ir<W>(context, a.far(), 8, 300, one.data(), 2, 0), W(1));
    EXPECT_EQ(a.get<W>(8, 300), std::vector<W>(300, 0));
    EXPECT_EQ(a.sizes(true).size(), 1u + 5u);   // A's words, then chunks of at most the buffer's 64
    // The checks fire before any transfer.
    a.clear();
    const std::vector<W> many(65, 1);
    try {
        fp_add_ir<W>(context, a.far(), 0, 100, many.data(), 65, 0);
        ADD_FAILURE() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "fp_add_ir()");
        EXPECT_EQ(e.buffer_size, 64u);
        EXPECT_EQ(e.required_size, 65u);
    }
    try {
        fp_add_ir<W>(context, a.far(), 0, 1, one.data(), 2, 0);
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "fp_add_ir()");
        EXPECT_EQ(e.message, "T is smaller than A.");
    }
    EXPECT_EQ(a.count(), 0u);
}

TYPED_TEST(SwapCarries, AddInPlaceGrowsAndRefuses) {
    using W = TypeParam;
    std::vector<W> buffer(64);
    SpiedFarArray a(100 * sizeof(W));
    SwapContext context;
    context.buffer = buffer.data();
    context.memory_bytes = buffer.size() * sizeof(W);

    // At q = mag: 0 changes nothing, v grows the number by one word.
    SwapFloat<W> x = test::far_view<W>(a, {4, 5, 6}, 2 * sizeof(W), 10, 1, 2);
    x.add_ip(context, 0, 13);
    EXPECT_EQ(x.L, 3u);
    EXPECT_EQ(a.count(), 0u);
    x.add_ip(context, 9, 13);
    EXPECT_EQ(x.L, 4u);
    EXPECT_EQ(a.get<W>(2 * sizeof(W), 4), (std::vector<W>{4, 5, 6, 9}));
    // In the middle, no carry out.
    x.add_ip(context, 1, 11);
    EXPECT_EQ(a.get<W>(2 * sizeof(W), 4), (std::vector<W>{4, 6, 6, 9}));
    EXPECT_EQ(x.L, 4u);
    // At q = exp with a carry through every word: grows by the word 1.
    SwapFloat<W> y = test::far_view<W>(a, {kFarOnes<W>, kFarOnes<W>, kFarOnes<W>}, 40 * sizeof(W), -3, 1, 1);
    y.add_ip(context, 1, -3);
    EXPECT_EQ(y.L, 4u);
    EXPECT_EQ(a.get<W>(40 * sizeof(W), 4), (std::vector<W>{0, 0, 0, 1}));

    // Outside the number, or a zero number: out of range.
    for (int64_t q : {int64_t(-4), int64_t(2)}) {
        a.clear();
        try {
            y.add_ip(context, 1, q);
            ADD_FAILURE() << "no exception at " << q;
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "SwapFloat::add_ip()");
            EXPECT_EQ(e.message, "Magnitude is out of range.");
        }
    }
    SwapFloat<W> zero{&a.far(), 0, 0, 0, 1, 4};
    EXPECT_THROW(zero.add_ip(context, 1, 0), InvalidParametersException);
    // No room for one more word.
    SwapFloat<W> full = test::far_view<W>(a, {1, 2}, 60 * sizeof(W), 0, 1, 0);
    try {
        full.add_ip(context, 1, 0);
        ADD_FAILURE() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "SwapFloat::add_ip()");
        EXPECT_EQ(e.buffer_size, 2u);
        EXPECT_EQ(e.required_size, 3u);
    }
    EXPECT_EQ(a.count(), 0u);
}

// The value of `words` plus `add` at word `at` (any sign), with the carry out
// of the top: what a far carry must leave.
template <typename W>
std::vector<W> gmp_add(const std::vector<W>& words, const test::Mpz& add, int& carry) {
    test::Mpz v, limit;
    test::mpz_from_words(v, words.data(), words.size());
    mpz_add(v, v, add);
    mpz_ui_pow_ui(limit, 2, 8 * sizeof(W) * words.size());
    carry = 0;
    if (mpz_sgn(v.v) < 0) {
        mpz_add(v, v, limit);
        carry = -1;
    } else if (mpz_cmp(v, limit) >= 0) {
        mpz_sub(v, v, limit);
        carry = 1;
    }
    return test::words_from_mpz<W>(v, words.size());
}

TYPED_TEST(SwapCarries, PropertiesAgainstGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(77);
    for (uint64_t buffer_words : {uint64_t(1), uint64_t(5), uint64_t(3000)}) {
        std::vector<W> buffer(buffer_words);
        for (int round = 0; round < 12; round++) {
            const uint64_t tasks = round % 3 == 0 ? 4 : 1;
            const SwapScanContext context = carry_context(buffer, buffer_words, tasks);
            const uint64_t n = 1 + rng() % 2500;
            std::vector<W> words = test::random_words<W>(rng, n, 1 + round % 3);
            SpiedFarArray a((n + 3) * sizeof(W));

            // A signed carry.
            const int c = round % 2 ? 1 : -1;
            a.put(words, 3 * sizeof(W));
            test::Mpz add;
            mpz_set_si(add, c);
            int expected_carry = 0;
            std::vector<W> expected = gmp_add<W>(words, add, expected_carry);
            EXPECT_EQ(swap_add_carry<W>(nullptr, context, c, a.far(), 3 * sizeof(W), n), expected_carry);
            EXPECT_EQ(a.get<W>(3 * sizeof(W), n), expected) << buffer_words << " " << round;

            // An in-memory array with a carry-in, when the buffer holds it.
            const uint64_t na = std::min<uint64_t>(n, std::min<uint64_t>(buffer_words, 1 + rng() % 40));
            const std::vector<W> b = test::random_words<W>(rng, na, 1);
            const W carry_in = static_cast<W>(rng() % 2);
            a.put(words, 3 * sizeof(W));
            test::mpz_from_words(add, b.data(), na);
            mpz_add_ui(add, add, carry_in);
            expected = gmp_add<W>(words, add, expected_carry);
            EXPECT_EQ(fp_add_ir<W>(context, a.far(), 3 * sizeof(W), n, b.data(), na, carry_in),
                      W(expected_carry));
            EXPECT_EQ(a.get<W>(3 * sizeof(W), n), expected) << buffer_words << " " << round;

            // One word at the bottom.
            const W w = static_cast<W>(rng());
            a.put(words, 3 * sizeof(W));
            test::mpz_from_words(add, &w, 1);
            expected = gmp_add<W>(words, add, expected_carry);
            EXPECT_EQ(swap_add_word<W>(nullptr, context, w, a.far(), 3 * sizeof(W), n), W(expected_carry));
            EXPECT_EQ(a.get<W>(3 * sizeof(W), n), expected);
        }
    }
}

TEST(SwapOverlaps, BlockTailsAddIntoTheWindow) {
    // Blocks of B = u * 2^(K - b) = 8 words with overlaps of o = t - u = 3
    // words, window [S, E) = [10, 26): block 1's overlap starts below S,
    // block 3's is clipped at E.
    std::mt19937_64 rng(4);
    const uint64_t u = 8, K = 2, t = 11, b = 2, S = 10, E = 26;
    const uint64_t B = u << (K - b);
    std::vector<uint32_t> window = test::random_words<uint32_t>(rng, E - S, 2);
    std::vector<uint32_t> source = test::random_words<uint32_t>(rng, ((uint64_t(1) << b) - 1) * (t + 1), 0);
    // Expected: each block's tail added at its position, clipped to the
    // window, carries inside the window.
    test::Mpz value, term, limit;
    test::mpz_from_words(value, window.data(), window.size());
    uint64_t o = t - u;
    for (uint64_t j = 1; j < (uint64_t(1) << b); j++) {
        const uint64_t m = j * B;
        if (m >= E) break;
        if (m + o <= S) continue;
        if (m + o > E) o = E - m;
        const uint32_t* tail = source.data() + (j - 1) * (t + 1);
        const uint64_t lo = std::max(m, S);
        test::mpz_from_words(term, tail + (lo - m), m + o - lo);
        mpz_mul_2exp(term, term, 32 * (lo - S));
        mpz_add(value, value, term);
    }
    mpz_ui_pow_ui(limit, 2, 32 * (E - S));
    mpz_mod(value, value, limit);

    SpiedFarArray a((E - S + 2) * 4);
    a.put(window, 8);
    std::vector<uint32_t> buffer(16);
    const SwapScanContext context = carry_context(buffer, buffer.size(), 1);
    swap_add_overlaps(context, SwapOverlaps{&a.far(), 8, S, E, u, K, t}, source.data(), b);
    EXPECT_EQ(a.get<uint32_t>(8, E - S), test::words_from_mpz<uint32_t>(value, E - S));
    // b = 0: nothing.
    a.clear();
    swap_add_overlaps(context, SwapOverlaps{&a.far(), 8, S, E, u, K, t}, source.data(), 0);
    EXPECT_EQ(a.count(), 0u);
}

}  // namespace
}  // namespace kvp
