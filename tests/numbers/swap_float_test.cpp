// The far-memory float view and its word utilities over the tests' in-memory
// far memory, whose transfers a spy records: word access, ranges, compare,
// strips, normalisation, truncation, two's complement, double estimates and
// digit-count texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "numbers/compute_context.h"
#include "numbers/dd_parse.h"
#include "numbers/numbers_fixture.h"
#include "numbers/swap_fixture.h"
#include "numbers/swap_float.h"
#include "platform/system/status_nodes.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::SpiedFarArray;

template <typename W>
constexpr W kAll = static_cast<W>(~W(0));

template <typename W>
class SwapFloatView : public testing::Test {};
TYPED_TEST_SUITE(SwapFloatView, test::WordTypes);

TYPED_TEST(SwapFloatView, WordReadsOnlyInsideTheStoredRange) {
    using W = TypeParam;
    SpiedFarArray a(64 * sizeof(W));
    const SwapFloat<W> x = test::far_view<W>(a, {11, 22, 33}, 2 * sizeof(W), -1, 1);
    EXPECT_EQ(x.word(-2), W(0));
    EXPECT_EQ(x.word(2), W(0));
    EXPECT_EQ(a.count(), 0u);
    EXPECT_EQ(x.word(-1), W(11));
    EXPECT_EQ(x.word(1), W(33));
    EXPECT_EQ(a.sizes(false), (std::vector<uint64_t>{sizeof(W), sizeof(W)}));
    EXPECT_EQ(x.mag(), 2);
    EXPECT_EQ(x.sign_int(), 1);
    EXPECT_EQ(SwapFloat<W>{}.sign_int(), 0);
    // Top word 33 has 6 bits; two words below it from position -1.
    EXPECT_EQ(x.bit_length(), 1 * int64_t(8 * sizeof(W)) + 6);
}

TYPED_TEST(SwapFloatView, ReadRangeStraddlingBothEndsGivesZerosWordsZeros) {
    using W = TypeParam;
    SpiedFarArray a(64 * sizeof(W));
    const SwapFloat<W> x = test::far_view<W>(a, {1, 2, 3, 4}, 5 * sizeof(W), 10, 1);
    std::vector<W> out(9, W(77));
    ComputeContext serial;
    x.read_range(serial, out.data(), 8, 9);
    EXPECT_EQ(out, (std::vector<W>{0, 0, 1, 2, 3, 4, 0, 0, 0}));
    EXPECT_EQ(a.sizes(false), (std::vector<uint64_t>{4 * sizeof(W)}));   // one load
    // Wholly outside: zeros, no read; on the tasks of a threaded context.
    SwapContext threaded;
    threaded.parallelizer = &test::threaded_parallelizer();
    threaded.tasks = 4;
    std::vector<W> far_out(20000, W(5));
    x.read_range(threaded, far_out.data(), 14, far_out.size());
    EXPECT_EQ(far_out, std::vector<W>(20000, 0));
    x.read_range(threaded, far_out.data(), -20000, far_out.size());
    EXPECT_EQ(far_out, std::vector<W>(20000, 0));
    EXPECT_EQ(a.sizes(false).size(), 1u);
}

TYPED_TEST(SwapFloatView, CompareDecidesByMagnitudeThenTopFourWords) {
    using W = TypeParam;
    SpiedFarArray a(64 * sizeof(W));
    SpiedFarArray b(64 * sizeof(W));
    const SwapFloat<W> zero{&a.far(), 0, 0, 0, 1, 0};
    SwapFloat<W> x = test::far_view<W>(a, {9, 1, 2, 3, 4}, 0, 0, 1);
    SwapFloat<W> y = test::far_view<W>(b, {8, 1, 2, 3, 4}, 0, 0, 0);
    EXPECT_EQ(zero.compare(zero), 0);
    EXPECT_EQ(zero.compare(x), -1);
    EXPECT_EQ(x.compare(zero), 1);
    // Different mag: no word read.
    SwapFloat<W> shifted = y;
    shifted.shift(1);
    EXPECT_EQ(x.compare(shifted), -1);
    EXPECT_EQ(shifted.compare(x), 1);
    EXPECT_EQ(a.count() + b.count(), 0u);
    // Equal top four words, different below: undecided.
    EXPECT_EQ(x.compare(y), 0);
    EXPECT_EQ(a.sizes(false), (std::vector<uint64_t>{4 * sizeof(W)}));
    // A difference in the top four decides; missing words read as 0.
    const SwapFloat<W> shorter = test::far_view<W>(b, {2, 3, 4}, 0, 2, 1);
    EXPECT_EQ(x.compare(shorter), 1);   // x's word 1 at position 1 against nothing
    const SwapFloat<W> bigger = test::far_view<W>(b, {0, 1, 2, 3, 5}, 0, 0, 1);
    EXPECT_EQ(x.compare(bigger), -1);
}

TYPED_TEST(SwapFloatView, CheckNormalizationFiresOnAZeroTopWord) {
    using W = TypeParam;
    SpiedFarArray a(16 * sizeof(W));
    SwapFloat<W> x = test::far_view<W>(a, {1, 2, 3}, 0, 4, 1);
    EXPECT_NO_THROW(x.check_normalization());
    EXPECT_NO_THROW((SwapFloat<W>{}.check_normalization()));
    // Corrupt the stored top word.
    const W zero = 0;
    a.far().store(&zero, 2 * sizeof(W), sizeof(W));
    try {
        x.check_normalization();
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "SwapFloat<wtype>::check_normalization()");
        EXPECT_EQ(e.message, "Top word is zero.");
    }
}

TYPED_TEST(SwapFloatView, StripTopZerosReads512ThenDoubles) {
    using W = TypeParam;
    const uint64_t n = 1200;
    std::vector<W> words(n, 0);
    for (uint64_t i = 0; i < 200; i++) words[i] = W(i + 1);
    SpiedFarArray a((n + 8) * sizeof(W));
    SwapFloat<W> x = test::far_view<W>(a, words, 8, -5, 1);
    std::vector<W> buffer(4096);
    x.strip_top_zeros(buffer.data(), buffer.size() * sizeof(W));
    EXPECT_EQ(x.L, 200u);
    EXPECT_EQ(x.exp, -5);
    EXPECT_EQ(x.T, 8u);
    // 512 zero words, then the next 688 (at most 1024) find the top.
    EXPECT_EQ(a.sizes(false), (std::vector<uint64_t>{512 * sizeof(W), 688 * sizeof(W)}));

    // A small buffer caps every chunk.
    a.clear();
    x = test::far_view<W>(a, words, 8, -5, 1);
    x.strip_top_zeros(buffer.data(), 300 * sizeof(W));
    EXPECT_EQ(x.L, 200u);
    EXPECT_EQ(a.sizes(false), (std::vector<uint64_t>{300 * sizeof(W), 300 * sizeof(W), 300 * sizeof(W),
                                                     300 * sizeof(W)}));

    // All zero: L = 0 and exp = 0.
    x = test::far_view<W>(a, std::vector<W>(700, 0), 8, 9, 1);
    x.strip_top_zeros(buffer.data(), buffer.size() * sizeof(W));
    EXPECT_EQ(x.L, 0u);
    EXPECT_EQ(x.exp, 0);

    // A buffer below one word is refused before any read.
    x = test::far_view<W>(a, words, 8, -5, 1);
    EXPECT_THROW(x.strip_top_zeros(buffer.data(), sizeof(W) - 1), BufferTooSmallException);
    EXPECT_EQ(a.count(), 0u);
}

TYPED_TEST(SwapFloatView, StripLowZerosAndTruncateAndClipTop) {
    using W = TypeParam;
    std::vector<W> words(701, 0);
    words[700] = 1;
    SpiedFarArray a((701 + 4) * sizeof(W));
    SwapFloat<W> x = test::far_view<W>(a, words, 4 * sizeof(W), 3, 1);
    std::vector<W> buffer(4096);
    x.strip_low_zeros(buffer.data(), buffer.size() * sizeof(W));
    EXPECT_EQ(x.L, 1u);
    EXPECT_EQ(x.exp, 703);
    EXPECT_EQ(x.T, (4 + 700) * sizeof(W));
    EXPECT_EQ(a.sizes(false), (std::vector<uint64_t>{512 * sizeof(W), 189 * sizeof(W)}));

    // All zero: L = 0, exp and T moved past it.
    x = test::far_view<W>(a, std::vector<W>(10, 0), 0, 2, 1);
    x.strip_low_zeros(buffer.data(), buffer.size() * sizeof(W));
    EXPECT_EQ(x.L, 0u);
    EXPECT_EQ(x.exp, 12);
    EXPECT_EQ(x.T, 10 * sizeof(W));

    // Truncation keeps the top p + 2 words without touching far memory.
    a.clear();
    x = SwapFloat<W>{&a.far(), 0, 10, -4, 1, 14};
    x.truncate(3);
    EXPECT_EQ(x.L, 5u);
    EXPECT_EQ(x.exp, 1);
    EXPECT_EQ(x.T, 5 * sizeof(W));
    x.truncate(100);
    EXPECT_EQ(x.L, 5u);
    EXPECT_EQ(a.count(), 0u);

    // clip_top: at or below exp empties, at or above mag changes nothing, in
    // between cuts and strips the zero top words left.
    x = test::far_view<W>(a, {1, 0, 0, 5}, 0, 10, 1);
    SwapFloat<W> y = x;
    y.clip_top(buffer.data(), buffer.size() * sizeof(W), 10);
    EXPECT_EQ(y.L, 0u);
    EXPECT_EQ(y.exp, 0);
    y = x;
    y.clip_top(buffer.data(), buffer.size() * sizeof(W), 14);
    EXPECT_EQ(y.L, 4u);
    y = x;
    y.clip_top(buffer.data(), buffer.size() * sizeof(W), 13);
    EXPECT_EQ(y.L, 1u);
    EXPECT_EQ(y.exp, 10);
}

TYPED_TEST(SwapFloatView, NormalizeDropsTopOnesAndZeros) {
    using W = TypeParam;
    std::vector<W> buffer(64);
    SpiedFarArray a(2000 * sizeof(W));
    // Every word all ones: one stays.
    SwapFloat<W> x = test::far_view<W>(a, std::vector<W>(1500, kAll<W>), 0, 0, 1);
    x.normalize(buffer.data(), buffer.size() * sizeof(W));
    EXPECT_EQ(x.L, 1u);
    EXPECT_EQ(x.word(0), kAll<W>);
    // Zeros at the bottom, ones on top of a zero and a word.
    x = test::far_view<W>(a, {0, 0, 7, 0, kAll<W>, kAll<W>}, 0, 0, 1);
    x.normalize(buffer.data(), buffer.size() * sizeof(W));
    EXPECT_EQ(x.exp, 2);
    EXPECT_EQ(x.L, 1u);
    EXPECT_EQ(x.word(2), W(7));
}

TYPED_TEST(SwapFloatView, TwosComplementInPlace) {
    using W = TypeParam;
    std::vector<W> buffer(64);
    SpiedFarArray a(64 * sizeof(W));
    SwapFloat<W> x = test::far_view<W>(a, {0, 1}, 0, 0, 1);
    x.twos_complement(nullptr, buffer.data(), buffer.size() * sizeof(W));
    EXPECT_EQ(a.get<W>(0, 2), (std::vector<W>{0, kAll<W>}));
    x = test::far_view<W>(a, {5, 7}, 0, 0, 1);
    x.twos_complement(nullptr, buffer.data(), buffer.size() * sizeof(W));
    EXPECT_EQ(a.get<W>(0, 2), (std::vector<W>{static_cast<W>(0 - W(5)), static_cast<W>(kAll<W> - 7)}));
    EXPECT_EQ(x.L, 2u);

    // Many chunks, the first non-zero word in a later one: B^L - V by GMP,
    // one "(k / n)" frame per chunk.
    std::mt19937_64 rng(5);
    std::vector<W> words = test::random_words<W>(rng, 1000, 3);
    for (uint64_t i = 0; i < 130; i++) words[i] = 0;
    SpiedFarArray big(1000 * sizeof(W));
    x = test::far_view<W>(big, words, 0, 0, 1);
    LinearConsoleNode node;
    x.twos_complement(&node, buffer.data(), 64 * sizeof(W));
    EXPECT_EQ(node.pushed(), 0u);
    test::Mpz v, p;
    test::mpz_from_words(v, words.data(), words.size());
    mpz_ui_pow_ui(p, 2, 8 * sizeof(W) * words.size());
    mpz_sub(p, p, v);
    EXPECT_EQ(big.get<W>(0, 1000), test::words_from_mpz<W>(p, 1000));
    EXPECT_EQ(big.sizes(false).size(), 16u);
    EXPECT_EQ(big.sizes(true).size(), 16u);
}

TEST(SwapFloatEstimates, TopToDouble) {
    SpiedFarArray a(64);
    const SwapFloat<uint32_t> x = test::far_view<uint32_t>(a, {0x80000000u}, 0, 3, 1);
    int64_t mag = -1;
    EXPECT_EQ(swap_top_to_double(x, mag), 0.5);
    EXPECT_EQ(mag, 4);
    const SwapFloat<uint64_t> y = test::far_view<uint64_t>(a, {1, 2, 3, 4, 5, 6, uint64_t(1) << 62}, 0, -2, 0);
    EXPECT_EQ(swap_top_to_double(y, mag), -0.25);
    EXPECT_EQ(mag, 5);
    EXPECT_EQ(a.sizes(false), (std::vector<uint64_t>{6 * 8}));   // at most six words
    EXPECT_EQ(swap_top_to_double(SwapFloat<uint64_t>{}, mag), 0.0);
    EXPECT_EQ(mag, 0);
}

TEST(SwapFloatEstimates, DigitTextsFromLogarithms) {
    const DoubleDouble ln10 = parse_dd_decimal("2.302585092994045684017991454684364207601101488317");
    const auto text = [](const DoubleDouble& v) {
        std::string t;
        format_digits_from_log(t, v);
        return t;
    };
    EXPECT_EQ(text(dd_mul(ln10, DoubleDouble{0.0, 6.0})), "6");
    EXPECT_EQ(text(dd_mul(ln10, parse_dd_decimal("1234567.4"))), "1,234,567");
    EXPECT_EQ(text(dd_mul(ln10, DoubleDouble{0.0, 2.5})), "2");   // ties to even
    EXPECT_EQ(text(dd_mul(ln10, DoubleDouble{0.0, -1234567.6})), "-1,234,568");
    EXPECT_EQ(text(DoubleDouble{0.0, -1e20}), "< -2^63");
    EXPECT_EQ(text(DoubleDouble{0.0, 1e20}), ">= 2^63");

    std::string t;
    format_digits_from_log_double(t, 6 * 2.302585092994046);
    EXPECT_EQ(t, "6");
    format_digits_from_log_double(t, 1234567.4 * 2.302585092994046);
    EXPECT_EQ(t, "1,234,567");
    format_digits_from_log_double(t, -1e20);
    EXPECT_EQ(t, "< -2^63");
    format_digits_from_log_double(t, 1e20);
    EXPECT_EQ(t, ">= 2^63");
}

TYPED_TEST(SwapFloatView, CopyWordsThroughTheBuffer) {
    using W = TypeParam;
    std::mt19937_64 rng(9);
    const std::vector<W> words = test::random_words<W>(rng, 1000, 0);
    SpiedFarArray a(1100 * sizeof(W));
    SpiedFarArray b(1100 * sizeof(W));
    a.put(words, 3 * sizeof(W));
    std::vector<W> buffer(128);
    SwapScanContext context;
    context.buffer = buffer.data();
    context.buffer_bytes = 128 * sizeof(W) + 1;
    LinearConsoleNode node;
    StatusScope scope(&node);
    StatusIteration* iteration = scope.push_iteration(ColorString{' ', ""}, 1000, 0, 'G');
    swap_copy_words<W>(iteration, context, FarLocation{&b.far(), 7 * sizeof(W)},
                       FarLocation{&a.far(), 3 * sizeof(W)}, 1000);
    EXPECT_EQ(b.get<W>(7 * sizeof(W), 1000), words);
    EXPECT_EQ(iteration->completed(), 1000u);
    EXPECT_EQ(b.sizes(true).size(), 8u);   // 7 rounds of 128, one of 104

    // No whole word of buffer: refused before any transfer.
    a.clear();
    context.buffer_bytes = sizeof(W) - 1;
    try {
        swap_copy_words<W>(nullptr, context, FarLocation{&b.far(), 0}, FarLocation{&a.far(), 0}, 4);
        ADD_FAILURE() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "");
        EXPECT_EQ(e.buffer_size, 0u);
        EXPECT_EQ(e.required_size, 1u);
    }
    EXPECT_EQ(a.count(), 0u);
}

}  // namespace
}  // namespace kvp
