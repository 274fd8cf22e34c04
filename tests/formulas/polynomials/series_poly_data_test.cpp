// The polynomial data of user series: the order of their checks, the exact
// convergence proof of the hypergeometric form with the points it names, the
// size models made from isolated zeros (against the boxes the series layer's
// oracle was checked with, and against MPFR's exact log products), and the
// bounds on what a formula may hand in.
#include "formulas/polynomials/series_poly_data.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "series/planning/log_product_oracle.h"

namespace kvp::Polynomials {
namespace {

using L = CoefficientList;

const std::string requirement =
    "Series does not meet convergence requirements.\nRequirement: |R(x)/Q(x)| < 0.75  for all x >= 1\n\n";
const std::string M1 = requirement + "|R(x)/Q(x)| >= 0.75 at x = 1.";
const std::string M2 = requirement + "R(x)/Q(x) >= 0.75 at or around x = ";
const std::string M3 = requirement + "R(x)/Q(x) <= -0.75 at or around x = ";
constexpr const char* convergence = "SeriesHypergeometric_PolyData::enforce_convergence()";

void expect_refusal(const std::function<void()>& build, const std::string& function, const std::string& message,
                    const std::string& label) {
    try {
        build();
        ADD_FAILURE() << label << ": accepted, expected " << message;
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, function) << label;
        EXPECT_EQ(e.message, message) << label;
    }
}

void hyperdescent(L P, L Q) {
    SeriesHyperdescent_PolyData data(std::move(P), std::move(Q));
}
void binary(uint64_t power, L P, L Q) {
    SeriesBinaryBBP_PolyData data(power, std::move(P), std::move(Q));
}
void hypergeometric(L P, L Q, L R) {
    SeriesHypergeometric_PolyData data(std::move(P), std::move(Q), std::move(R));
}

L coefficients(uint64_t n, int64_t value) {
    L list(n, value);
    return list;
}

// Every check of the three forms, each case failing only the check named
// and the ones after it, so a swapped pair of checks shows.
TEST(SeriesPolyData, ChecksInTheirOrder) {
    constexpr const char* H = "SeriesHyperdescent_PolyData()";
    constexpr const char* B = "SeriesBinaryBBP_PolyData()";
    constexpr const char* G = "SeriesHypergeometric_PolyData()";
    struct Case {
        const char* label;
        std::function<void()> build;
        const char* function;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"H empty P, Q degree 0", [] { hyperdescent({}, {5}); }, H, "Polynomial P(x) is zero."},
        {"H Q degree 0, P top 0", [] { hyperdescent({1, 0}, {5}); }, H, "Polynomial Q(x) must be degree 1 or higher."},
        {"H Q empty", [] { hyperdescent({1}, {}); }, H, "Polynomial Q(x) must be degree 1 or higher."},
        {"H P top 0, Q top 0", [] { hyperdescent({1, 0}, {1, 2, 0}); }, H, "Polynomial P(x) has a zero top coefficient."},
        {"H Q top 0", [] { hyperdescent({1}, {1, 2, 0}); }, H, "Polynomial Q(x) has a zero top coefficient."},
        {"B power 0, P empty", [] { binary(0, {}, {5}); }, B, "Power cannot be zero."},
        {"B power 1025, P empty", [] { binary(1025, {}, {5}); }, B, "Power cannot be larger than 1024."},
        {"B power 2^64 - 1", [] { binary(UINT64_MAX, {1}, {0, 1}); }, B, "Power cannot be larger than 1024."},
        {"B P empty, Q degree 0", [] { binary(1, {}, {5}); }, B, "Polynomial P(x) is zero."},
        {"B Q degree 0, P top 0", [] { binary(1, {1, 0}, {5}); }, B, "Polynomial Q(x) must be degree 1 or higher."},
        {"B P top 0, Q top 0", [] { binary(1, {0}, {1, 0}); }, B, "Polynomial P(x) has a zero top coefficient."},
        {"B Q top 0", [] { binary(1, {1}, {1, 2, 0}); }, B, "Polynomial Q(x) has a zero top coefficient."},
        {"G P empty, R empty", [] { hypergeometric({}, {5}, {}); }, G, "Polynomial P(x) is zero."},
        {"G R empty, Q degree 0", [] { hypergeometric({1}, {5}, {}); }, G, "Polynomial R(x) is zero."},
        {"G Q degree 0, P top 0", [] { hypergeometric({0}, {5}, {0}); }, G,
         "Polynomial Q(x) must be degree 1 or higher."},
        {"G P top 0, Q top 0", [] { hypergeometric({0}, {1, 0}, {0}); }, G,
         "Polynomial P(x) has a zero top coefficient."},
        {"G Q top 0, R top 0", [] { hypergeometric({1}, {1, 0}, {0}); }, G,
         "Polynomial Q(x) has a zero top coefficient."},
        {"G R top 0", [] { hypergeometric({1}, {0, 2}, {1, 0}); }, G, "Polynomial R(x) has a zero top coefficient."},
        // Past the checks of the form: more than 63 coefficients in any list.
        {"H P of 64", [] { hyperdescent(coefficients(64, 1), {0, 1}); }, H, "Polynomial degree limit is 62."},
        {"B Q of 64", [] { binary(1, {1}, coefficients(64, 1)); }, B, "Polynomial degree limit is 62."},
        {"G R of 64", [] { hypergeometric({1}, {0, 1}, coefficients(64, 1)); }, G, "Polynomial degree limit is 62."},
    };
    for (const Case& c : cases) expect_refusal(c.build, c.function, c.message, c.label);
}

TEST(SeriesPolyData, ConvergenceRequirement) {
    struct Case {
        const char* label;
        L Q, R;
        std::string message;  // empty: converges
    };
    const std::vector<Case> cases = {
        // 4 < 6 at 1; 6x - 4 has its zero in (0, 1], 6x + 4 in (-1, 0].
        {"R = 1, Q = 2x", {0, 2}, {1}, ""},
        {"R = 3, Q = 4x", {0, 4}, {3}, M1},
        {"R = x, Q = x + 1", {1, 1}, {0, 1}, M2 + "3."},   // 3 - x vanishes at 3
        {"R = 1, Q = x - 3", {-3, 1}, {1}, M2 + "5."},     // 3x - 13: 13/3 in (4, 5]
        {"R = -x, Q = x + 1", {1, 1}, {0, -1}, M3 + "3."},  // 3x + 3 - 4x
        // R = x - 2 stays within [-1/3, 1/2) of Q = 2x + 1 (the sizer of R
        // refuses it afterwards, see below).
        {"R = x - 2, Q = 2x + 1", {1, 2}, {-2, 1}, ""},
        // 3Q - 4R = 3 has no zero at all.
        {"R = 3x, Q = 4x + 1", {1, 4}, {0, 3}, ""},
        // Q vanishing at 1 fails at once; at 2 the ratio crosses 0.75 on
        // the way.
        {"R = 1, Q = x - 1", {-1, 1}, {1}, M1},
        {"R = 1, Q = 4x - 8", {-8, 4}, {1}, M2 + "3."},  // 12x - 28: 7/3 in (2, 3]
        // A zero of Q shared with R is a zero of 3Q - 4R.
        {"R = x - 5, Q = (x - 5)(x + 1)", {-5, -4, 1}, {-5, 1}, M2 + "5."},
        // 3Q - 4R = 3(2x - 1)(x - 3): the point 3 is the first above 1.
        {"R = -3x, Q = 2x^2 - 11x + 3", {3, -11, 2}, {0, -3}, M2 + "3."},
    };
    for (const Case& c : cases) {
        const std::function<void()> check = [&] {
            SeriesHypergeometric_PolyData::enforce_convergence(polynomial_of_coefficients(c.R),
                                                               polynomial_of_coefficients(c.Q));
        };
        if (c.message.empty()) {
            EXPECT_NO_THROW(check()) << c.label;
        } else {
            expect_refusal(check, convergence, c.message, c.label);
        }
    }
}

TEST(SeriesPolyData, SizersRefuseZerosAtPositiveIntegers) {
    expect_refusal([] { hyperdescent({1}, {-2, 1}); }, "make_sizer()", "Polynomial Q(x) is zero at x = 2.", "x - 2");
    // Converges, then R's own zero at 2 is refused.
    expect_refusal([] { hypergeometric({1}, {1, 2}, {-2, 1}); }, "make_sizer()", "Polynomial R(x) is zero at x = 2.",
                   "R = x - 2");
    // The smallest positive integer zero is named: (x - 7)(x - 3)(x + 4).
    expect_refusal([] { binary(1, {1}, {84, -19, -6, 1}); }, "make_sizer()", "Polynomial Q(x) is zero at x = 3.",
                   "zeros 7, 3, -4");
    // A zero of 2^63 exactly: the coefficient -2^63 is taken whole.
    expect_refusal([] { hyperdescent({1}, {INT64_MIN, 1}); }, "make_sizer()",
                   "Polynomial Q(x) is zero at x = 9223372036854775808.", "x - 2^63");
    // Zeros at 0, at negative integers and off the integers are accepted.
    EXPECT_NO_THROW(hyperdescent({1}, {0, 1}));
    EXPECT_NO_THROW(hyperdescent({1}, {6, 5, 1}));
    EXPECT_NO_THROW(hyperdescent({1}, {-7, 2}));
}

TEST(SeriesPolyData, CoefficientsConvertExactly) {
    const IntegerPolynomial p = polynomial_of_coefficients({INT64_MIN, 0, INT64_MAX, -1});
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].to_string(), "-9223372036854775808");
    EXPECT_TRUE(p[1].is_zero());
    EXPECT_EQ(p[1].length(), 0u);
    EXPECT_EQ(p[2].to_string(), "9223372036854775807");
    EXPECT_EQ(p[3].to_string(), "-1");
}

TEST(SeriesPolyData, KeepsTheListsItTakes) {
    L P = {3, -1}, Q = {1, 2, 3}, R = {1};
    const SeriesHypergeometric_PolyData data(std::move(P), std::move(Q), std::move(R));
    EXPECT_TRUE(P.empty() && Q.empty() && R.empty());
    EXPECT_EQ(data.P(), (L{3, -1}));
    EXPECT_EQ(data.Q(), (L{1, 2, 3}));
    EXPECT_EQ(data.R(), (L{1}));

    SeriesBinaryBBP_PolyData moved;
    moved = SeriesBinaryBBP_PolyData(1024, {1}, {1, 8});
    EXPECT_EQ(moved.power(), 1024u);
    EXPECT_EQ(moved.Q(), (L{1, 8}));
}

// The boxes make_sizer gives a sizer are those the series layer's model was
// checked with against exact log products.
TEST(SeriesPolyData, SizersMatchTheOracleBoxes) {
    const DoubleDouble zero{0.0, 0.0};
    for (const test::PolynomialCase& c : test::polynomial_cases()) {
        const auto made = make_sizer("Q(x)", polynomial_of_coefficients(c.coefs), zero);
        const PolynomialTermSizer want(c.zeros, dd_from_u64(static_cast<uint64_t>(std::llabs(c.coefs.back()))), zero);
        ASSERT_EQ(made->real_factors.size(), want.real_factors.size()) << c.name;
        ASSERT_EQ(made->pair_factors.size(), want.pair_factors.size()) << c.name;
        ASSERT_EQ(bool(made->zero_roots), bool(want.zero_roots)) << c.name;
        for (const double x : {1.0, 17.0, 1e3, 1e6, 1e12}) {
            EXPECT_EQ(sizer_log_size_dd(*made, {0.0, x}).hi, sizer_log_size_dd(want, {0.0, x}).hi)
                << c.name << " at " << x;
        }
    }
}

// Through the data: ln |Q(1) ... Q(n)| within 1e-3 of MPFR's exact sum.
TEST(SeriesPolyData, ModelFollowsExactLogProducts) {
    const std::vector<L> qs = {{0, 1}, {-1, 2}, {100, 0, 1}, {-1, -1, 0, 0, 0, 1}};
    for (const L& q : qs) {
        const SeriesHyperdescent_PolyData data({1}, L(q));
        test::ExactLogProduct exact(q);
        for (const uint64_t n : {1000u, 10000u, 100000u, 1000000u}) {
            const double want = exact.advance_to(n);
            EXPECT_LE(std::fabs(data.log_size(double(n)) - want), 1e-3 * std::fabs(want)) << q.size() << " " << n;
        }
    }
}

TEST(SeriesPolyData, BinaryPowerAddsItsBitsToEveryTerm) {
    mpfr_t ln2, want;
    mpfr_inits2(256, ln2, want, (mpfr_ptr)nullptr);
    mpfr_const_log2(ln2, MPFR_RNDN);
    for (const uint64_t power : {1u, 3u, 10u, 1000u, 1024u}) {
        // Q = 5x: ln 5 + power ln 2 per term.
        const SeriesBinaryBBP_PolyData data(power, {1}, {0, 5});
        mpfr_mul_ui(want, ln2, power, MPFR_RNDN);
        mpfr_t five;
        mpfr_init2(five, 256);
        mpfr_set_ui(five, 5, MPFR_RNDN);
        mpfr_log(five, five, MPFR_RNDN);
        mpfr_add(want, want, five, MPFR_RNDN);
        const DoubleDouble got = data.q_sizer().linear_coef_dd;
        mpfr_sub_d(want, want, got.hi, MPFR_RNDN);
        mpfr_sub_d(want, want, got.lo, MPFR_RNDN);
        EXPECT_LT(std::fabs(mpfr_get_d(want, MPFR_RNDN)), 1e-28 * (1.61 + 0.7 * double(power))) << power;
        mpfr_clear(five);
    }
    mpfr_clears(ln2, want, (mpfr_ptr)nullptr);
    EXPECT_EQ(ln2_dd().hi, std::log(2.0));
}

TEST(SeriesPolyData, AcceptsTheLongestLists) {
    // 63 coefficients: x^62 + 1, whose zeros lie on the unit circle, i among
    // them.
    L q(63, 0);
    q[0] = 1;
    q[62] = 1;
    test::ExactLogProduct exact(q);
    const SeriesHyperdescent_PolyData data(coefficients(63, 1), std::move(q));
    EXPECT_EQ(data.P().size(), 63u);
    const double want = exact.advance_to(1000);
    EXPECT_LE(std::fabs(data.log_size(1000.0) - want), 1e-3 * want);
}

}  // namespace
}  // namespace kvp::Polynomials
