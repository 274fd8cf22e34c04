// The leaves of the user series: Horner's values of signed polynomials
// against hand-worked cases and GMP, the capacity checks made before any
// word is written, and what the series make of the values (residues, the
// binary form's power of two and alternation, the hypergeometric P R).
#include "series/bsr/user_leaf_kernels.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "numbers/number_views.h"
#include "numbers/numbers_fixture.h"
#include "series/bsr_context.h"
#include "series/bsr_fixture.h"
#include "series/planning/user_series.h"
#include "series/planning/user_series_data.h"

namespace kvp::user_leaf_kernels_test {
namespace {

using test::BoxedPolynomial;
using test::Mpz;
using test::TestUserSeriesData;
using test::zero_box;

constexpr int64_t kMin = INT64_MIN;
constexpr uint64_t kSentinel = 0x5A5A5A5A5A5A5A5Aull;

struct Buffer {
    std::vector<uint64_t> words;
    SignedWordsView view;
    explicit Buffer(uint64_t capacity) : words(capacity + 1, kSentinel), view{words.data(), 0, 7, capacity} {}
    bool untouched() const {
        for (const uint64_t w : words) {
            if (w != kSentinel) return false;
        }
        return true;
    }
};

struct LeafCase {
    const char* name;
    std::vector<int64_t> coefficients;
    int64_t x;
    std::vector<uint64_t> magnitude;
    uint8_t sign;
};

TEST(UserLeafKernels, HornerValues) {
    const std::vector<LeafCase> cases = {
        {"constant 7", {7}, 3, {7}, 1},
        {"constant -7", {-7}, 3, {7}, 0},
        {"constant 0", {0}, 3, {}, 0},
        {"x - 5 at 3: the borrow runs past the top", {-5, 1}, 3, {2}, 0},
        {"2x^2 - 3 at -2", {-3, 0, 2}, -2, {5}, 1},
        {"x - 4 at 4 reaches zero by a subtraction", {-4, 1}, 4, {}, 1},
        {"zero top coefficient then 5", {5, 0}, 9, {5}, 1},
        {"-2^63", {kMin}, 1, {uint64_t(1) << 63}, 0},
        {"-2^63 x - 2^63 at 3", {kMin, kMin}, 3, {0, 2}, 0},
        {"-2^63 x + 2^63 - 1 at 1", {INT64_MAX, kMin}, 1, {1}, 0},
        {"x^2 - 1 at 2^32: the borrow crosses a word", {-1, 0, 1}, int64_t(1) << 32, {~uint64_t(0)}, 1},
        {"x^3 at 2^40", {0, 0, 0, 1}, int64_t(1) << 40, {0, uint64_t(1) << 56}, 1},
        {"x^3 at -2^40", {0, 0, 0, 1}, -(int64_t(1) << 40), {0, uint64_t(1) << 56}, 0},
        {"x at 0", {0, 1}, 0, {}, 1},
        {"x - 3 at 0", {-3, 1}, 0, {3}, 0},
    };
    for (const LeafCase& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer p(c.coefficients.size()), q(1);
        SeriesHyperdescent_BSR_E(p.view, c.coefficients, q.view, {1}, c.x);
        EXPECT_EQ(std::vector<uint64_t>(p.words.begin(), p.words.begin() + p.view.length), c.magnitude);
        EXPECT_EQ(p.view.sign, c.sign);
        EXPECT_EQ(p.words.back(), kSentinel);
    }
}

// Random signed polynomials of up to 63 coefficients at random indices.
TEST(UserLeafKernels, ValuesEqualGmp) {
    std::mt19937_64 rng(61);
    for (int trial = 0; trial < 400; trial++) {
        std::vector<int64_t> c(1 + rng() % 63);
        for (int64_t& v : c) {
            const uint64_t kind = rng() % 5;
            v = kind == 0 ? 0 : kind == 1 ? kMin : static_cast<int64_t>(rng()) >> (rng() % 63);
        }
        const int64_t x = static_cast<int64_t>(rng()) >> (rng() % 64);
        SCOPED_TRACE(trial);
        Buffer p(c.size()), q(1);
        SeriesBinaryBBP_BSR_E(p.view, c, q.view, {1}, x);
        Mpz want, xv, cv, got;
        mpz_set_si(xv, x);
        for (size_t i = c.size(); i-- > 0;) {
            mpz_mul(want, want, xv);
            mpz_set_si(cv, c[i]);
            mpz_add(want, want, cv);
        }
        test::mpz_from_words(got.v, p.view.words, p.view.length);
        if (p.view.sign == 0) mpz_neg(got, got);
        EXPECT_EQ(mpz_cmp(got, want), 0);
        if (p.view.length > 0) EXPECT_NE(p.view.words[p.view.length - 1], 0u);
        EXPECT_EQ(p.words[c.size()], kSentinel);
    }
}

// Each view one word short of its coefficient count: the kernel's own
// message with the capacity and the count, and no word of any view written.
TEST(UserLeafKernels, OneWordShortRaisesBeforeAnyWrite) {
    const std::vector<int64_t> p3 = {1, 2, 3}, q2 = {4, 5}, r4 = {6, 7, 8, 9};
    for (int shortened = 0; shortened < 3; shortened++) {
        SCOPED_TRACE(shortened);
        Buffer p(shortened == 0 ? 2 : 3), q(shortened == 1 ? 1 : 2), r(shortened == 2 ? 3 : 4);
        try {
            SeriesHypergeometric_BSR_E(p.view, p3, q.view, q2, r.view, r4, 5);
            ADD_FAILURE() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, "SeriesHypergeometric_BSR_E()");
            EXPECT_EQ(e.buffer_size, shortened == 0 ? 2u : shortened == 1 ? 1u : 3u);
            EXPECT_EQ(e.required_size, shortened == 0 ? 3u : shortened == 1 ? 2u : 4u);
        }
        EXPECT_TRUE(p.untouched());
        EXPECT_TRUE(q.untouched());
        EXPECT_TRUE(r.untouched());
    }
    for (int form = 0; form < 2; form++) {
        Buffer p(3), q(1);
        try {
            if (form == 0) {
                SeriesHyperdescent_BSR_E(p.view, p3, q.view, q2, 5);
            } else {
                SeriesBinaryBBP_BSR_E(p.view, p3, q.view, q2, 5);
            }
            ADD_FAILURE() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, form == 0 ? "SeriesHyperdescent_BSR_E()" : "SeriesBinaryBBP_BSR_E()");
            EXPECT_EQ(e.buffer_size, 1u);
            EXPECT_EQ(e.required_size, 2u);
        }
        EXPECT_TRUE(p.untouched());
    }
}

// ---- the series' leaves ----

struct ExactBuffer {
    std::vector<uint64_t> words;
    ExactFloat64 view{};
    explicit ExactBuffer(uint64_t capacity) : words(capacity, kSentinel) {
        view.buffer = view.words = words.data();
        view.capacity = capacity;
        view.set_zero();
    }
    bool untouched() const {
        for (const uint64_t w : words) {
            if (w != kSentinel) return false;
        }
        return true;
    }
};

BoxedPolynomial poly(std::vector<int64_t> c) { return {std::move(c), {zero_box(0, 0, 0, 0)}}; }

TEST(UserSeriesLeaves, DescendingFormKeepsSignsAndResidues) {
    // P = x - 4, Q = -3x.
    const TestUserSeriesData data(poly({-4, 1}), poly({0, -3}));
    const Series_UserHyperdescent series(&data, 10);
    BSR_Context ctx{};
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
        EXPECT_EQ(P.view.words[0], uint64_t(1) << 63);
        EXPECT_EQ(P.view.exponent, -1);
        EXPECT_EQ(P.view.sign, 1);
        EXPECT_TRUE(test::residue_matches(P.view));
        EXPECT_TRUE(T.untouched());
    }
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
    for (const Case c : {Case{kMin, 1}, Case{0, uint64_t(1) << 54}, Case{INT64_MAX, uint64_t(1) << 63}}) {
        const Series_UserBinaryBBP series(&data, false, c.shift, 10);
        ExactBuffer P(2), Q(2), T(2);
        try {
            series.BSR_E(ctx, P.view, Q.view, T.view, c.b - 1, c.b);
            ADD_FAILURE() << "no exception for shift " << c.shift << " at " << c.b;
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "Series_UserBinaryBBP::BSR_E()");
        }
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
}  // namespace kvp::user_leaf_kernels_test
