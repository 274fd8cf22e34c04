#include "digits/text/digit_count_conversions.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

using kvp::bits_to_dec_digits;
using kvp::digits_to_bits;
using kvp::hex_digits_to_dec;

constexpr uint64_t u64_max = UINT64_MAX;

uint64_t decimal_length(const mpz_t z) {
    char* text = mpz_get_str(nullptr, 10, z);
    const uint64_t length = std::string(text).size();
    void (*free_function)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &free_function);
    free_function(text, length + 1);
    return length;
}

// floor(n * log(a) / log(b)) (+ 1/2 first when nearest), bracketed by two
// directed-rounding evaluations at 512 bits; the test fails when the bracket
// holds an integer, so every value it returns is exact. Saturates at 2^64-1.
uint64_t exact_floor(uint64_t n, unsigned a, unsigned b, bool nearest) {
    mpfr_t x[2], la, lb, nn;
    mpfr_inits2(512, x[0], x[1], la, lb, nn, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_ui(nn, 0, MPFR_RNDN);
    mpz_t z[2];
    mpz_inits(z[0], z[1], nullptr);
    mpz_set_ui(z[0], n);
    mpfr_set_z(nn, z[0], MPFR_RNDN);  // exact: 64 bits
    for (int side = 0; side < 2; side++) {
        const mpfr_rnd_t toward = side == 0 ? MPFR_RNDD : MPFR_RNDU;
        const mpfr_rnd_t away = side == 0 ? MPFR_RNDU : MPFR_RNDD;
        mpfr_set_ui(la, a, MPFR_RNDN);
        mpfr_log(la, la, toward);
        mpfr_set_ui(lb, b, MPFR_RNDN);
        mpfr_log(lb, lb, away);
        mpfr_div(x[side], la, lb, toward);
        mpfr_mul(x[side], x[side], nn, toward);
        if (nearest) mpfr_add_d(x[side], x[side], 0.5, toward);
        mpfr_get_z(z[side], x[side], MPFR_RNDD);
    }
    EXPECT_EQ(mpz_cmp(z[0], z[1]), 0) << "bracket too wide at " << n;
    uint64_t result = u64_max;
    if (mpz_sizeinbase(z[0], 2) <= 64) result = mpz_get_ui(z[0]);
    mpz_clears(z[0], z[1], nullptr);
    mpfr_clears(x[0], x[1], la, lb, nn, static_cast<mpfr_ptr>(nullptr));
    return result;
}

TEST(DigitCountConversions, NamedCounts) {
    EXPECT_EQ(digits_to_bits(100), 84u);
    EXPECT_EQ(hex_digits_to_dec(84), 101u);
    EXPECT_EQ(digits_to_bits(0), 1u);
    EXPECT_EQ(hex_digits_to_dec(0), 0u);
    EXPECT_EQ(bits_to_dec_digits(10), 3);
    EXPECT_EQ(bits_to_dec_digits(0), 0);
    EXPECT_EQ(bits_to_dec_digits(-10), -3);
}

TEST(DigitCountConversions, SmallCountsMatchExactPowers) {
    // 16^n has floor(n log10 16) + 1 decimal digits; 2^n has k + 1 with
    // k = floor(n log10 2), and n log10 2 rounds up when 4^n >= 10^(2k+1).
    mpz_t power16, power2, square, bound;
    mpz_inits(power16, power2, square, bound, nullptr);
    for (uint64_t n = 0; n <= 2000; n++) {
        mpz_ui_pow_ui(power16, 16, n);
        ASSERT_EQ(hex_digits_to_dec(n), decimal_length(power16) - 1) << n;
        mpz_ui_pow_ui(power2, 2, n);
        const uint64_t k = decimal_length(power2) - 1;
        mpz_mul(square, power2, power2);
        mpz_ui_pow_ui(bound, 10, 2 * k + 1);
        const auto nearest = static_cast<int64_t>(k + (mpz_cmp(square, bound) >= 0 ? 1 : 0));
        ASSERT_EQ(bits_to_dec_digits(static_cast<int64_t>(n)), nearest) << n;
        ASSERT_EQ(bits_to_dec_digits(-static_cast<int64_t>(n)), -nearest) << n;
    }
    mpz_clears(power16, power2, square, bound, nullptr);
}

TEST(DigitCountConversions, WideCountsMatchTheExactFloor) {
    std::mt19937_64 random(52);
    std::vector<uint64_t> counts = {(1ull << 48) - 1, 1ull << 48, (1ull << 52) - 1, 1ull << 52, (1ull << 52) + 1,
                                    1000000000000050ull, (1ull << 63) - 1, 1ull << 63, u64_max - 1, u64_max};
    for (int i = 0; i < 2000; i++) counts.push_back(random() >> (i % 64));
    for (uint64_t n : counts) {
        ASSERT_EQ(digits_to_bits(n), exact_floor(n, 10, 16, false) + 1) << n;
        ASSERT_EQ(hex_digits_to_dec(n), exact_floor(n, 16, 10, false)) << n;
        const uint64_t bits = n >> 1;  // within the signed range
        ASSERT_EQ(bits_to_dec_digits(static_cast<int64_t>(bits)), static_cast<int64_t>(exact_floor(bits, 2, 10, true)))
            << bits;
    }
    // Past 2^64 - 1 decimal digits the count stays at the largest value.
    EXPECT_EQ(hex_digits_to_dec(u64_max), u64_max);
    EXPECT_EQ(bits_to_dec_digits(INT64_MIN), -static_cast<int64_t>(exact_floor(1ull << 63, 2, 10, true)));
}

TEST(DigitCountConversions, ExactWhereADoubleProductIsOffByOne) {
    // Below 2^52 a double product is a quick answer, but near 2^52 its
    // rounding moves the floor by one for many counts; these counts must
    // still give the exact floor.
    std::mt19937_64 random(7);
    int double_misses = 0;
    for (int i = 0; i < 400; i++) {
        const uint64_t n = (1ull << 51) + (random() >> 13);
        const uint64_t exact_hex = exact_floor(n, 10, 16, false) + 1;
        const uint64_t exact_dec = exact_floor(n, 16, 10, false);
        double_misses += static_cast<uint64_t>(static_cast<double>(n) * 0.8304820237218405) + 1 != exact_hex;
        double_misses += static_cast<uint64_t>(static_cast<double>(n) * 1.2041199826559248) != exact_dec;
        ASSERT_EQ(digits_to_bits(n), exact_hex) << n;
        ASSERT_EQ(hex_digits_to_dec(n), exact_dec) << n;
    }
    EXPECT_GT(double_misses, 0) << "no count here where the double product is off";
}

}  // namespace
