// The size models of the products of a polynomial's values, built from the
// boxes of its zeros, against MPFR's sums of ln |Q(k)|; the double and
// double-double forms against each other; the size questions of a user
// series' polynomial data.
#include "series/planning/polynomial_sizer.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "log_product_oracle.h"
#include "real_oracle.h"

namespace kvp::polynomial_sizer_test {
namespace {

using test::box;
using test::ExactLogProduct;
using test::PolynomialCase;
using test::polynomial_cases;
using test::Real;

constexpr DoubleDouble kZeroDD{0.0, 0.0};
constexpr DoubleDouble kOneDD{0.0, 1.0};

DoubleDouble dd(double x) {
    return {0.0, x};
}

// Stirling's ln(x!) as the models take it: (x + 1/2) ln(x + 1) - x - C.
Real stirling(const Real& x) {
    return test::stirling_t(x) - test::stirling_constant();
}

template <class E>
void expect_failure(const std::vector<ZeroBox>& roots, const char* function, const char* message) {
    try {
        PolynomialTermSizer sizer(roots, kOneDD, kZeroDD);
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const E& e) {
        EXPECT_EQ(e.function, function);
        EXPECT_EQ(e.message, message);
    }
}

TEST(PolynomialTermSizer, ZeroAtOriginIsAFactorial) {
    // Q(x) = x: the zero 0 boxed as a point.
    const PolynomialTermSizer s({box(0, 0, 0, 0)}, kOneDD, kZeroDD);
    ASSERT_TRUE(s.zero_roots);
    EXPECT_EQ(s.zero_roots->count, 1.0);
    EXPECT_TRUE(s.real_factors.empty());
    EXPECT_TRUE(s.pair_factors.empty());
    EXPECT_EQ(s.linear_coef, 0.0);
    for (const double x : {1.0, 10.0, 1000.0, 123456.0}) {
        const Real want = stirling(Real(x));
        const double scale = 1 + std::fabs(want.to_double());
        EXPECT_NEAR(sizer_log_size(s, x), want.to_double(), 1e-14 * scale) << x;
        EXPECT_LE(test::error_of(sizer_log_size_dd(s, dd(x)), want), 1e-28 * scale) << x;
        // Stirling without its 1/(12(x + 1)) term stays that close to ln(x!).
        EXPECT_NEAR(sizer_log_size(s, x), std::lgamma(x + 1), 0.1 / (x + 1)) << x;
    }
}

TEST(PolynomialTermSizer, ShiftedRealZeroVanishesAtZero) {
    // Q(x) = x + 5.
    const PolynomialTermSizer s({box(-5, -5, 0, 0)}, kOneDD, kZeroDD);
    EXPECT_FALSE(s.zero_roots);
    ASSERT_EQ(s.real_factors.size(), 1u);
    const PochhammerRealSizer& f = s.real_factors[0];
    EXPECT_EQ(f.shift, -5.0);
    EXPECT_EQ(f.coef, 1.0);
    EXPECT_EQ(f.use_dd, 0);
    EXPECT_EQ(f.offset_dd.hi, dd_log_gamma(dd(5.0)).hi);
    EXPECT_EQ(f.offset_dd.lo, dd_log_gamma(dd(5.0)).lo);
    const DoubleDouble at_zero = sizer_log_size_dd(s, kZeroDD);
    EXPECT_EQ(at_zero.hi, 0.0);
    EXPECT_EQ(at_zero.lo, 0.0);
    EXPECT_NEAR(sizer_log_size(s, 0.0), 0.0, 1e-14);
    // ln((n + 5)! / 5!) by Stirling.
    const Real want = stirling(Real(1005.0)) - stirling(Real(5.0));
    EXPECT_LE(test::error_of(sizer_log_size_dd(s, dd(1000.0)), want), 1e-25 * want.to_double());
}

TEST(PolynomialTermSizer, ComplexZeroInsideUnitSquareCountsTwice) {
    // Q(x) = x^2 + 1, the zero i boxed as a point.
    const PolynomialTermSizer s({box(0, 0, 1, 1)}, kOneDD, kZeroDD);
    ASSERT_TRUE(s.zero_roots);
    EXPECT_EQ(s.zero_roots->count, 2.0);
    EXPECT_EQ(s.zero_roots->count_dd.hi, 2.0);
    EXPECT_TRUE(s.pair_factors.empty());
    EXPECT_DOUBLE_EQ(sizer_log_size(s, 50.0), 2 * stirling(Real(50.0)).to_double());
}

TEST(PolynomialTermSizer, ComplexPairAwayFromZero) {
    // Q(x) = x^2 + 100, the zero 10i boxed as a point.
    const PolynomialTermSizer s({box(0, 0, 10, 10)}, kOneDD, kZeroDD);
    EXPECT_FALSE(s.zero_roots);
    EXPECT_TRUE(s.real_factors.empty());
    ASSERT_EQ(s.pair_factors.size(), 1u);
    const PochhammerComplexPairSizer& p = s.pair_factors[0];
    EXPECT_EQ(p.x0, 0.0);
    EXPECT_EQ(p.y0, 10.0);
    EXPECT_EQ(p.y0_squared, 100.0);
    EXPECT_EQ(p.two_y0, 20.0);
    EXPECT_EQ(p.coef, 1.0);
    EXPECT_EQ(p.use_dd, 0);
    // (ln(100)/2 - 1) + 20 atan2(-10, 0) = ln 10 - 1 - 10 pi.
    EXPECT_NEAR(p.offset, std::log(10.0) - 1 - 10 * M_PI, 1e-13);
    EXPECT_NEAR(sizer_log_size(s, 0.0), 0.0, 1e-13);
    EXPECT_NEAR(sizer_log_size_dd(s, kZeroDD).hi, 0.0, 1e-28);
}

// Midpoints of the bounds are halved toward zero; multiplicities weigh the
// factors; the leading coefficient and the extra nats make the linear part.
TEST(PolynomialTermSizer, BoxesBecomeFactors) {
    const PolynomialTermSizer s({box(-3, -2, 0, 0, 2), box(2, 3, 0, 0), box(-1, 1, 0, 0, 3), box(-3, 0, 1, 2, 4),
                                 box(-1, 1, 0, 1, 5)},
                                dd(6.0), dd(0.5));
    EXPECT_DOUBLE_EQ(s.linear_coef, std::log(6.0) + 0.5);
    ASSERT_TRUE(s.zero_roots);
    EXPECT_EQ(s.zero_roots->count, 3.0 + 2 * 5.0);
    ASSERT_EQ(s.real_factors.size(), 2u);
    EXPECT_EQ(s.real_factors[0].shift, -2.0);
    EXPECT_EQ(s.real_factors[0].coef, 2.0);
    EXPECT_EQ(s.real_factors[1].shift, 2.0);
    EXPECT_EQ(s.real_factors[1].coef, 1.0);
    ASSERT_EQ(s.pair_factors.size(), 1u);
    EXPECT_EQ(s.pair_factors[0].x0, -1.0);
    EXPECT_EQ(s.pair_factors[0].y0, 1.0);
    EXPECT_EQ(s.pair_factors[0].coef, 4.0);
}

TEST(PolynomialTermSizer, RejectsBadBoxes) {
    expect_failure<InvalidParametersException>({box(0, 0, 0, 0), box(2, 3, -1, 0)}, "PolynomialTermSizer()",
                                                "Root with negative imaginary part.");
    // Midpoint 0 + 0i while the box leaves the unit square.
    expect_failure<InvalidParametersException>({box(-2, 2, 0, 1)}, "PochhammerComplexPairSizer()",
                                                "Root too close to zero.");
    expect_failure<InvalidParametersException>({box(-3, 2, 0, 1)}, "PochhammerComplexPairSizer()",
                                                "Root too close to zero.");
    const __int128 big = __int128(1) << 51;
    expect_failure<InvalidParametersException>({box(0, 0, big, big)}, "PochhammerComplexPairSizer()",
                                                "Imaginary part is too large.");
    // On the unit circle and at exactly 2^50 both pass.
    const __int128 limit = __int128(1) << 50;
    EXPECT_NO_THROW(PolynomialTermSizer({box(-2, 2, 1, 1)}, kOneDD, kZeroDD));
    EXPECT_NO_THROW(PolynomialTermSizer({box(0, 0, limit, limit)}, kOneDD, kZeroDD));
}

// Factors whose magnitude passes 2^50 are evaluated by the double-double
// kernels even in the double forms.
TEST(PolynomialTermSizer, LargeFactorsSwitchToDoubleDouble) {
    const __int128 far = __int128(1) << 46;
    const PolynomialTermSizer s({box(far, far, 0, 0), box(far, far, far, far), box(-far, -far, 0, 0)}, kOneDD,
                                kZeroDD);
    ASSERT_EQ(s.real_factors.size(), 2u);
    ASSERT_EQ(s.pair_factors.size(), 1u);
    EXPECT_EQ(s.real_factors[0].use_dd, 1);
    EXPECT_EQ(s.real_factors[1].use_dd, 1);
    EXPECT_EQ(s.pair_factors[0].use_dd, 1);
    const PolynomialTermSizer small({box(1000, 1000, 0, 0), box(1000, 1000, 1000, 1000)}, kOneDD, kZeroDD);
    EXPECT_EQ(small.real_factors[0].use_dd, 0);
    EXPECT_EQ(small.pair_factors[0].use_dd, 0);
    // The term of (k - 2^46) over the first n terms, exactly as the kernels
    // give it, where a double difference of 2^50-sized values would not.
    const double x = 3.0;
    const DoubleDouble v = reflected_log_gamma(dd_sub(dd(x), s.real_factors[0].shift_dd));
    const double want = dd_sub(v, s.real_factors[0].offset_dd).hi;
    const PolynomialTermSizer one({box(far, far, 0, 0)}, kOneDD, kZeroDD);
    EXPECT_EQ(sizer_log_size(one, x), want);
    EXPECT_NEAR(want, 3 * std::log(double(far)), 1e-6);
}

PolynomialTermSizer sizer_of(const PolynomialCase& c) {
    const double lead = std::fabs(double(c.coefs.back()));
    return PolynomialTermSizer(c.zeros, dd(lead), kZeroDD);
}

// The model follows the exact sizes to 1e-3 (relative) from a thousand
// terms on; the worst deviations seen are 6.2e-4 for 2x - 7 and 6.1e-4 for
// 2x - 1, both at 1000, whose zeros 7/2 and 1/2 are modelled at 3 and 0.
TEST(PolynomialTermSizer, FollowsExactLogProducts) {
    for (const PolynomialCase& c : polynomial_cases()) {
        const PolynomialTermSizer s = sizer_of(c);
        ExactLogProduct exact(c.coefs);
        for (const uint64_t n : {1000u, 10000u, 100000u, 1000000u}) {
            const double want = exact.advance_to(n);
            const double got = sizer_log_size_dd(s, dd_from_u64(n)).hi;
            EXPECT_LE(std::fabs(got - want), 1e-3 * std::fabs(want)) << c.name << " n = " << n;
        }
    }
}

TEST(PolynomialTermSizer, DoubleAndDoubleDoubleAgree) {
    const double points[] = {0.0, 1.0, 2.0, 3.0, 10.0, 1000.0, 1e6, 1e9, 1e12};
    for (const PolynomialCase& c : polynomial_cases()) {
        const PolynomialTermSizer s = sizer_of(c);
        for (const double x : points) {
            const DoubleDouble d = sizer_log_size_dd(s, dd(x));
            EXPECT_NEAR(sizer_log_size(s, x), d.hi, 1e-12 * (1 + std::fabs(d.hi))) << c.name << " x = " << x;
        }
        for (const double a : points) {
            for (const double b : points) {
                if (b < a) continue;
                const DoubleDouble r = sizer_log_range_dd(s, dd(a), dd(b));
                const DoubleDouble diff = dd_sub(sizer_log_size_dd(s, dd(b)), sizer_log_size_dd(s, dd(a)));
                const double scale = 1 + std::fabs(sizer_log_size_dd(s, dd(b)).hi);
                EXPECT_NEAR(sizer_log_range(s, a, b), r.hi, 1e-12 * scale) << c.name << " " << a << ".." << b;
                EXPECT_NEAR(r.hi, diff.hi, 1e-25 * scale) << c.name << " " << a << ".." << b;
            }
        }
    }
}

class TestPolyData : public PolynomialSeriesSizer {
public:
    TestPolyData(uint64_t p_count, uint64_t q_count, std::unique_ptr<PolynomialTermSizer> q) {
        set_size_model(p_count, q_count, std::move(q));
    }
};

TEST(PolynomialSeriesSizer, AnswersThroughTheModelOfQ) {
    // P of degree 2, Q = x^2 + 100.
    const TestPolyData data(3, 3, std::make_unique<PolynomialTermSizer>(polynomial_cases()[2].zeros, kOneDD, kZeroDD));
    const TermSizer& t = data;
    const PolynomialTermSizer& q = data.q_sizer();
    EXPECT_EQ(t.log_size(500.0), sizer_log_size(q, 500.0));
    EXPECT_EQ(t.log_size_dd(dd(500.0)).hi, sizer_log_size_dd(q, dd(500.0)).hi);
    // An empty range still carries the degrees' term.
    EXPECT_DOUBLE_EQ(t.log_range(7.0, 7.0), 4 * std::log1p(7.0));
    EXPECT_DOUBLE_EQ(t.log_range_dd(dd(7.0), dd(7.0)).hi, 4 * std::log(8.0));
    EXPECT_DOUBLE_EQ(t.log_range(10.0, 90.0), sizer_log_range(q, 10.0, 90.0) + 4 * std::log1p(90.0));
    const DoubleDouble want = dd_add(sizer_log_range_dd(q, dd(10.0), dd(90.0)), dd_mul(dd(4.0), dd_log(dd(91.0))));
    EXPECT_EQ(t.log_range_dd(dd(10.0), dd(90.0)).hi, want.hi);
    EXPECT_EQ(t.log_range_dd(dd(10.0), dd(90.0)).lo, want.lo);
}

TEST(ZeroBound, FromSignAndWords) {
    const uint64_t w[] = {5, 3};
    EXPECT_TRUE(zero_bound_from_words(false, w, 0) == 0);
    EXPECT_TRUE(zero_bound_from_words(true, w, 1) == -5);
    EXPECT_TRUE(zero_bound_from_words(false, w, 2) == ((__int128(3) << 64) | 5));
    EXPECT_TRUE(zero_bound_from_words(true, w, 2) == -((__int128(3) << 64) | 5));
    const uint64_t top[] = {0, uint64_t(1) << 62};
    EXPECT_THROW(zero_bound_from_words(false, top, 2), InvalidParametersException);
    const uint64_t three[] = {1, 0, 1};
    EXPECT_THROW(zero_bound_from_words(true, three, 3), InvalidParametersException);
    // The largest accepted bounds still give an exact midpoint.
    const uint64_t most[] = {~uint64_t(0), (uint64_t(1) << 62) - 1};
    const __int128 m = zero_bound_from_words(false, most, 2);
    EXPECT_NO_THROW(PolynomialTermSizer({box(m, m, 0, 0)}, kOneDD, kZeroDD));
}

}  // namespace
}  // namespace kvp::polynomial_sizer_test
