// Carries into far memory: the edge cases of the carry walk, one word, word
// arrays and far floats, and property tests against GMP over random far
// arrays with buffers of one word, a few words and many; the carries of rows
// of blocks, the injections of carry entries through a window and the
// clipped stores, against GMP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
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
    swap_add_overlaps(context, SwapOverlaps{{&a.far(), 8, S, E}, u, K, t}, source.data(), b);
    EXPECT_EQ(a.get<uint32_t>(8, E - S), test::words_from_mpz<uint32_t>(value, E - S));
    // b = 0: nothing.
    a.clear();
    swap_add_overlaps(context, SwapOverlaps{{&a.far(), 8, S, E}, u, K, t}, source.data(), 0);
    EXPECT_EQ(a.count(), 0u);
}

// ------------------------------------------------------------ block carries

// Counts the words a carry walk reports.
class CarryCountIteration final : public StatusIteration {
public:
    std::unique_ptr<StatusIteration> make_iteration(ColorString, uint64_t, int, char) override { return nullptr; }
    void update(int) override {}
    uint64_t get_completed(StatusTree&) override { return done; }
    void pop_frame(StatusFrame&) override {}
    void push_text(ColorString) override {}
    void push_text(std::vector<ColorString>) override {}
    StatusNode* push_node(std::unique_ptr<StatusNode>&&) override { return nullptr; }
    void add_completed(uint64_t n) override { done += n; }
    uint64_t completed() const override { return done; }
    uint64_t done = 0;
};

// Keeps the iteration a walk opens on it, and its label and total.
class CarryCountNode final : public StatusNode {
public:
    StatusTree get_tree() override { return {}; }
    std::unique_ptr<StatusNode> make_node() override { return nullptr; }
    std::unique_ptr<StatusNode> make_node(ColorString) override { return nullptr; }
    std::unique_ptr<StatusIteration> make_iteration(ColorString label_, uint64_t total_, int, char) override {
        label = label_;
        total = total_;
        return std::make_unique<CarryCountIteration>();
    }
    void update(int) override {}
    void pop_frame(StatusFrame&) override { popped++; }
    void push_text(ColorString) override {}
    void push_text(std::vector<ColorString>) override {}
    StatusNode* push_node(std::unique_ptr<StatusNode>&&) override { return nullptr; }
    StatusIteration* push_node(std::unique_ptr<StatusIteration>&& child) override {
        held.reset(static_cast<CarryCountIteration*>(child.release()));
        return held.get();
    }
    ColorString label;
    uint64_t total = 0;
    int popped = 0;
    std::unique_ptr<CarryCountIteration> held;
};

// The block carries as one sum: the carry of block i (at P + i * T, at most
// E) added at its block's start into the words [P, min(P + K * T, E)), the
// overflow of that range returned.
template <typename W>
int gmp_block_carries(std::vector<W>& words, const std::vector<CarryPair>& pairs, uint64_t K, uint64_t T,
                      uint64_t E, uint64_t P) {
    const uint64_t top = std::min(P + K * T, E);
    const uint64_t bits = 8 * sizeof(W);
    test::Mpz v, term, high;
    test::mpz_from_words(v, words.data() + P, top - P);
    for (uint64_t i = 0; i < K && P + i * T <= E; i++) {
        mpz_set_si(term, pairs[i].carry);
        mpz_mul_2exp(term, term, bits * i * T);
        mpz_add(v, v, term);
    }
    mpz_fdiv_q_2exp(high, v, bits * (top - P));
    mpz_fdiv_r_2exp(v, v, bits * (top - P));
    const std::vector<W> low = test::words_from_mpz<W>(v, top - P);
    std::copy(low.begin(), low.end(), words.begin() + P);
    return static_cast<int>(mpz_get_si(high));
}

TYPED_TEST(SwapCarries, BlockCarriesAgainstGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(91);
    const uint64_t K = 6, T = 37, P = 5;
    // Ended by the block count; by E inside block 3; by a block that starts
    // at E; by E past the blocks' end.
    for (uint64_t E : {P + K * T + 10, P + 3 * T + 11, P + 4 * T, P + K * T}) {
        for (uint64_t buffer_words : {uint64_t(5), uint64_t(4096)}) {
            for (int pattern : {0, 1, 2}) {
                std::vector<W> buffer(buffer_words);
                const SwapScanContext context = carry_context(buffer, buffer_words, pattern == 1 ? 4 : 1);
                const uint64_t n = P + K * T + 20;
                std::vector<W> words = test::random_words<W>(rng, n, pattern);
                std::vector<CarryPair> pairs(K);
                for (CarryPair& pair : pairs) pair = CarryPair{kBlockMixed, static_cast<int8_t>(int(rng() % 3) - 1)};
                SpiedFarArray a(n * sizeof(W));
                a.put(words, 0);
                CarryCountNode node;
                const int8_t carry = swap_apply_block_carries<W>(&node, context, pairs.data(), K, T, E, a.far(),
                                                                 0, P);
                const int expected = gmp_block_carries<W>(words, pairs, K, T, E, P);
                EXPECT_EQ(int{carry}, expected) << E << " " << buffer_words << " " << pattern;
                EXPECT_EQ(a.get<W>(0, n), words) << E << " " << buffer_words << " " << pattern;
                EXPECT_EQ(node.label.color, 'Y');
                EXPECT_EQ(node.label.text, "Carry: ");
                EXPECT_EQ(node.total, E);
                EXPECT_EQ(node.popped, 1);
                EXPECT_LE(node.held->done, std::min(P + K * T, E) - P);
            }
        }
    }
}

TYPED_TEST(SwapCarries, BlockCarriesRippleThroughBlocks) {
    using W = TypeParam;
    std::vector<W> buffer(16);
    const SwapScanContext context = carry_context(buffer, buffer.size(), 1);
    const uint64_t K = 5, T = 40, E = 300, P = 2;
    SpiedFarArray a(E * sizeof(W));
    // +1 at block 0 passes blocks 0 to 2 of all ones and dies at the first
    // word of block 3.
    std::vector<W> words(E, kFarOnes<W>);
    words[P + 3 * T] = 7;
    a.put(words, 0);
    std::vector<CarryPair> pairs(K, CarryPair{kBlockMixed, 0});
    pairs[0].carry = 1;
    CarryCountNode node;
    EXPECT_EQ(swap_apply_block_carries<W>(&node, context, pairs.data(), K, T, E, a.far(), 0, P), 0);
    std::vector<W> expected = words;
    std::fill(expected.begin() + P, expected.begin() + P + 3 * T, W(0));
    expected[P + 3 * T] = 8;
    EXPECT_EQ(a.get<W>(0, E), expected);
    // Every word of blocks 0 to 2, then one chunk of block 3; the zero
    // carry of block 4 counts its words without moving any.
    EXPECT_EQ(node.held->done, 3 * T + 16 + T);
    // -1 into zeros borrows through every block and leaves the last one.
    a.put(std::vector<W>(E, 0), 0);
    EXPECT_EQ(swap_apply_block_carries<W>(nullptr, context, pairs.data(), 0, T, E, a.far(), 0, P), 0);
    EXPECT_EQ(a.count(), 0u);
    pairs[0].carry = -1;
    EXPECT_EQ(swap_apply_block_carries<W>(nullptr, context, pairs.data(), K, T, E, a.far(), 0, P), -1);
    expected.assign(E, 0);
    std::fill(expected.begin() + P, expected.begin() + P + K * T, kFarOnes<W>);
    EXPECT_EQ(a.get<W>(0, E), expected);
    // Zero carries move no word.
    a.clear();
    pairs[0].carry = 0;
    EXPECT_EQ(swap_apply_block_carries<W>(nullptr, context, pairs.data(), K, T, E, a.far(), 0, P), 0);
    EXPECT_EQ(a.count(), 0u);
}

// ----------------------------------------------------- injections and stores

constexpr uint64_t kInjectGuard = 3;   // words kept around the window

// What an injection must leave in the window's words (positions S ..) with
// the value v (any sign) added over the k words at `at`, read as zeros
// outside the window; returns the carry that leaves E.
std::vector<uint32_t> gmp_inject(const std::vector<uint32_t>& window, uint64_t S, uint64_t at, uint64_t k,
                                 mpz_srcptr v, int& carry) {
    const uint64_t E = S + window.size();
    auto inside = [&](uint64_t p) { return p >= S && p < E; };
    std::vector<uint32_t> out = window;
    std::vector<uint32_t> touched(k, 0);
    for (uint64_t r = 0; r < k; r++)
        if (inside(at + r)) touched[r] = window[at + r - S];
    test::Mpz z, high;
    test::mpz_from_words(z, touched.data(), k);
    mpz_add(z, z, v);
    mpz_fdiv_q_2exp(high, z, 32 * k);
    mpz_fdiv_r_2exp(z, z, 32 * k);
    touched = test::words_from_mpz<uint32_t>(z, k);
    for (uint64_t r = 0; r < k; r++)
        if (inside(at + r)) out[at + r - S] = touched[r];
    carry = 0;
    const uint64_t top = at + k;
    if (mpz_sgn(high.v) == 0 || top < S || top >= E) return out;
    test::mpz_from_words(z, out.data() + (top - S), E - top);
    mpz_add(z, z, high);
    mpz_fdiv_q_2exp(high, z, 32 * (E - top));
    mpz_fdiv_r_2exp(z, z, 32 * (E - top));
    const std::vector<uint32_t> rest = test::words_from_mpz<uint32_t>(z, E - top);
    std::copy(rest.begin(), rest.end(), out.begin() + (top - S));
    carry = static_cast<int>(mpz_get_si(high.v));
    return out;
}

// The value of a limb record with its carry-in.
void limb_value(mpz_t v, const int64_t* record, uint32_t n, int32_t carry_in) {
    test::Mpz term;
    mpz_set_si(v, carry_in);
    for (uint32_t j = 0; j < n; j++) {
        mpz_set_si(term, record[j]);
        mpz_mul_2exp(term, term, 48 * j);
        mpz_add(v, v, term);
    }
}

// The value of k two's-complement words with the carry-in.
void word_value(mpz_t v, const uint32_t* value, uint32_t k, int32_t carry_in) {
    test::Mpz term;
    test::mpz_from_words(v, value, k);
    if ((value[k - 1] >> 31) != 0) {
        mpz_ui_pow_ui(term, 2, 32 * k);
        mpz_sub(v, v, term);
    }
    mpz_set_si(term, carry_in);
    mpz_add(v, v, term);
}

// A window [S, S + length) at byte 4 * kInjectGuard of a far array with guard
// words around it.
struct InjectionWindow {
    uint64_t S;
    std::vector<uint32_t> guard_low, window, guard_high;
    SpiedFarArray array;
    InjectionWindow(std::mt19937_64& rng, uint64_t S_, uint64_t length, int pattern)
        : S(S_),
          guard_low(test::random_words<uint32_t>(rng, kInjectGuard)),
          window(test::random_words<uint32_t>(rng, length, pattern)),
          guard_high(test::random_words<uint32_t>(rng, kInjectGuard)),
          array((length + 2 * kInjectGuard) * 4) {
        array.put(guard_low, 0);
        array.put(window, kInjectGuard * 4);
        array.put(guard_high, (kInjectGuard + length) * 4);
    }
    SwapWindow far() { return SwapWindow{&array.far(), kInjectGuard * 4, S, S + window.size()}; }
    // The window's words; the guards must be untouched.
    std::vector<uint32_t> words() {
        EXPECT_EQ(array.get<uint32_t>(0, kInjectGuard), guard_low);
        EXPECT_EQ(array.get<uint32_t>((kInjectGuard + window.size()) * 4, kInjectGuard), guard_high);
        return array.get<uint32_t>(kInjectGuard * 4, window.size());
    }
};

// Random entries at every position from below the window to above it, into
// short windows of random, mostly-ones and mostly-zero words, with buffers
// of a few words and many; `inject` runs the injection of `entry` and
// `value` sets the entry's value.
template <class Entry, class Inject, class Value>
void check_injections(std::mt19937_64& rng, uint64_t k, Entry&& entry, Inject&& inject, Value&& value) {
    const uint64_t S = 30, length = 40;
    for (uint64_t buffer_words : {uint64_t(5), uint64_t(4096)}) {
        std::vector<uint32_t> buffer(buffer_words);
        const SwapScanContext context = carry_context(buffer, buffer_words, 1);
        for (uint64_t at = S - k - 2; at <= S + length + 2; at++) {
            for (int pattern : {0, 1, 2}) {
                InjectionWindow w(rng, S, length, pattern);
                const auto e = entry(pattern);
                const int32_t carry_in =
                    rng() % 5 == 0 ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 3) - 1;
                test::Mpz v;
                value(v.v, e, carry_in);
                int expected_carry = 0;
                const std::vector<uint32_t> expected = gmp_inject(w.window, S, at, k, v.v, expected_carry);
                EXPECT_EQ(inject(context, e, carry_in, w.far(), at), expected_carry) << at << " " << pattern;
                EXPECT_EQ(w.words(), expected) << at << " " << pattern;
            }
        }
    }
}

template <uint32_t N>
void check_limb_injections(std::mt19937_64& rng) {
    using Record = std::vector<int64_t>;
    check_injections(
        rng, kInjectLimbWords<N>,
        [&](int pattern) {
            // Pieces of either sign, up to 2^61; small ones (a carry of +-1)
            // on the runs of ones and zeros.
            Record record(N);
            for (int64_t& c : record)
                c = pattern == 0 ? static_cast<int64_t>(rng() >> 2) - (int64_t(1) << 61)
                                 : static_cast<int64_t>(rng() % 3) - 1;
            return record;
        },
        [](const SwapScanContext& context, const Record& record, int32_t carry_in, const SwapWindow& window,
           uint64_t at) { return swap_inject_carry<N>(context, record.data(), carry_in, window, at); },
        [](mpz_t v, const Record& record, int32_t carry_in) { limb_value(v, record.data(), N, carry_in); });
}

template <uint32_t K>
void check_word_injections(std::mt19937_64& rng) {
    using Value = std::vector<uint32_t>;
    check_injections(
        rng, K, [&](int pattern) { return test::random_words<uint32_t>(rng, K, pattern); },
        [](const SwapScanContext& context, const Value& value, int32_t carry_in, const SwapWindow& window,
           uint64_t at) { return swap_inject_carry4<K>(context, value.data(), carry_in, window, at); },
        [](mpz_t v, const Value& value, int32_t carry_in) { word_value(v, value.data(), K, carry_in); });
}

TEST(SwapInjections, LimbEntriesAgainstGmp) {
    std::mt19937_64 rng(31);
    static_assert(kInjectLimbWords<3> == 5 && kInjectLimbWords<4> == 7 && kInjectLimbWords<5> == 8 &&
                  kInjectLimbWords<6> == 10);
    check_limb_injections<3>(rng);
    check_limb_injections<4>(rng);
    check_limb_injections<5>(rng);
    check_limb_injections<6>(rng);
}

TEST(SwapInjections, WordEntriesAgainstGmp) {
    std::mt19937_64 rng(32);
    check_word_injections<4>(rng);
    check_word_injections<6>(rng);
    check_word_injections<8>(rng);
    check_word_injections<10>(rng);
    check_word_injections<12>(rng);
}

TEST(SwapInjections, CarriesWalkThroughChunksAndLeaveTheWindow) {
    const uint64_t S = 10, E = 710;
    std::vector<uint32_t> buffer(4096);
    const SwapScanContext context = carry_context(buffer, buffer.size(), 1);
    SpiedFarArray a((E - S) * 4);
    const SwapWindow window{&a.far(), 0, S, E};
    const int64_t one[3] = {1, 0, 0};
    const int64_t minus_one[3] = {-1, 0, 0};

    // +1 into all ones: every word above the entry, in chunks of 64, 128,
    // 256 and what is left, then out of the window.
    a.put(std::vector<uint32_t>(E - S, 0xFFFFFFFFu), 0);
    EXPECT_EQ(swap_inject_carry<3>(context, one, 0, window, S + 20), 1);
    std::vector<uint32_t> expected(E - S, 0);
    std::fill(expected.begin(), expected.begin() + 20, 0xFFFFFFFFu);
    EXPECT_EQ(a.get<uint32_t>(0, E - S), expected);
    const uint64_t above = E - (S + 25);
    EXPECT_EQ(a.sizes(false), (std::vector<uint64_t>{5 * 4, 64 * 4, 128 * 4, 256 * 4, (above - 448) * 4}));
    // A carry that dies at word 300 of the window stops there.
    std::vector<uint32_t> words(E - S, 0xFFFFFFFFu);
    words[300] = 0;
    a.put(words, 0);
    EXPECT_EQ(swap_inject_carry<3>(context, one, 0, window, S + 20), 0);
    expected.assign(E - S, 0xFFFFFFFFu);
    std::fill(expected.begin() + 20, expected.begin() + 300, 0u);
    expected[300] = 1;
    EXPECT_EQ(a.get<uint32_t>(0, E - S), expected);
    EXPECT_EQ(a.sizes(true), (std::vector<uint64_t>{5 * 4, 64 * 4, 128 * 4, 256 * 4}));
    // -1 into zeros borrows out of the window.
    a.put(std::vector<uint32_t>(E - S, 0), 0);
    EXPECT_EQ(swap_inject_carry<3>(context, minus_one, 0, window, S), -1);
    EXPECT_EQ(a.get<uint32_t>(0, E - S), std::vector<uint32_t>(E - S, 0xFFFFFFFFu));
    // A value of all ones into zeros: its words all ones, and a borrow
    // upward.
    a.put(std::vector<uint32_t>(E - S, 0), 0);
    const std::vector<uint32_t> ones(12, 0xFFFFFFFFu);
    EXPECT_EQ(swap_inject_carry4<12>(context, ones.data(), 0, window, S + 100), -1);
    expected.assign(E - S, 0);
    std::fill(expected.begin() + 100, expected.end(), 0xFFFFFFFFu);
    EXPECT_EQ(a.get<uint32_t>(0, E - S), expected);
    // A carry out of the touched words at E, or above it, is dropped.
    for (uint64_t at : {E - 5, E - 2}) {
        a.put(std::vector<uint32_t>(E - S, 0xFFFFFFFFu), 0);
        EXPECT_EQ(swap_inject_carry<3>(context, one, 0, window, at), 0);
        expected.assign(E - S, 0xFFFFFFFFu);
        std::fill(expected.begin() + (at - S), expected.end(), 0u);
        EXPECT_EQ(a.get<uint32_t>(0, E - S), expected);
    }
    // Wholly below the window: nothing read or written.
    a.clear();
    EXPECT_EQ(swap_inject_carry<3>(context, minus_one, 0, window, S - 6), 0);
    EXPECT_EQ(swap_inject_carry4<4>(context, ones.data(), 0, window, E), 0);
    EXPECT_EQ(a.count(), 0u);
    // No buffer: refused before any transfer.
    const SwapScanContext none = carry_context(buffer, 0, 1);
    EXPECT_THROW(swap_inject_carry<3>(none, one, 0, window, S), BufferTooSmallException);
    EXPECT_THROW(swap_inject_carry4<4>(none, ones.data(), 0, window, S), BufferTooSmallException);
    EXPECT_EQ(a.count(), 0u);
}

TEST(SwapInjections, EntriesByIndex) {
    std::mt19937_64 rng(33);
    std::vector<uint32_t> buffer(64);
    const SwapScanContext context = carry_context(buffer, buffer.size(), 1);
    const uint64_t S = 4, E = 60;
    const std::vector<uint32_t> window = test::random_words<uint32_t>(rng, E - S);
    SpiedFarArray a((E - S) * 4);
    SpiedFarArray b((E - S) * 4);
    // Entry i of an array is the record or value at i times the entry size.
    std::vector<int64_t> limbs(3 * 6);
    for (int64_t& c : limbs) c = static_cast<int64_t>(rng() >> 4) - (int64_t(1) << 59);
    const std::vector<uint32_t> values = test::random_words<uint32_t>(rng, 3 * 10);
    for (uint64_t i = 0; i < 3; i++) {
        a.put(window, 0);
        b.put(window, 0);
        const SwapCarryEntries limb_entries{limbs.data(), true, 6};
        EXPECT_EQ(limb_entries.inject(context, i, -3, SwapWindow{&a.far(), 0, S, E}, 10 + i),
                  swap_inject_carry<6>(context, limbs.data() + 6 * i, -3, SwapWindow{&b.far(), 0, S, E}, 10 + i));
        EXPECT_EQ(a.get<uint32_t>(0, E - S), b.get<uint32_t>(0, E - S));
        const SwapCarryEntries word_entries{values.data(), false, 10};
        EXPECT_EQ(word_entries.inject(context, i, 2, SwapWindow{&a.far(), 0, S, E}, 20 + i),
                  swap_inject_carry4<10>(context, values.data() + 10 * i, 2, SwapWindow{&b.far(), 0, S, E},
                                         20 + i));
        EXPECT_EQ(a.get<uint32_t>(0, E - S), b.get<uint32_t>(0, E - S));
    }
    // A shape no injection serves is refused before any transfer.
    a.clear();
    const std::vector<SwapCarryEntries> odd_shapes{{limbs.data(), true, 2},
                                                   {limbs.data(), true, 7},
                                                   {values.data(), false, 5},
                                                   {values.data(), false, 14}};
    for (const SwapCarryEntries& odd : odd_shapes) {
        try {
            odd.inject(context, 0, 0, SwapWindow{&a.far(), 0, S, E}, 10);
            ADD_FAILURE() << "no exception for " << odd.units;
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "SwapCarryEntries::inject()");
            EXPECT_EQ(e.message, "Unsupported carry entry.");
        }
    }
    EXPECT_EQ(a.count(), 0u);
}

TEST(SwapInjections, ClippedStoresKeepToTheWindow) {
    std::mt19937_64 rng(34);
    const uint64_t S = 100, E = 120;
    const std::vector<uint32_t> run = test::random_words<uint32_t>(rng, 30);
    const std::vector<uint32_t> before = test::random_words<uint32_t>(rng, E - S + 2 * kInjectGuard);
    SpiedFarArray a(before.size() * 4);
    const SwapWindow window{&a.far(), kInjectGuard * 4, S, E};
    // (c, d): across the bottom edge, across the top edge, across both, inside,
    // ending at S, starting at E.
    const std::vector<std::pair<uint64_t, uint64_t>> runs{{95, 10}, {112, 12}, {90, 30},
                                                          {103, 6}, {90, 10},  {120, 4}};
    for (auto [c, d] : runs) {
        a.put(before, 0);
        swap_store_clipped(window, run.data(), c, d);
        std::vector<uint32_t> expected = before;
        for (uint64_t p = std::max(c, S); p < std::min(c + d, E); p++) expected[kInjectGuard + p - S] = run[p - c];
        EXPECT_EQ(a.get<uint32_t>(0, before.size()), expected) << c << " " << d;
        EXPECT_EQ(a.count(), c + d <= S || c >= E ? 0u : 1u) << c << " " << d;
    }
}


// ------------------------------------------------ long walks, read ahead

// The end of the chunk (64, 128, ... words, at most m, cut at n) that holds
// word k; n when k is past the top.
uint64_t walk_chunk_end(uint64_t n, uint64_t m, uint64_t k) {
    uint64_t done = 0;
    uint64_t d = 32;
    while (done < n) {
        d = std::min({2 * d, m, n - done});
        done += d;
        if (k < done) return done;
    }
    return n;
}

template <typename W>
SwapScanContext walk_context(std::vector<W>& buffer, uint64_t tasks, AsyncLauncher* launcher) {
    SwapScanContext context = carry_context(buffer, buffer.size(), tasks);
    context.launcher = launcher;
    return context;
}

// Ones below word k, then a word the carry stops at (or zeros below k and a
// non-zero word for a borrow), random words above.
template <typename W>
std::vector<W> walk_words(std::mt19937_64& rng, uint64_t n, uint64_t k, int carry) {
    std::vector<W> words = test::random_words<W>(rng, n);
    for (uint64_t i = 0; i < std::min(k, n); i++) words[i] = carry > 0 ? kFarOnes<W> : W(0);
    if (k < n) words[k] = carry > 0 ? W(7) : W(8);
    return words;
}

TYPED_TEST(SwapCarries, LongWalksCrossManyRoundsAgainstGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(123);
    const uint64_t n = 30000;
    // Too small to read ahead, the smallest that does, an odd one, and one
    // past the whole range.
    for (uint64_t buffer_words : {uint64_t(5), uint64_t(2048), uint64_t(3001), uint64_t(40000)}) {
        std::vector<W> buffer(buffer_words);
        for (int round = 0; round < 6; round++) {
            const SwapScanContext context = walk_context(buffer, round % 2 ? 3 : 1, nullptr);
            const int c = round % 3 == 2 ? -1 : 1;
            // Off the top, or dying anywhere from the small chunks up.
            const uint64_t k = round < 2 ? n : rng() % n;
            const std::vector<W> words = walk_words<W>(rng, n, k, c);
            SpiedFarArray a((n + 2) * sizeof(W));
            a.put(words, 2 * sizeof(W));
            a.far().reset_counters();
            test::Mpz add;
            mpz_set_si(add, c);
            int expected_carry = 0;
            const std::vector<W> expected = gmp_add<W>(words, add, expected_carry);
            CarryCountIteration iteration;
            EXPECT_EQ(swap_add_carry<W>(&iteration, context, c, a.far(), 2 * sizeof(W), n), expected_carry);
            EXPECT_EQ(a.get<W>(2 * sizeof(W), n), expected) << buffer_words << " " << k;
            // Counted by whole chunks, as far as the carry went.
            EXPECT_EQ(iteration.done, walk_chunk_end(n, buffer_words, k)) << buffer_words << " " << k;
            // Written up to the carry's chunk at most; read at most one
            // piece further.
            const uint64_t written = a.far().bytes_written() / sizeof(W);
            EXPECT_GT(written, std::min(k, n - 1));
            EXPECT_LE(written, walk_chunk_end(n, buffer_words, k));
            EXPECT_LE(a.far().bytes_read() / sizeof(W), std::min(n, written + buffer_words / 2));

            // The same through an array added at the bottom, and one word.
            a.put(words, 2 * sizeof(W));
            const W one = 1;
            if (c > 0) {
                EXPECT_EQ(fp_add_ir<W>(context, a.far(), 2 * sizeof(W), n, &one, 1, 0), W(expected_carry));
                EXPECT_EQ(a.get<W>(2 * sizeof(W), n), expected) << buffer_words << " " << k;
                a.put(words, 2 * sizeof(W));
                EXPECT_EQ(swap_add_word<W>(nullptr, context, one, a.far(), 2 * sizeof(W), n), W(expected_carry));
                EXPECT_EQ(a.get<W>(2 * sizeof(W), n), expected) << buffer_words << " " << k;
            }
        }
    }
}

TYPED_TEST(SwapCarries, CarryDyingInAReadAheadRoundLeavesTheWordsAbove) {
    using W = TypeParam;
    std::mt19937_64 rng(124);
    // A buffer of 4096 words: chunks of 64 to 512 words one at a time (960
    // words), then read ahead in pieces of at most 2048: [960, 1984),
    // [1984, 4032), then the chunk [4032, 8128) as [4032, 6080) and
    // [6080, 8128), the next chunk from [8128, 10176) on.
    struct Case {
        uint64_t n, k;             // words, the word the carry dies at
        uint64_t written, read;    // words stored and loaded
    };
    const std::vector<Case> cases{
        {20000, 5000, 6080, 8128},     // in a chunk's first piece
        {20000, 7000, 8128, 10176},    // in its second piece
        {9000, 8500, 9000, 9000},      // in the last piece: nothing to read ahead
    };
    for (bool inline_jobs : {false, true}) {
        for (const Case& t : cases) {
            test::InlineLauncher launcher;
            std::vector<W> buffer(4096);
            const SwapScanContext context = walk_context(buffer, 2, inline_jobs ? &launcher : nullptr);
            const std::vector<W> words = walk_words<W>(rng, t.n, t.k, 1);
            SpiedFarArray a(t.n * sizeof(W));
            a.put(words, 0);
            a.far().reset_counters();
            CarryCountIteration iteration;
            EXPECT_EQ(swap_add_carry<W>(&iteration, context, 1, a.far(), 0, t.n), 0);
            // Zeros below k, k incremented, every word above as it was.
            std::vector<W> expected = words;
            std::fill(expected.begin(), expected.begin() + t.k, W(0));
            expected[t.k] = 8;
            EXPECT_EQ(a.get<W>(0, t.n), expected) << t.k;
            EXPECT_EQ(a.far().bytes_written(), t.written * sizeof(W)) << t.k;
            EXPECT_EQ(a.far().bytes_read(), t.read * sizeof(W)) << t.k;
            EXPECT_EQ(a.far().high_water(), t.read * sizeof(W)) << t.k;
            // The whole chunk of the carry's word is counted.
            EXPECT_EQ(iteration.done, walk_chunk_end(t.n, 4096, t.k)) << t.k;
            std::vector<uint64_t> loads = a.sizes(false);
            std::sort(loads.begin(), loads.end());
            std::vector<uint64_t> want;
            for (uint64_t d : {64, 128, 256, 512, 1024, 2048}) want.push_back(d * sizeof(W));
            while (want.size() < loads.size()) want.push_back(2048 * sizeof(W));
            if (t.n == 9000) want.back() = (9000 - 8128) * sizeof(W);
            std::sort(want.begin(), want.end());
            EXPECT_EQ(loads, want) << t.k;
            EXPECT_EQ(a.sizes(true).size(), loads.size() - (t.read > t.written ? 1 : 0)) << t.k;
            // The long pieces went through the context's launcher.
            if (inline_jobs) {
                EXPECT_EQ(launcher.jobs, 2 * loads.size() - 4 - 4 - (t.read > t.written ? 1 : 0));
            }
        }
    }
}

TYPED_TEST(SwapCarries, FailedReadAheadIsDroppedAndANeededReadRaises) {
    using W = TypeParam;
    std::mt19937_64 rng(125);
    const uint64_t n = 20000, k = 5000;
    const std::vector<W> words = walk_words<W>(rng, n, k, 1);
    std::vector<W> buffer(4096);
    const SwapScanContext context = walk_context(buffer, 1, nullptr);
    auto fail_load_at = [](SpiedFarArray& a, uint64_t word) {
        a.allocator().set_failure_hook([word](const test::InMemoryFarArray& array, bool store, uint64_t offset,
                                              uint64_t) {
            if (!store && offset == word * sizeof(W)) {
                throw FileIO::FileException(5, "InMemoryFarArray", array.name(), "Transfer failed.");
            }
        });
    };
    // The piece read ahead past the carry's word: its failure does not
    // concern the walk.
    SpiedFarArray a(n * sizeof(W));
    a.put(words, 0);
    fail_load_at(a, 6080);
    EXPECT_EQ(swap_add_carry<W>(nullptr, context, 1, a.far(), 0, n), 0);
    std::vector<W> expected = words;
    std::fill(expected.begin(), expected.begin() + k, W(0));
    expected[k] = 8;
    EXPECT_EQ(a.get<W>(0, n), expected);
    // The piece holding it: the walk raises, the pieces below it stored,
    // nothing from it on.
    SpiedFarArray b(n * sizeof(W));
    b.put(words, 0);
    fail_load_at(b, 4032);
    EXPECT_THROW(swap_add_carry<W>(nullptr, context, 1, b.far(), 0, n), FileIO::FileException);
    expected = words;
    std::fill(expected.begin(), expected.begin() + 4032, W(0));
    EXPECT_EQ(b.get<W>(0, n), expected);
}

TYPED_TEST(SwapCarries, ClassifyingWalkReadsAheadWithTheSameResult) {
    using W = TypeParam;
    std::mt19937_64 rng(126);
    const uint64_t n = 25000;
    for (uint64_t buffer_words : {uint64_t(7), uint64_t(2048), uint64_t(5000)}) {
        std::vector<W> buffer(buffer_words);
        const SwapScanContext context = walk_context(buffer, 3, nullptr);
        // Through uniform words to the top; a carry dying in mixed words; a
        // zero carry over all ones, classified to the top.
        for (int round = 0; round < 3; round++) {
            const uint64_t k = round == 1 ? 3000 + rng() % 20000 : n;
            std::vector<W> words = walk_words<W>(rng, n, k, 1);
            const SignedWord<W> c = round == 2 ? 0 : 1;
            SpiedFarArray a(n * sizeof(W));
            a.put(words, 0);
            const uint16_t out = fp_ksr_carry_t<W>(nullptr, context, c, a.far(), 0, n);
            const uint16_t ref = bp_ksr_carry<W>(c, words.data(), n);
            EXPECT_EQ(a.get<W>(0, n), words) << buffer_words << " " << round;
            EXPECT_EQ(out, ref) << buffer_words << " " << round;
        }
    }
}

}  // namespace
}  // namespace kvp
