// Digit counts of word lengths: the stated values and the exact product
// n * W * log10(2) computed by MPFR.
#include "numbers/word_digits.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace kvp {
namespace {

struct DigitCase {
    int64_t n;
    int64_t digits32;
    int64_t digits64;
};

TEST(WordDigits, StatedCounts) {
    const int64_t two48 = int64_t(1) << 48;
    EXPECT_EQ(digits_in_words<uint32_t>(0), 0);
    EXPECT_EQ(digits_in_words<uint64_t>(0), 0);
    EXPECT_EQ(digits_in_words<uint32_t>(1), 10);
    EXPECT_EQ(digits_in_words<uint32_t>(2), 19);
    EXPECT_EQ(digits_in_words<uint32_t>(1000), 9633);
    EXPECT_EQ(digits_in_words<uint64_t>(1), 19);
    EXPECT_EQ(digits_in_words<uint64_t>(1000), 19266);
    // The last length of the double path and the first of the double-double
    // path; the latter rounds S to ...295.5 first and then to even.
    EXPECT_EQ(digits_in_words<uint32_t>(two48 - 1), 2711437152599286);
    EXPECT_EQ(digits_in_words<uint32_t>(two48), 2711437152599296);
    // A plain double product would be off by 15 and 31 here.
    EXPECT_EQ(digits_in_words<uint32_t>(100000000000000000), 963295986124739825);
    EXPECT_EQ(digits_in_words<uint64_t>(100000000000000000), 1926591972249479649);
}

TEST(WordDigits, NegativeLengthsTakeTheDoublePath) {
    EXPECT_EQ(digits_in_words<uint32_t>(-1), -10);
    EXPECT_EQ(digits_in_words<uint64_t>(-1000), -19266);
}

// n * bits * log10(2) to 256 bits.
struct ExactDigits {
    mpfr_t v;
    ExactDigits(int64_t n, int bits) {
        mpfr_init2(v, 256);
        mpfr_t t;
        mpfr_init2(t, 256);
        mpfr_set_ui(t, 2, MPFR_RNDN);
        mpfr_log10(t, t, MPFR_RNDN);
        mpfr_mul_ui(t, t, static_cast<unsigned long>(bits), MPFR_RNDN);
        mpfr_set_si(v, n, MPFR_RNDN);
        mpfr_mul(v, v, t, MPFR_RNDN);
        mpfr_clear(t);
    }
    ~ExactDigits() { mpfr_clear(v); }
    // result - exact, as a double (small).
    double error(int64_t result) const {
        mpfr_t d;
        mpfr_init2(d, 256);
        mpfr_set_si(d, result, MPFR_RNDN);
        mpfr_sub(d, d, v, MPFR_RNDN);
        const double e = mpfr_get_d(d, MPFR_RNDN);
        mpfr_clear(d);
        return e;
    }
};

template <typename W>
void check_against_exact(int64_t n) {
    const int bits = sizeof(W) * 8;
    const int64_t result = digits_in_words<W>(n);
    const ExactDigits exact(n, bits);
    const double error = exact.error(result);
    // Always one of the two integers around the exact count.
    EXPECT_LT(std::fabs(error), 1.0) << "n = " << n << ", W = " << bits;
    // From S >= 2^53 on the sum's error is below one unit, so away from
    // ties the count is the nearest integer.
    const double fraction_distance = std::fabs(std::fabs(error) - 0.5);
    if (n >= 1000000000000000 && fraction_distance > 1e-6) {
        EXPECT_LT(std::fabs(error), 0.5) << "n = " << n << ", W = " << bits;
    }
}

TEST(WordDigits, AgreesWithExactProducts) {
    const int64_t two48 = int64_t(1) << 48;
    std::vector<int64_t> lengths = {1,         2,         3,           1000,         123456789,
                                    two48 - 2, two48 - 1, two48,       two48 + 1,    two48 + 12345,
                                    int64_t(1) << 50,     (int64_t(1) << 52) + 7,    999999999999999,
                                    1000000000000000,     100000000000000000,        400000000000000000,
                                    470000000000000000};
    std::mt19937_64 rng(20240611);
    for (int i = 0; i < 200; i++) lengths.push_back(static_cast<int64_t>(rng() % 470000000000000000ull));
    for (int i = 0; i < 50; i++) lengths.push_back(two48 + static_cast<int64_t>(rng() % (uint64_t(1) << 40)));
    for (const int64_t n : lengths) {
        check_against_exact<uint32_t>(n);
        check_against_exact<uint64_t>(n);
    }
}

}  // namespace
}  // namespace kvp
