// Fraction-to-radix windows against a GMP model of the passes: the window
// is an integer X of n words; a pass gives floor(X * m / B^n) as the output
// word and keeps X * m mod B^n, dropping its lowest word while the window
// is wider than the output words still to come plus two.
#include "numbers/fraction_windows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "numbers_fixture.h"

namespace kvp {
namespace {

using test::Mpz;

template <typename W>
std::vector<W> model_words(const W* top, uint64_t k, uint64_t w, W m) {
    constexpr unsigned bits = sizeof(W) * 8;
    uint64_t n = w < k + 2 ? w : k + 2;
    Mpz x, word;
    test::mpz_from_words(x, top - n, n);
    std::vector<W> out;  // most significant first; k + 1 words
    Mpz mm;
    test::mpz_from_words(mm, &m, 1);
    uint64_t i = k + 2;
    for (;;) {
        mpz_mul(x, x, mm);
        mpz_tdiv_q_2exp(word, x, bits * n);
        mpz_tdiv_r_2exp(x, x, bits * n);
        out.push_back(test::words_from_mpz<W>(word, 1)[0]);
        if (i <= 2) break;
        i--;
        if (i < n) {
            mpz_tdiv_q_2exp(x, x, bits);
            n--;
        }
    }
    return out;
}

// out[-1], out[-2], ..., out[-k], then the returned word.
template <typename W>
std::vector<W> run_in_place(const std::vector<W>& fraction, uint64_t k, uint64_t w, W m) {
    std::vector<W> frac = fraction;
    std::vector<W> out(k + 1, W(0xDEAD));
    const W last = words_mul_word_window<W>(m, out.data() + k, k, frac.data() + frac.size(), w);
    std::vector<W> result;
    for (uint64_t j = 1; j <= k; j++) result.push_back(out[k - j]);
    EXPECT_EQ(out[k], W(0xDEAD)) << "wrote at out[0]";
    result.push_back(last);
    return result;
}

template <typename W>
std::vector<W> run_relocated(const std::vector<W>& fraction, uint64_t k, uint64_t w, W m) {
    const uint64_t n = w < k + 2 ? w : k + 2;
    const uint64_t below = k + 3;
    std::vector<W> area(below + 2, W(0xBEEF));
    W* out = area.data() + below;
    for (uint64_t j = 0; j < n; j++) out[-static_cast<int64_t>(n) + static_cast<int64_t>(j)] = fraction[fraction.size() - n + j];
    const W last = words_mul_word_window<W>(m, out, k, w);
    std::vector<W> result;
    for (uint64_t j = 1; j <= k; j++) result.push_back(out[-static_cast<int64_t>(j)]);
    EXPECT_EQ(out[0], W(0xBEEF));
    EXPECT_EQ(out[1], W(0xBEEF));
    result.push_back(last);
    return result;
}

template <typename W>
void check_table(W m) {
    std::mt19937_64 rng(sizeof(W) * 1000 + static_cast<uint64_t>(m));
    const uint64_t ks[] = {0, 1, 2, 3, 7, 20};
    const uint64_t ws[] = {1, 2, 3, 5, 9, 30};
    for (const uint64_t k : ks) {
        for (const uint64_t w : ws) {
            for (int pattern = 0; pattern < 4; pattern++) {
                const std::vector<W> fraction = test::random_words<W>(rng, 32, pattern);
                const std::vector<W> expected = model_words<W>(fraction.data() + fraction.size(), k, w, m);
                EXPECT_EQ(run_in_place<W>(fraction, k, w, m), expected) << "k=" << k << " w=" << w;
                EXPECT_EQ(run_relocated<W>(fraction, k, w, m), expected) << "k=" << k << " w=" << w;
            }
        }
    }
}

TEST(FractionWindows, MatchGmpModel32) {
    check_table<uint32_t>(1000000000u);
    check_table<uint32_t>(0xFFFFFFFFu);
    check_table<uint32_t>(16u);
}

TEST(FractionWindows, MatchGmpModel64) {
    check_table<uint64_t>(10000000000000000000ull);
    check_table<uint64_t>(~uint64_t(0));
    check_table<uint64_t>(3ull);
}

// With a window of at least k + 2 words the output words are the leading
// base-m digits of the fraction: compare with GMP's conversion of the whole
// fraction.
TEST(FractionWindows, WideWindowGivesTheLeadingDigits) {
    std::mt19937_64 rng(77);
    const uint64_t k = 12;
    std::vector<uint32_t> fraction = test::random_words<uint32_t>(rng, k + 2);
    const uint32_t m = 1000000000u;
    Mpz f, digits, scale;
    test::mpz_from_words(f, fraction.data(), fraction.size());
    // floor(f * m^(k+1) / B^(k+2)) holds k + 1 digits of radix m.
    mpz_ui_pow_ui(scale, m, k + 1);
    mpz_mul(digits, f, scale);
    mpz_tdiv_q_2exp(digits, digits, 32 * (k + 2));
    std::vector<uint32_t> expected(k + 1);
    for (uint64_t j = k + 1; j-- > 0;) expected[j] = static_cast<uint32_t>(mpz_tdiv_q_ui(digits, digits, m));
    EXPECT_EQ(run_in_place<uint32_t>(fraction, k, k + 2, m), expected);
}

TEST(FractionWindows, OneThirdInDecimalWords) {
    const uint32_t m = 1000000000u;
    const std::vector<uint32_t> third(12, 0x55555555u);
    // Wide enough windows: every word, the returned one included.
    for (const uint64_t k : {0u, 1u, 5u, 10u}) {
        const std::vector<uint32_t> words = run_in_place<uint32_t>(third, k, k + 2, m);
        for (const uint32_t word : words) EXPECT_EQ(word, 333333333u) << "k=" << k;
        EXPECT_EQ(run_relocated<uint32_t>(third, k, k + 2, m), words);
    }
    // A one-word window keeps only the first word right.
    const std::vector<uint32_t> narrow = run_in_place<uint32_t>(third, 1, 1, m);
    EXPECT_EQ(narrow[0], 333333333u);
    EXPECT_EQ(narrow[1], 255723118u);
    EXPECT_EQ(run_relocated<uint32_t>(third, 1, 1, m), narrow);
}

TEST(FractionWindows, ZeroOutputWordsWriteNothing) {
    std::vector<uint32_t> fraction = {0x12345678u, 0x9ABCDEF0u, 0x0FEDCBA9u};
    uint32_t sentinel[2] = {7, 7};
    const uint32_t last =
        words_mul_word_window<uint32_t>(1000000000u, sentinel + 1, 0, fraction.data() + fraction.size(), 5);
    EXPECT_EQ(sentinel[0], 7u);
    EXPECT_EQ(sentinel[1], 7u);
    // One pass over the top two words.
    const uint64_t top2 = (uint64_t(0x0FEDCBA9u) << 32) | 0x9ABCDEF0u;
    const unsigned __int128 p = static_cast<unsigned __int128>(top2) * 1000000000u;
    EXPECT_EQ(last, static_cast<uint32_t>(p >> 64));
    EXPECT_EQ(fraction[0], 0x12345678u);  // below the window: untouched
}

}  // namespace
}  // namespace kvp
