// The one-term leaves of the user series: residues and signs of the
// descending form, the binary form's power of two (checked) and alternation,
// the hypergeometric P R and its capacity check before any write.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "numbers/number_views.h"
#include "numbers/numbers_fixture.h"
#include "series/bsr_context.h"
#include "series/bsr_fixture.h"
#include "series/planning/user_series.h"
#include "series/planning/user_series_data.h"
#include "support/guarded_block.h"

namespace kvp::user_series_leaves_test {
namespace {

using test::BoxedPolynomial;
using test::Mpz;
using test::TestUserSeriesData;
using test::zero_box;

// Runs the evaluators of three series forms on one-term ranges [b - 1, b) and compares the results
// with integers worked out from the same polynomials at x = b. Series objects borrow a data object
// by pointer, so each test keeps the data alive beside them. Results go through views into guarded
// arrays, which lets the tests check values and also that refused calls and unused scratch left
// the memory alone.
constexpr int64_t kMin = INT64_MIN;
constexpr uint64_t kSentinel = 0x5A5A5A5A5A5A5A5Aull;

// An exact float over storage of just the given capacity. The view points into words, so it is
// usable only while this object lives.
struct ExactBuffer {
    test::GuardedArray<uint64_t> words;
    ExactFloat64 view{};
    explicit ExactBuffer(uint64_t capacity) : words(capacity, kSentinel, 0, 0) {
        view.buffer = view.words = words.data();
        view.capacity = capacity;
        view.set_zero();
    }
    bool untouched() const { return words.untouched(); }
};

// The one box at 0 is not matched to the coefficients. Expected values below come from the
// coefficients alone, so do not reuse this helper where sizes or term counts matter.
BoxedPolynomial poly(std::vector<int64_t> c) { return {std::move(c), {zero_box(0, 0, 0, 0)}}; }

TEST(UserSeriesLeaves, DescendingFormKeepsSignsAndResidues) {
    // P = x - 4, Q = -3x.
    const TestUserSeriesData data(poly({-4, 1}), poly({0, -3}));
    const Series_UserHyperdescent series(&data, 10);
    BSR_Context ctx{};
    // P takes the values -3, 0 and 5 here, so a negative, a zero and a positive leaf are all
    // covered, while Q stays negative.
    for (uint64_t b : {1, 4, 9}) {
        SCOPED_TRACE(b);
        ExactBuffer P(2), Q(2);
        series.BSR_E(ctx, P.view, Q.view, b - 1, b);
        Mpz p, q;
        mpz_set_si(p, static_cast<int64_t>(b) - 4);
        mpz_set_si(q, -3 * static_cast<int64_t>(b));
        EXPECT_TRUE(test::exact_matches(P.view, p));
        EXPECT_TRUE(test::exact_matches(Q.view, q));
        EXPECT_EQ(P.view.exponent, 0);
    }
    // The zero of a constant 0 carries the residue 2^61 - 1, which is 0.
    const TestUserSeriesData zero(poly({0}), poly({0, 1}));
    const Series_UserHyperdescent zero_series(&zero, 10);
    ExactBuffer P(1), Q(2);
    zero_series.BSR_E(ctx, P.view, Q.view, 0, 1);
    EXPECT_EQ(P.view.length, 0u);
    EXPECT_EQ(P.view.sign, 0);
    // Compared modulo 2^61 - 1, since both 0 and the modulus itself stand for a zero residue.
    EXPECT_EQ(P.view.residue % ((uint64_t(1) << 61) - 1), 0u);
}

TEST(UserSeriesLeaves, BinaryFormScalesAndAlternates) {
    // P = 1, Q = x, power 1: the term of b is 2^(shift - b) / b.
    const TestUserSeriesData data(poly({1}), poly({0, 1}), 1);
    BSR_Context ctx{};
    {
        const Series_UserBinaryBBP series(&data, false, 0, 10);
        ExactBuffer P(2), Q(2), T(2);
        series.BSR_E(ctx, P.view, Q.view, T.view, 0, 1);
        ASSERT_EQ(P.view.length, 1u);
        // The value is 2^-1. Exponents count 64-bit words, so it is held as 2^63 times 2^-64.
        EXPECT_EQ(P.view.words[0], uint64_t(1) << 63);
        EXPECT_EQ(P.view.exponent, -1);
        EXPECT_EQ(P.view.sign, 1);
        EXPECT_TRUE(test::residue_matches(P.view));
        EXPECT_TRUE(T.untouched());
    }
    // Shift 200 keeps the exponents at 199 down to 194, so each expected term is an integer that
    // GMP can hold.
    const Series_UserBinaryBBP alternating(&data, true, 200, 10);
    for (uint64_t b = 1; b <= 6; b++) {
        SCOPED_TRACE(b);
        ExactBuffer P(2), Q(2), T(2);
        alternating.BSR_E(ctx, P.view, Q.view, T.view, b - 1, b);
        Mpz want, q;
        mpz_set_ui(want, 1);
        mpz_mul_2exp(want, want, 200 - b);
        if (b % 2 == 1) mpz_neg(want, want);
        mpz_set_ui(q, b);
        EXPECT_TRUE(test::exact_matches(P.view, want));
        EXPECT_TRUE(test::exact_matches(Q.view, q));
    }
}

// shift - b power outside the signed 64-bit range is refused, not wrapped.
TEST(UserSeriesLeaves, BinaryFormExponentIsChecked) {
    const TestUserSeriesData data(poly({1}), poly({0, 1}), 1024);
    BSR_Context ctx{};
    struct Case {
        int64_t shift;
        uint64_t b;
    };
    // With power 1024 the first case falls below the range by subtraction. In the other two b
    // power is 2^64 and 2^73, which would wrap to 0 in 64 bits and look harmless if only the
    // difference were checked.
    for (const Case c : {Case{kMin, 1}, Case{0, uint64_t(1) << 54}, Case{INT64_MAX, uint64_t(1) << 63}}) {
        const Series_UserBinaryBBP series(&data, false, c.shift, 10);
        ExactBuffer P(2), Q(2), T(2);
        try {
            series.BSR_E(ctx, P.view, Q.view, T.view, c.b - 1, c.b);
            ADD_FAILURE() << "no exception for shift " << c.shift << " at " << c.b;
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "Series_UserBinaryBBP::BSR_E()");
        }
        // The exponent has to be checked before P is written.
        EXPECT_TRUE(P.untouched());
    }
    // The largest shift still in range.
    const Series_UserBinaryBBP series(&data, false, kMin + 1024, 10);
    ExactBuffer P(2), Q(2), T(2);
    series.BSR_E(ctx, P.view, Q.view, T.view, 0, 1);
    // Exponent -2^63 exactly: -2^57 words.
    EXPECT_EQ(P.view.exponent, kMin / 64);
}

TEST(UserSeriesLeaves, HypergeometricPCarriesR) {
    // P = x + 2, Q = 5x^2, R = 1 - 2x.
    const TestUserSeriesData data(poly({2, 1}), poly({0, 0, 5}), poly({1, -2}));
    const Series_UserHypergeometric series(&data, 10);
    BSR_Context ctx{};
    for (uint64_t b : {1, 2, 7}) {
        SCOPED_TRACE(b);
        // Capacities follow the coefficient counts: 3 for Q, 2 for R, and 2 + 2 for P because it
        // holds the product P R. At b = 1 that product is 3 times -1.
        ExactBuffer P(4), Q(3), R(2), T(1);
        series.BSR_Exact(ctx, P.view, Q.view, R.view, T.view, b - 1, b);
        const int64_t x = static_cast<int64_t>(b);
        Mpz p, q, r;
        mpz_set_si(p, (x + 2) * (1 - 2 * x));
        mpz_set_si(q, 5 * x * x);
        mpz_set_si(r, 1 - 2 * x);
        EXPECT_TRUE(test::exact_matches(P.view, p));
        EXPECT_TRUE(test::exact_matches(Q.view, q));
        EXPECT_TRUE(test::exact_matches(R.view, r));
        EXPECT_TRUE(T.untouched());
    }
    // P must hold #P + #R words; one short and nothing is written.
    ExactBuffer P(3), Q(3), R(2), T(1);
    try {
        series.BSR_Exact(ctx, P.view, Q.view, R.view, T.view, 0, 1);
        ADD_FAILURE() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "SeriesHypergeometric_BSR_E()");
        EXPECT_EQ(e.buffer_size, 3u);
        EXPECT_EQ(e.required_size, 4u);
    }
    // Q and R are large enough themselves, yet they must stay unwritten too, so the check on P
    // comes before all three results.
    EXPECT_TRUE(P.untouched());
    EXPECT_TRUE(Q.untouched());
    EXPECT_TRUE(R.untouched());
    // Its slot of the other form keeps the default.
    ExactBuffer Q2(3);
    try {
        series.BSR_E(ctx, P.view, Q2.view, 0, 1);
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "BSR_E()");
        EXPECT_EQ(e.message, "Not implemented.");
    }
}

}  // namespace
}  // namespace kvp::user_series_leaves_test
