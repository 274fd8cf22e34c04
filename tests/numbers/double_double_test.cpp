// Double-double operations against MPFR at 320 bits, plus the exact cases.
#include "numbers/double_double.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace kvp {
namespace {

// Products of two operands of about 106 bits are exact at 320 bits. Quotients and widely spaced
// sums round, but near 2^-320, far below the bounds tested.
constexpr mpfr_prec_t kPrecision = 320;

// RAII mpfr_t holding hi + lo exactly.
struct Mpfr {
    mpfr_t v;
    Mpfr() { mpfr_init2(v, kPrecision); mpfr_set_zero(v, 1); }
    explicit Mpfr(const DoubleDouble& x) {
        mpfr_init2(v, kPrecision);
        mpfr_set_d(v, x.hi, MPFR_RNDN);
        mpfr_add_d(v, v, x.lo, MPFR_RNDN);  // exact at this precision
    }
    ~Mpfr() { mpfr_clear(v); }
    // The destructor frees the memory that mpfr_t points to, so a member-wise copy would free it
    // twice.
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;
};

// |got - want| / scale as a double (0 when both are zero).
double relative_error(const DoubleDouble& got, const Mpfr& want, const Mpfr& scale) {
    Mpfr g(got), diff;
    mpfr_sub(diff.v, g.v, want.v, MPFR_RNDN);
    // This test must precede the division: with a zero scale, 0 / 0 would give NaN, which fails
    // the callers' EXPECT_LE.
    if (mpfr_zero_p(diff.v)) return 0.0;
    mpfr_div(diff.v, diff.v, scale.v, MPFR_RNDN);
    return std::fabs(mpfr_get_d(diff.v, MPFR_RNDN));
}

void expect_normalised(const DoubleDouble& x) {
    // Adding lo must round back to hi, so lo is at most about half a unit in hi's last place. The
    // pair hi = 1, lo = 1 fails, since the sum is 2.
    EXPECT_EQ(x.hi, x.hi + x.lo) << "hi " << x.hi << " lo " << x.lo;
}

// A random normalised double-double with hi of magnitude about 2^e.
DoubleDouble random_dd(std::mt19937_64& rng, int min_exp, int max_exp, bool any_sign = true) {
    std::uniform_real_distribution<double> unit(1.0, 2.0);
    std::uniform_int_distribution<int> exps(min_exp, max_exp);
    double hi = std::ldexp(unit(rng), exps(rng));
    if (any_sign && (rng() & 1)) hi = -hi;
    // Doubles near hi are 2^(ilogb(hi) - 52) apart, and this keeps lo within half of that.
    double lo = std::ldexp(unit(rng) - 1.0, std::ilogb(hi) - 53);
    if (rng() & 1) lo = -lo;
    // The sum can still differ from hi, because the spacing halves below a power of two. With hi =
    // 1 and lo = -0.9 * 2^-53, s becomes 1 - 2^-53 and 0.1 * 2^-53 is left as the new low part.
    const double s = hi + lo;
    // The low part comes first in the initialiser, here and in the tables below: {0.0, 3.0} is the
    // number 3.
    return {lo - (s - hi), s};
}

const double kBound = std::ldexp(1.0, -100);

TEST(DoubleDouble, ExactCasesOfTheOperations) {
    const DoubleDouble q = dd_divide(DoubleDouble{0.0, 1.0}, DoubleDouble{0.0, 0x1p64});
    EXPECT_EQ(q.hi, 0x1p-64);
    EXPECT_EQ(q.lo, 0.0);

    const DoubleDouble third = dd_divide(DoubleDouble{0.0, 1.0}, DoubleDouble{0.0, 3.0});
    EXPECT_EQ(third.hi, 0.3333333333333333);
    EXPECT_NE(third.lo, 0.0);
    Mpfr exact;
    mpfr_set_ui(exact.v, 1, MPFR_RNDN);
    mpfr_div_ui(exact.v, exact.v, 3, MPFR_RNDN);
    EXPECT_LE(relative_error(third, exact, exact), std::ldexp(1.0, -104));

    // The high parts cancel to 0, so the result must be renormalised: 2^-60 moves from the low
    // part into hi.
    const DoubleDouble sum = dd_add(DoubleDouble{0x1p-60, 1.0}, DoubleDouble{0.0, -1.0});
    EXPECT_EQ(sum.hi, 0x1p-60);
    EXPECT_EQ(sum.lo, 0.0);

    const DoubleDouble diff = dd_sub(DoubleDouble{0x1p-60, 1.0}, DoubleDouble{0.0, 1.0});
    EXPECT_EQ(diff.hi, 0x1p-60);
    EXPECT_EQ(diff.lo, 0.0);

    // 2^53 + 1 needs the low part.
    const DoubleDouble big = dd_add(DoubleDouble{0.0, 0x1p53}, DoubleDouble{0.0, 1.0});
    EXPECT_EQ(big.hi, 0x1p53);
    EXPECT_EQ(big.lo, 1.0);

    // (2^27 + 1)^2 = 2^54 + 2^28 + 1: the product's rounding error is kept.
    const DoubleDouble square = dd_mul(DoubleDouble{0.0, 0x1p27 + 1}, DoubleDouble{0.0, 0x1p27 + 1});
    EXPECT_EQ(square.hi, 0x1p54 + 0x1p28);
    EXPECT_EQ(square.lo, 1.0);
}

TEST(DoubleDouble, MulPow2AdjustsBothPartsAndLeavesZeros) {
    struct Case {
        DoubleDouble in;
        int64_t k;
        DoubleDouble out;
    };
    // Both parts are multiplied by 2^k: (0.5, 8) with k = -3 gives (0.0625, 1). The zeros matter
    // because adding k to a zero's exponent field would make it nonzero.
    const Case cases[] = {
        {{0.5, 8.0}, -3, {0.0625, 1.0}},
        {{0.0, 8.0}, 5, {0.0, 256.0}},
        {{-0.0, 3.0}, -1, {-0.0, 1.5}},
        {{0.0, 0.0}, 100, {0.0, 0.0}},
        {{0x1p-60, -1.0}, 64, {0x1p4, -0x1p64}},
    };
    for (const Case& c : cases) {
        DoubleDouble x = c.in;
        dd_mul_pow2(x, c.k);
        EXPECT_EQ(x.hi, c.out.hi) << c.in.hi << " " << c.k;
        EXPECT_EQ(x.lo, c.out.lo) << c.in.hi << " " << c.k;
        // 0.0 == -0.0 holds, so EXPECT_EQ alone would miss a lost sign on a zero low part.
        EXPECT_EQ(std::signbit(x.lo), std::signbit(c.out.lo));
    }
}

TEST(DoubleDouble, ComparisonsDecideByHighThenLow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        DoubleDouble a, b;
        int less, greater, less_equal, greater_equal, equal, not_equal;
    };
    // Low parts decide when the high parts tie. A NaN in either part makes the pair unordered,
    // even for (nan, 1) against (0, 2), where the high parts differ; not_equal is then the one
    // predicate that holds.
    const Case cases[] = {
        {{1e-20, 1.0}, {2e-20, 1.0}, 1, 0, 1, 0, 0, 1},
        {{2e-20, 1.0}, {1e-20, 1.0}, 0, 1, 0, 1, 0, 1},
        {{0.0, 1.0}, {-0.0, 1.0}, 0, 0, 1, 1, 1, 0},
        // High parts decide even against a larger low part.
        {{0.5, 2.0}, {-0.5, 3.0}, 1, 0, 1, 0, 0, 1},
        {{0.0, -1.0}, {0.0, -2.0}, 0, 1, 0, 1, 0, 1},
        {{0.0, nan}, {0.0, 1.0}, 0, 0, 0, 0, 0, 1},
        {{nan, 1.0}, {0.0, 2.0}, 0, 0, 0, 0, 0, 1},
        {{0.0, 1.0}, {nan, 1.0}, 0, 0, 0, 0, 0, 1},
        {{nan, nan}, {nan, nan}, 0, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.a.lo << ", " << c.a.hi << ") vs (" << c.b.lo << ", " << c.b.hi << ")");
        EXPECT_EQ(dd_less(c.a, c.b), c.less);
        EXPECT_EQ(dd_greater(c.a, c.b), c.greater);
        EXPECT_EQ(dd_less_equal(c.a, c.b), c.less_equal);
        EXPECT_EQ(dd_greater_equal(c.a, c.b), c.greater_equal);
        EXPECT_EQ(dd_equal(c.a, c.b), c.equal);
        EXPECT_EQ(dd_not_equal(c.a, c.b), c.not_equal);
    }
}

TEST(DoubleDouble, RoundAndIntegerConversions) {
    struct Case {
        DoubleDouble in;
        DoubleDouble rounded;
        int64_t as_int64;
    };
    // The parts round separately, ties to even: 2.5 and 0.25 give 2 + 0 = 2, although 2.75 is
    // nearer to 3. A result such as 2^53 + 1 fits no single double, so adding the parts as doubles
    // before the integer conversion would lose the 1.
    const Case cases[] = {
        {{0.25, 2.5}, {0.0, 2.0}, 2},
        {{0.75, 0x1p53}, {1.0, 0x1p53}, (int64_t{1} << 53) + 1},
        {{0.0, 3.5}, {0.0, 4.0}, 4},
        {{0.0, -2.5}, {0.0, -2.0}, -2},
        {{-0.25, 7.0}, {0.0, 7.0}, 7},
        {{1.5, 0x1p60}, {2.0, 0x1p60}, (int64_t{1} << 60) + 2},
        {{-2.5, 0x1p60}, {-2.0, 0x1p60}, (int64_t{1} << 60) - 2},
        {{0.0, -0x1p62}, {0.0, -0x1p62}, -(int64_t{1} << 62)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.in.lo << ", " << c.in.hi << ")");
        const DoubleDouble r = dd_round(c.in);
        EXPECT_EQ(r.hi, c.rounded.hi);
        EXPECT_EQ(r.lo, c.rounded.lo);
        EXPECT_EQ(dd_rint(c.in), c.as_int64);
    }
    EXPECT_EQ(dd_to_int32(DoubleDouble{-3.0, -1e9}), -1000000003);
    EXPECT_EQ(dd_to_int32(DoubleDouble{0.4, 7.0}), 7);
    EXPECT_EQ(dd_to_int32(DoubleDouble{0.0, 2147483647.0}), 2147483647);
    // Each part rounds on its own: 2.5 -> 2, 0.5 -> 0 under ties to even.
    EXPECT_EQ(dd_to_int32(DoubleDouble{0.5, 2.5}), 2);
}

TEST(DoubleDouble, SplitDoubleFields) {
    struct Case {
        double x;
        uint32_t sign;
        int64_t exponent;
        uint64_t mantissa;
    };
    // |x| equals mantissa * 2^exponent, with the implicit leading bit included: 1.5 = (3 * 2^51) *
    // 2^-52. Zero and subnormals share exponent -1074 with DBL_MIN but lack its bit 52.
    const Case cases[] = {
        {1.0, 0, -52, uint64_t{1} << 52},
        {0.0, 0, -1074, 0},
        {-0.0, 1, -1074, 0},
        {-1.5, 1, -52, uint64_t{3} << 51},
        {std::numeric_limits<double>::denorm_min(), 0, -1074, 1},
        {DBL_MIN, 0, -1074, uint64_t{1} << 52},
        {DBL_MAX, 0, 971, (uint64_t{1} << 53) - 1},
        {-std::ldexp(1.0, -1060), 1, -1074, uint64_t{1} << 14},
    };
    for (const Case& c : cases) {
        // 9 appears in none of the expected columns, so an output left unwritten is noticed.
        uint32_t sign = 9;
        int64_t exponent = 9;
        uint64_t mantissa = 9;
        split_double(c.x, sign, exponent, mantissa);
        EXPECT_EQ(sign, c.sign) << c.x;
        EXPECT_EQ(exponent, c.exponent) << c.x;
        EXPECT_EQ(mantissa, c.mantissa) << c.x;
    }
    std::mt19937_64 rng(11);
    for (int i = 0; i < 2000; i++) {
        // Any finite double: the exponent field avoids the all-ones value.
        const uint64_t field = std::min<uint64_t>(rng() % 2048, 2046);
        const double x = std::bit_cast<double>((rng() & ~(uint64_t{0x7FF} << 52)) | (field << 52));
        uint32_t sign;
        int64_t exponent;
        uint64_t mantissa;
        split_double(x, sign, exponent, mantissa);
        // The mantissa is below 2^53, so the cast is exact and ldexp rebuilds x without rounding;
        // hence the test for equality.
        const double back = std::ldexp(static_cast<double>(mantissa), static_cast<int>(exponent));
        EXPECT_EQ(sign ? -back : back, x);
    }
}

TEST(DoubleDouble, ParseDigits9ReadsAtMostNine) {
    struct Case {
        const char* text;
        uint64_t length;
        uint64_t count;
        uint32_t value;
    };
    // The count is min(length, 9). Nine digits reach at most 999999999, which fits uint32_t, while
    // ten could exceed 4294967295. The empty text must still store 0 over the initial 77.
    const Case cases[] = {
        {"1234567890123", 13, 9, 123456789},
        {"1234567890123", 3, 3, 123},
        {"999999999", 9, 9, 999999999},
        {"000000042", 9, 9, 42},
        {"7", 1, 1, 7},
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t value = 77;
        EXPECT_EQ(parse_digits9(value, c.text, c.length), c.count) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// Same-sign sums are accurate relative to the result; with opposite signs
// the low parts' rounding is bounded by the operands' size instead.
TEST(DoubleDouble, AddSubAgreeWithMpfr) {
    std::mt19937_64 rng(1);
    for (int i = 0; i < 20000; i++) {
        const DoubleDouble a = random_dd(rng, -200, 200);
        DoubleDouble b = random_dd(rng, -200, 200);
        // Independent exponents often lie too far apart for the operands' bits to overlap, so
        // every fourth pair is drawn within 3 powers of two.
        if (i % 4 == 0) b = random_dd(rng, std::ilogb(a.hi) - 3, std::ilogb(a.hi) + 3);
        if (i % 8 == 1) {  // the high parts cancel exactly
            // c lends its low part alone, sized to fit a.hi; the sum is then a.lo + c.lo.
            const DoubleDouble c = random_dd(rng, std::ilogb(a.hi), std::ilogb(a.hi));
            b = {c.lo, -a.hi};
        }
        const Mpfr ea(a), eb(b);
        Mpfr sum, diff, scale, t;
        mpfr_add(sum.v, ea.v, eb.v, MPFR_RNDN);
        mpfr_sub(diff.v, ea.v, eb.v, MPFR_RNDN);
        mpfr_abs(scale.v, ea.v, MPFR_RNDN);
        mpfr_abs(t.v, eb.v, MPFR_RNDN);
        mpfr_add(scale.v, scale.v, t.v, MPFR_RNDN);
        const bool same_sign = std::signbit(a.hi) == std::signbit(b.hi);

        const DoubleDouble s = dd_add(a, b);
        const DoubleDouble d = dd_sub(a, b);
        expect_normalised(s);
        expect_normalised(d);
        EXPECT_LE(relative_error(s, sum, same_sign ? sum : scale), kBound) << i;
        // Subtraction swaps the two cases: equal signs now cancel and need the operands' size as
        // scale, while opposite signs add up.
        EXPECT_LE(relative_error(d, diff, same_sign ? scale : diff), kBound) << i;
    }
}

TEST(DoubleDouble, MulDivideAgreeWithMpfr) {
    std::mt19937_64 rng(2);
    for (int i = 0; i < 20000; i++) {
        // Exponents within 300 of zero keep results and their rounding errors clear of overflow
        // and of the subnormal range.
        const DoubleDouble a = random_dd(rng, -300, 300);
        const DoubleDouble b = random_dd(rng, -300, 300);
        const Mpfr ea(a), eb(b);
        Mpfr product, quotient;
        mpfr_mul(product.v, ea.v, eb.v, MPFR_RNDN);
        mpfr_div(quotient.v, ea.v, eb.v, MPFR_RNDN);

        const DoubleDouble p = dd_mul(a, b);
        const DoubleDouble q = dd_divide(a, b);
        expect_normalised(p);
        expect_normalised(q);
        EXPECT_LE(relative_error(p, product, product), kBound) << i;
        EXPECT_LE(relative_error(q, quotient, quotient), kBound) << i;
    }
}

// Operands whose high parts are exactly representable integers, as the size
// estimates use them: products and quotients stay accurate near 2^64.
TEST(DoubleDouble, IntegerSizedOperandsAgreeWithMpfr) {
    std::mt19937_64 rng(3);
    for (int i = 0; i < 5000; i++) {
        // The forced low bit keeps the divisor m nonzero, and the shift by 0 to 59 varies its
        // size.
        const uint64_t n = rng() | 1, m = (rng() >> (rng() % 60)) | 1;
        // A direct conversion of n would round to 53 bits. The 32-bit halves convert exactly, and
        // dd_add joins them without loss.
        const DoubleDouble a = dd_add(DoubleDouble{0.0, static_cast<double>(n >> 32) * 0x1p32},
                                      DoubleDouble{0.0, static_cast<double>(n & 0xFFFFFFFFu)});
        const DoubleDouble b = dd_add(DoubleDouble{0.0, static_cast<double>(m >> 32) * 0x1p32},
                                      DoubleDouble{0.0, static_cast<double>(m & 0xFFFFFFFFu)});
        Mpfr ea, eb;
        mpfr_set_ui(ea.v, n, MPFR_RNDN);
        mpfr_set_ui(eb.v, m, MPFR_RNDN);
        // The quotient check means nothing unless both operands are exact, so the test stops here
        // if one is not.
        ASSERT_EQ(relative_error(a, ea, ea), 0.0);
        ASSERT_EQ(relative_error(b, eb, eb), 0.0);
        Mpfr quotient;
        mpfr_div(quotient.v, ea.v, eb.v, MPFR_RNDN);
        EXPECT_LE(relative_error(dd_divide(a, b), quotient, quotient), kBound) << n << " / " << m;
    }
}

}  // namespace
}  // namespace kvp
