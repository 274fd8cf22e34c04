// Powers, logarithm, exponential, log-gamma and the constants of the
// double-double kit against MPFR at 320 bits, plus their exact cases.
#include "numbers/double_double.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace kvp {
namespace {

// Holds hi + lo exactly at 320 bits.
class Exact {
public:
    // A freshly initialised MPFR number is NaN, so it is set to +0 to give a default object a
    // usable value.
    Exact() { mpfr_init2(v_, 320); mpfr_set_zero(v_, 1); }
    explicit Exact(const DoubleDouble& x) : Exact() {
        mpfr_set_d(v_, x.hi, MPFR_RNDN);
        mpfr_add_d(v_, v_, x.lo, MPFR_RNDN);
    }
    ~Exact() { mpfr_clear(v_); }
    // The mpfr_t owns heap memory; a member-wise copy would share it and clear it twice.
    Exact(const Exact&) = delete;
    Exact& operator=(const Exact&) = delete;
    mpfr_ptr get() { return v_; }

private:
    mpfr_t v_;
};

// |got - want| / |scale|, or the absolute error when scale is zero.
double error_of(const DoubleDouble& got, mpfr_ptr want, mpfr_ptr scale) {
    // A NaN result stays NaN through the subtraction and the division, and so fails a "<= bound"
    // check instead of slipping past it.
    Exact diff(got);
    mpfr_sub(diff.get(), diff.get(), want, MPFR_RNDN);
    // Exact agreement returns before the division, which also covers a result and a scale that are
    // both zero.
    if (mpfr_zero_p(diff.get())) return 0.0;
    if (!mpfr_zero_p(scale)) mpfr_div(diff.get(), diff.get(), scale, MPFR_RNDN);
    return std::fabs(mpfr_get_d(diff.get(), MPFR_RNDN));
}

// Stricter than ==, since it tells +0 from -0 and also compares the low parts.
bool same_bits(const DoubleDouble& a, const DoubleDouble& b) {
    return std::bit_cast<uint64_t>(a.hi) == std::bit_cast<uint64_t>(b.hi) &&
           std::bit_cast<uint64_t>(a.lo) == std::bit_cast<uint64_t>(b.lo);
}

// Takes the high part first, while the struct lists lo before hi; the swap in the braces is
// needed.
DoubleDouble dd(double hi, double lo = 0.0) { return DoubleDouble{lo, hi}; }

// A normalised value near m * 2^e with a random low part.
DoubleDouble with_low_part(std::mt19937_64& rng, double hi) {
    // The value hi must be finite and not zero, since zero has no exponent for ilogb to return.
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // The low part stays within a quarter of a unit in the last place of hi: for hi = 1 that unit
    // is 2^-52 and |lo| is at most 2^-54.
    const double lo = std::ldexp(unit(rng), std::ilogb(hi) - 54);
    const double s = hi + lo;
    // The term s - hi is what the rounded sum took over from lo, and the rest becomes the new low
    // part, so the pair is normalised and loses nothing.
    return dd(s, lo - (s - hi));
}

std::vector<DoubleDouble> log_inputs() {
    std::mt19937_64 rng(101);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-1021, 1022);
    std::vector<DoubleDouble> in;
    for (int i = 0; i < 200; i++) in.push_back(with_low_part(rng, std::ldexp(mantissa(rng), exponent(rng))));
    // Values close to 1 have a logarithm near 0, where a small absolute error is a large relative
    // one. Odd passes lie above 1, even passes below. Offsets under about 2^-53 vanish from the
    // high part and leave only the random low part.
    for (int i = 0; i < 100; i++) {
        const double near = std::ldexp(mantissa(rng), -std::uniform_int_distribution<int>(1, 100)(rng));
        in.push_back(with_low_part(rng, (i & 1) ? 1.0 + near : 1.0 - near / 2));
    }
    // Steps through the powers of two from the smallest subnormal to 2^1023.
    for (int e = -1074; e <= 1023; e += 37) in.push_back(dd(std::ldexp(1.0, e)));
    // Includes neighbouring doubles on either side of 2/3 and 4/3, the ends of the number range,
    // and subnormals.
    const double edges[] = {2.0 / 3.0, std::nextafter(2.0 / 3.0, 1.0), 4.0 / 3.0, std::nextafter(4.0 / 3.0, 2.0),
                            0.5, 1.5, 3.0, DBL_MAX, std::ldexp(1.5, 1023), DBL_MIN, DBL_TRUE_MIN,
                            std::ldexp(3.0, -1070), std::ldexp(0x1.fffffffffp0, -1023), 1e300, 1e-300};
    for (double e : edges) in.push_back(dd(e));
    // The high part is exactly 1 here, so the logarithm comes entirely from the low part: about
    // 2^-60, not 0.
    in.push_back(dd(1.0, 0x1p-60));
    in.push_back(dd(1.0, -0x1p-80));
    return in;
}

TEST(DoubleDoubleKit, ConstantsAgreeWithTheirDefinitions) {
    const auto ln2 = [](mpfr_ptr r) { mpfr_const_log2(r, MPFR_RNDN); };
    struct Case {
        const char* name;
        const DoubleDouble& got;
        double as_double;
        // Computes the constant from its definition into a 320-bit number. Some of these lambdas
        // capture ln2 by reference, so they may only run inside this test.
        std::function<void(mpfr_ptr)> want;
    };
    const Case cases[] = {
        {"ln 2", dd_ln2(), 0.6931471805599453, ln2},
        {"log10 e", dd_log10_e(), kDigitsPerNat,
         [](mpfr_ptr r) { mpfr_set_ui(r, 10, MPFR_RNDN); mpfr_log(r, r, MPFR_RNDN); mpfr_ui_div(r, 1, r, MPFR_RNDN); }},
        {"words per nat", dd_words_per_nat(), kWordsPerNat,
         [&](mpfr_ptr r) { ln2(r); mpfr_mul_ui(r, r, 64, MPFR_RNDN); mpfr_ui_div(r, 1, r, MPFR_RNDN); }},
        {"nats per word", dd_nats_per_word(), 44.361419555836500,
         [&](mpfr_ptr r) { ln2(r); mpfr_mul_ui(r, r, 64, MPFR_RNDN); }},
        {"log2 e", dd_log2_e(), kBitsPerNat, [&](mpfr_ptr r) { ln2(r); mpfr_ui_div(r, 1, r, MPFR_RNDN); }},
        {"Stirling C", dd_stirling_c(), kStirlingC,
         [](mpfr_ptr r) {
             mpfr_const_pi(r, MPFR_RNDN);
             mpfr_mul_ui(r, r, 2, MPFR_RNDN);
             mpfr_log(r, r, MPFR_RNDN);
             mpfr_div_ui(r, r, 2, MPFR_RNDN);
             // Gives C = 1 - ln(2 pi) / 2, about 1 - 0.91894 = 0.08106.
             mpfr_ui_sub(r, 1, r, MPFR_RNDN);
         }},
    };
    for (const Case& c : cases) {
        Exact want;
        c.want(want.get());
        EXPECT_LE(error_of(c.got, want.get(), want.get()), 0x1p-104) << c.name;
        EXPECT_EQ(c.got.hi, c.as_double) << c.name;
        // Adding the low part must not move the high part, which is the test for a normalised
        // pair.
        EXPECT_EQ(c.got.hi, c.got.hi + c.got.lo) << c.name;
    }
    // 64 ln 2 is ln 2 shifted: the two parsed texts agree to the last bit
    // of the low part. Forty digits overflow the 106 bits of the digit run,
    // so ln 2 may sit one unit off there.
    const DoubleDouble shifted = dd_mul(dd_ln2(), dd(64.0));
    EXPECT_EQ(shifted.hi, dd_nats_per_word().hi);
    const double lo = dd_nats_per_word().lo;
    // The bound is one unit in the last place of lo. It relies on lo being positive: for a
    // negative lo the difference would be negative and no error could meet it.
    EXPECT_LE(std::fabs(shifted.lo - lo), std::nextafter(lo, 2 * lo) - lo);
}

TEST(DoubleDoubleKit, FromU64IsExact) {
    std::mt19937_64 rng(7);
    // 2^53 + 1 is the first integer that one double cannot hold, so the low part has to carry the
    // 1. For UINT64_MAX the high part rounds up to 2^64 and the low part is -1.
    std::vector<uint64_t> in = {0, 1, (uint64_t{1} << 53) + 1, (uint64_t{1} << 63) + 1, UINT64_MAX, UINT64_MAX - 1,
                                0xFFFFFFFF, 0x100000000, 0x123456789ABCDEF1};
    // The random shift spreads the values over all bit lengths instead of leaving nearly all of
    // them close to 2^64.
    for (int i = 0; i < 200; i++) in.push_back(rng() >> (rng() % 64));
    for (uint64_t n : in) {
        const DoubleDouble x = dd_from_u64(n);
        Exact want;
        mpfr_set_ui(want.get(), n, MPFR_RNDN);
        EXPECT_EQ(error_of(x, want.get(), want.get()), 0.0) << n;
        EXPECT_EQ(x.hi, x.hi + x.lo) << n;
    }
}

TEST(DoubleDoubleKit, PowIntAgainstMpfr) {
    EXPECT_TRUE(same_bits(dd_pow_int(dd(10.0), 0), dd(1.0)));
    EXPECT_TRUE(same_bits(dd_pow_int(dd(2.0), 100), dd(0x1p100)));
    EXPECT_TRUE(same_bits(dd_pow_int(dd(2.0), -1000), dd(0x1p-1000)));
    // INT32_MIN has no positive counterpart in 32 bits, so negating the exponent in that type
    // would overflow.
    EXPECT_TRUE(same_bits(dd_pow_int(dd(1.0), INT32_MIN), dd(1.0)));
    // 3^40 < 2^64 needs 64 bits: exact in a double-double.
    {
        Exact want;
        mpfr_set_ui(want.get(), 12157665459056928801ull, MPFR_RNDN);
        EXPECT_EQ(error_of(dd_pow_int(dd(3.0), 40), want.get(), want.get()), 0.0);
    }
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> base(0.25, 4.0);
    std::uniform_int_distribution<int> exponents(-40, 40);
    // The last pair raises 1 + 2^-70 to about 2^31, giving roughly 1 + 2^-39; here the base
    // differs from 1 only in its low part.
    std::vector<std::pair<DoubleDouble, int>> in = {{dd(10.0), -2}, {dd(10.0), -280}, {dd(10.0), 300},
                                                    {dd(0.1), 7}, {dd(1.0, 0x1p-70), INT32_MAX}};
    for (int i = 0; i < 300; i++) in.push_back({with_low_part(rng, base(rng)), exponents(rng)});
    for (const auto& [x, n] : in) {
        Exact want(x);
        mpfr_pow_si(want.get(), want.get(), n, MPFR_RNDN);
        // Each squaring doubles the relative error so far: it grows with |n|.
        const double bound = 0x1p-100 * std::max(1.0, std::fabs(static_cast<double>(n)) / 40);
        EXPECT_LE(error_of(dd_pow_int(x, n), want.get(), want.get()), bound) << x.hi << " ^ " << n;
    }
}

TEST(DoubleDoubleKit, LogAgainstMpfr) {
    for (const DoubleDouble& x : log_inputs()) {
        const DoubleDouble got = dd_log(x);
        Exact want(x);
        mpfr_log(want.get(), want.get(), MPFR_RNDN);
        EXPECT_LE(error_of(got, want.get(), want.get()), 0x1p-100) << std::hexfloat << x.hi << " + " << x.lo;
        EXPECT_EQ(got.hi, got.hi + got.lo) << x.hi;
    }
}

TEST(DoubleDoubleKit, LogExactCasesAndDomainEnds) {
    EXPECT_TRUE(same_bits(dd_log(dd(1.0)), dd(0.0)));
    EXPECT_TRUE(same_bits(dd_log(dd(2.0)), dd_ln2()));
    // 2/3 rounded down to a double lies below 2/3: it is doubled (c = -1)
    // and its logarithm is that of the doubled value less ln 2.
    const double two_thirds = 2.0 / 3.0;
    const DoubleDouble doubled = dd_log(dd(2.0 * two_thirds));
    // The expected value repeats the same two operations, so it can be compared bit for bit rather
    // than within a bound.
    EXPECT_TRUE(same_bits(dd_log(dd(two_thirds)), dd_add(doubled, dd_mul(dd(-1.0), dd_ln2()))));

    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(dd_log(dd(0.0)).hi, -inf);
    EXPECT_EQ(dd_log(dd(inf)).hi, inf);
    EXPECT_TRUE(std::isnan(dd_log(dd(-1.0)).hi));
    // Even the smallest negative subnormal must give NaN and not be taken for zero.
    EXPECT_TRUE(std::isnan(dd_log(dd(-DBL_TRUE_MIN)).hi));
    EXPECT_TRUE(std::isnan(dd_log(dd(std::nan(""))).hi));
}

TEST(DoubleDoubleKit, ExpAgainstMpfr) {
    std::mt19937_64 rng(11);
    std::vector<DoubleDouble> in;
    std::uniform_real_distribution<double> wide(-700.0, 709.0), unit(-1.0, 1.0);
    for (int i = 0; i < 150; i++) in.push_back(with_low_part(rng, wide(rng)));
    for (int i = 0; i < 150; i++) in.push_back(with_low_part(rng, unit(rng)));
    for (int e = -1074; e < 0; e += 41) in.push_back(dd(std::ldexp(1.0, e)));
    // 0.34657... is ln 2 / 2, where the nearest multiple of ln 2 changes from 0 to 1. 709.78 is
    // just below the overflow limit, and e^-745 is close to the smallest subnormal.
    const double edges[] = {0.5, -0.5, 0.34657359027997264, -0.34657359027997264, 1.0, 100.0, 709.7, -708.0,
                            -740.0, -745.0, 709.78};
    for (double e : edges) in.push_back(dd(e));
    for (const DoubleDouble& x : in) {
        const DoubleDouble got = dd_exp_helper(x);
        Exact want(x);
        mpfr_exp(want.get(), want.get(), MPFR_RNDN);
        // Reducing by n ln 2 adds n times the error of the ln 2 constant;
        // where the result leaves the normal range the parts are rounded.
        const double bound = 0x1p-100 * std::max(1.0, std::fabs(x.hi) / 16);
        const double err = error_of(got, want.get(), want.get());
        // e^-670 is about 2^-967, and 106 bits below that is about 2^-1073, where the low part
        // reaches the end of the subnormals. The extra term is that absolute error divided by the
        // result, and it hardly counts for large positive x.
        if (std::fabs(x.hi) > 670)
            EXPECT_LE(err, bound + 0x1p-1073 / mpfr_get_d(want.get(), MPFR_RNDN)) << x.hi;
        else
            EXPECT_LE(err, bound) << std::hexfloat << x.hi << " + " << x.lo;
    }
}

TEST(DoubleDoubleKit, ExpExactCasesAndRangeEnds) {
    EXPECT_TRUE(same_bits(dd_exp_helper(dd(0.0)), dd(1.0)));
    EXPECT_TRUE(same_bits(dd_exp_helper(dd_ln2()), dd(2.0)));
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(dd_exp_helper(dd(800.0)).hi, inf);
    EXPECT_EQ(dd_exp_helper(dd(710.0)).hi, inf);
    // 1e300 / ln 2 fits no integer type, so the range has to be settled before the multiple of ln
    // 2 becomes an integer.
    EXPECT_EQ(dd_exp_helper(dd(1e300)).hi, inf);
    EXPECT_EQ(dd_exp_helper(dd(-800.0)).hi, 0.0);
    EXPECT_EQ(dd_exp_helper(dd(-1e300)).hi, 0.0);
    EXPECT_TRUE(std::isnan(dd_exp_helper(dd(std::nan(""))).hi));
    // exp(log x) returns x for values across the range.
    for (double x : {1e-300, 1e-100, 0.001, 3.0, 1e100, 1e300}) {
        const DoubleDouble back = dd_exp_helper(dd_log(dd(x)));
        // Subtracting x from the high part first leaves a tiny difference to which lo can be added
        // without being rounded away. The bound is looser than for the logarithm alone because an
        // error there is scaled by |log x|, about 691 at 1e300.
        EXPECT_LE(std::fabs((back.hi - x) + back.lo), x * 0x1p-95) << x;
    }
}

// The function under test gives the leading Stirling terms of ln(x!), not ln(x!) itself: at x = 0
// the result is -C, about -0.081, where ln(0!) is 0.
TEST(DoubleDoubleKit, LogGammaAgainstMpfr) {
    EXPECT_TRUE(same_bits(dd_log_gamma(dd(0.0)), dd(-dd_stirling_c().hi, -dd_stirling_c().lo)));
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> small(0.0, 10.0);
    std::uniform_int_distribution<int> exponent(0, 62);
    std::vector<DoubleDouble> in = {dd(1.0), dd(2.0), dd(0x1p50), dd(0x1p52, 1.0), dd(1e18), dd(0x1p-30)};
    for (int i = 0; i < 150; i++) in.push_back(with_low_part(rng, small(rng)));
    // Shifts by 1 to 63 bits, giving integers of up to 63 bits in many lengths.
    for (int i = 0; i < 150; i++) in.push_back(dd_from_u64(rng() >> (63 - exponent(rng))));
    Exact c(dd_stirling_c());
    for (const DoubleDouble& x : in) {
        const DoubleDouble got = dd_log_gamma(x);
        // (x + 1/2) ln(x + 1) - x - C with the terms' magnitudes as the scale.
        Exact want(x), exact_x(x), log, scale;
        mpfr_add_ui(log.get(), want.get(), 1, MPFR_RNDN);
        mpfr_log(log.get(), log.get(), MPFR_RNDN);
        // The variable scale first serves as a temporary for the product (x + 1/2) ln(x + 1). The
        // result must be formed from it before the other magnitudes are added.
        mpfr_add_d(scale.get(), want.get(), 0.5, MPFR_RNDN);
        mpfr_mul(scale.get(), scale.get(), log.get(), MPFR_RNDN);
        mpfr_sub(want.get(), scale.get(), want.get(), MPFR_RNDN);
        mpfr_sub(want.get(), want.get(), c.get(), MPFR_RNDN);
        // The terms nearly cancel for small x: at x = 1 they are 1.0397 - 1 - 0.0811 = -0.0414. An
        // error measured against that result would look far too large, so it is measured against
        // the sum of the magnitudes, about 2.12.
        mpfr_add(scale.get(), scale.get(), exact_x.get(), MPFR_RNDN);
        mpfr_add(scale.get(), scale.get(), c.get(), MPFR_RNDN);
        EXPECT_LE(error_of(got, want.get(), scale.get()), 0x1p-100) << x.hi << " + " << x.lo;
    }
}

}  // namespace
}  // namespace kvp
