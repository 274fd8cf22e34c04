// The Stirling size model and term counts of the built-in series' base, the
// single-factor size kernels and the Brent-McMillan exponent, against MPFR.
#include "series/planning/series_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "numbers/number_views.h"
#include "real_oracle.h"
#include "series/bsr_context.h"

namespace kvp {
namespace {

using test::Real;

// Sizes at which the checks change: word counts and midpoints must be exact once a range ends at
// 2^48, digit counts at 2^50, and words still needed (ties aside) from 2^52 terms left. Just below
// each size a small miss is accepted.
constexpr uint64_t kTwoTo48 = uint64_t(1) << 48;
constexpr uint64_t kTwoTo50 = uint64_t(1) << 50;
constexpr uint64_t k2_52 = uint64_t(1) << 52;

// Splits a 320-bit value into the nearest double and the rounded remainder, which keeps about
// twice a double's precision. DoubleDouble lists its low part first, so a plain number is written
// {0.0, x} throughout these tests.
DoubleDouble dd_of(const Real& x) {
    const double hi = x.to_double();
    return {(x - Real(hi)).to_double(), hi};
}

// N1 = ln(n1_num / n1_den), A = ln a_num, B = beta.
struct Model {
    const char* name;
    // The rate stays a quotient of integers so that its logarithm is taken at 320 bits; a rounded
    // double would already be off by more than the 2^-100 bounds below.
    uint64_t n1_num, n1_den, a_num;
    double beta;
};

constexpr Model kModels[] = {
    {"rate 151931373056000, B 3", 151931373056000, 1, 10939058860032000, 3},
    {"rate 4, B 4", 4, 1, 256, 4},
    {"rate 729/4, B 4", 729, 4, 11664, 4},
    {"rate 64, B 18", 64, 1, 36520347436056576, 18},
};

// S(n) = A n, small enough for the double digit count up to 2^50.
constexpr Model kFlat{"rate 1025/1024, B 0", 1025, 1024, 1025, 0};

// Couples the estimator under test with a 320-bit evaluation of the same model. The arguments 8,
// 23 and true are arbitrary markers that FieldsKeepTheNumbersGiven reads back.
struct Estimator {
    explicit Estimator(const Model& m, uint64_t length = 1000)
        : N1(test::ln_ratio(m.n1_num, m.n1_den)),
          A(test::ln_ratio(m.a_num, 1)),
          B(m.beta),
          s(dd_of(N1), dd_of(A), {0.0, m.beta}, length, 8, 23, true) {}
    // The model's value of S at n, and the sum of the magnitudes of its parts.
    Real size(const Real& n) const {
        // Alpha is read back from the estimator, so the tests measure the model's arithmetic and
        // not the rounding of ln a_num to a double-double. At n = 0 stirling_t is 0 and the size
        // is -B (1 - ln(2 pi)/2), about -0.081 B, not 0.
        return Real(s.alpha_dd) * n + B * (test::stirling_t(n) - test::stirling_constant());
    }
    // Error bounds are relative to this sum because the size itself can nearly cancel for small n.
    // The added 1 covers Stirling's constant and keeps the bound above zero at n = 0 when B is
    // positive.
    Real scale(const Real& n) const { return Real(s.alpha_dd) * n + B * (test::stirling_t(n) + Real(1.0)); }
    // Members are initialised in the order declared, and s is built from N1 and A, so s has to
    // stay last.
    Real N1, A, B;
    SeriesEstimator s;
};

// The first m in (lo, hi] with S(m) >= (S(lo) + S(hi)) / 2, kept below hi
// when the range holds two terms or more.
uint64_t oracle_midpoint(const Estimator& e, uint64_t lo, uint64_t hi) {
    const Real target = (e.size(Real::of_u64(lo)) + e.size(Real::of_u64(hi))) * Real(0.5);
    uint64_t below = lo, at = hi;
    // Bisection that keeps S(below) < target <= S(at), which relies on S increasing. It ends when
    // the two are neighbours, so `at` is the first term that reaches the target.
    while (at - below > 1) {
        const uint64_t mid = below + (at - below) / 2;
        (e.size(Real::of_u64(mid)) < target ? below : at) = mid;
    }
    // S is convex for positive B, so the half-way cost lies past the middle of the range. For [10,
    // 12] S(11) is below the average, the search ends at 12, and the result is pulled back to 11
    // so that neither half is empty.
    return hi - lo >= 2 && at == hi ? hi - 1 : at;
}

// One word is 64 ln 2 = 44.36 nats. At rate 4 a term gives ln 4 = 1.386 nats, so a word takes 32
// terms: length 1 makes 32 + 1.5 = 33.5, which rounds half to even to 34. Such ties are why the
// expected value goes through rounding_of.
TEST(SeriesEstimator, TermCountIsLengthTimesWordsOverNatsPerTermPlusOneAndAHalf) {
    for (const Model& m : kModels) {
        for (uint64_t length : {uint64_t(0), uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(1000), uint64_t(1) << 20,
                                uint64_t(1000000007), (uint64_t(1) << 40) + 12345, kTwoTo50}) {
            const Estimator e(m, length);
            const Real words_to_nats = ln(Real(2.0)) * Real(64.0);
            const test::Rounding want =
                test::rounding_of(Real::of_u64(length) * words_to_nats / Real(e.s.nats_per_term_dd) + Real(1.5));
            EXPECT_EQ(e.s.terms, uint64_t(want.nearest)) << m.name << " length " << length;
        }
        EXPECT_EQ(Estimator(m, 0).s.terms, 2u) << m.name;  // rint(1.5) is even
    }
}

TEST(SeriesEstimator, FieldsKeepTheNumbersGiven) {
    for (const Model& m : kModels) {
        const Estimator e(m);
        EXPECT_EQ(e.s.nats_per_term, e.s.nats_per_term_dd.hi);
        EXPECT_EQ(e.s.alpha, e.s.alpha_dd.hi);
        EXPECT_EQ(e.s.beta, m.beta);
        EXPECT_TRUE(dd_equal(e.s.beta_dd, DoubleDouble{0.0, m.beta}));
        // All four rates give less than one word per term (0.736 at most), so this absolute bound
        // is also close to the full precision of a double-double.
        EXPECT_LE(error_of(e.s.words_per_term_dd, e.N1 * test::words_per_nat()), std::ldexp(1.0, -100)) << m.name;
        EXPECT_NEAR(e.s.words_per_term, (e.N1 * test::words_per_nat()).to_double(), 1e-15) << m.name;
        EXPECT_EQ(e.s.small_range, 8);
        EXPECT_EQ(e.s.series_param, 23);
        EXPECT_TRUE(e.s.alternating);
    }
}

// The count of words still needed: exact past 2^52 - 1 terms, where the
// double-double path runs; the double path may miss by one only where its
// rounding error reaches the half.
TEST(SeriesEstimator, PrecisionFromATermOn) {
    for (const Model& m : kModels) {
        Estimator e(m);
        // Only the distance from the last term matters here, so the term count is replaced by one
        // large enough for each `left` below; the last of them gives k = 0.
        e.s.terms = uint64_t(1) << 62;
        for (uint64_t left : {uint64_t(0), uint64_t(1), uint64_t(12345), uint64_t(1) << 40, k2_52 - 1, k2_52, k2_52 + 1,
                              uint64_t(1) << 61, e.s.terms}) {
            const uint64_t k = e.s.terms - left;
            // The nats are expected from the double rate, while the words further down are
            // expected from the double-double rate. With nothing left the tolerance is 0, so the
            // result must be exactly 0.
            const Real nats = Real::of_u64(left) * Real(e.s.nats_per_term);
            const DoubleDouble got_nats = e.s.precision_nats(k);
            EXPECT_LE(error_of(got_nats, nats), std::ldexp(nats.to_double(), -100)) << m.name << " left " << left;
            const test::Rounding want =
                test::rounding_of(Real::of_u64(left) * Real(e.s.nats_per_term_dd) * test::words_per_nat());
            const int64_t got = e.s.precision_words(k);
            // Allowed rounding error of the double path, growing with the count: about 0.001 words
            // at 2^40 terms but 4 at 2^52 - 1. No fraction is further than 0.5 from a tie, so at
            // that last count only agreement within one is asked.
            const double double_error = left < k2_52 ? std::ldexp(double(left), -50) : 0.0;
            if (want.tie_distance > double_error + 1e-9) {
                // The result carries one word beyond the rounded need, which is why even zero
                // remaining terms give 1.
                EXPECT_EQ(got, want.nearest + 1) << m.name << " left " << left;
            } else {
                EXPECT_NEAR(double(got), double(want.nearest + 1), 1.0) << m.name << " left " << left;
            }
        }
        const DoubleDouble none = e.s.precision_nats(e.s.terms);
        EXPECT_EQ(none.hi, 0.0);
        EXPECT_EQ(none.lo, 0.0);
        EXPECT_EQ(e.s.precision_words(e.s.terms), 1);
    }
}

// S(n) = A n + B (Stirling's ln(n!)) in double and double-double.
TEST(SeriesEstimator, SizeModelIsStirlingInBothPrecisions) {
    for (const Model& m : kModels) {
        const Estimator e(m);
        for (uint64_t n : {uint64_t(0), uint64_t(1), uint64_t(2), uint64_t(10), uint64_t(1000), (uint64_t(1) << 30) + 7,
                           kTwoTo48 - 1, kTwoTo48, kTwoTo48 + 1, k2_52, uint64_t(1) << 60}) {
            const Real want = e.size(Real::of_u64(n));
            const double scale = e.scale(Real::of_u64(n)).to_double();
            EXPECT_LE(error_of(e.s.log_size_dd(dd_from_u64(n)), want), std::ldexp(scale, -98)) << m.name << " n " << n;
            EXPECT_LE(std::fabs(e.s.log_size(double(n)) - want.to_double()), std::ldexp(scale, -49))
                << m.name << " n " << n;
        }
        // With no terms both A n and the Stirling part vanish, so the double result must equal the
        // constant's share bit for bit.
        EXPECT_EQ(e.s.log_size(0.0), -m.beta * kStirlingC);
        EXPECT_LE(error_of(e.s.log_size_dd({0.0, 0.0}), Real(-m.beta) * Real(dd_stirling_c())), 1e-30);
    }
}

TEST(SeriesEstimator, RangeSizesCancelStirlingsConstant) {
    for (const Model& m : kModels) {
        const Estimator e(m);
        for (uint64_t a : {uint64_t(0), uint64_t(5), kTwoTo48, uint64_t(1) << 60}) {
            // An empty range must cost exactly 0, not merely a tiny amount, at small and at huge
            // positions alike.
            EXPECT_EQ(e.s.log_range(double(a), double(a)), 0.0);
            const DoubleDouble empty = e.s.log_range_dd(dd_from_u64(a), dd_from_u64(a));
            EXPECT_EQ(empty.hi, 0.0);
            EXPECT_EQ(empty.lo, 0.0);
        }
        const std::pair<uint64_t, uint64_t> ranges[] = {
            {0, 1}, {3, 1000}, {kTwoTo48 - 1000, kTwoTo48 + 1000}, {kTwoTo48 - 1, kTwoTo48}, {k2_52, k2_52 + 3}, {0, kTwoTo48}};
        for (const auto& [a, b] : ranges) {
            const Real want = e.size(Real::of_u64(b)) - e.size(Real::of_u64(a));
            // The bound follows the size at the upper end, not the range: [2^52, 2^52 + 3) is a
            // small difference of two huge sizes and inherits their rounding error.
            const double scale = e.scale(Real::of_u64(b)).to_double();
            EXPECT_LE(error_of(e.s.log_range_dd(dd_from_u64(a), dd_from_u64(b)), want), std::ldexp(scale, -98))
                << m.name << " [" << a << ", " << b << ")";
            EXPECT_LE(std::fabs(e.s.log_range(double(a), double(b)) - want.to_double()), std::ldexp(scale, -48))
                << m.name << " [" << a << ", " << b << ")";
            // The integer overload is held to the double-double bound for every range here,
            // including those that end below 2^48.
            EXPECT_LE(error_of(e.s.log_range_size(a, b), want), std::ldexp(scale, -98));
        }
    }
}

// The base has no short-range evaluator of its own: the exact layer reaches
// the default one, which refuses.
TEST(SeriesEstimator, ExactShortRangesGoThroughTheShortRangeSlot) {
    const Estimator e(kModels[0]);
    // Five blocks of 64 words: four back the output numbers and the last, from word 256 on, is the
    // scratch of 64 * 8 bytes.
    std::vector<uint64_t> words(5 * 64);
    ExactFloat<uint64_t> v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = ExactFloat<uint64_t>{};
        v[i].buffer = v[i].words = words.data() + 64 * i;
        v[i].capacity = 64;
    }
    BSR_Context context;
    context.scratch = words.data() + 256;
    context.scratch_bytes = 64 * 8;
    // Caught by hand instead of with EXPECT_THROW because the exception's function and message are
    // checked too.
    try {
        e.s.BSR_Exact(context, v[0], v[1], v[2], v[3], 0, 2);
        ADD_FAILURE() << "returned";
    } catch (const InvalidParametersException& error) {
        EXPECT_EQ(error.function, "BSR_E()");
        EXPECT_EQ(error.message, "Not implemented.");
    }
}

// Words, digits and midpoints of the shared bodies on both sides of their
// switch to double-double: exact there, within one in double.
TEST(SeriesEstimator, WordsDigitsAndMidpointsAcrossTheSwitch) {
    struct Case {
        const Model* model;
        uint64_t end;
        bool dd_path;
    };
    // Both ranges of a pair start below 2^48 and only the end crosses it, so the cases pin the
    // switch to the range's end.
    const uint64_t span = 1000000;
    for (const Case& c : {Case{&kModels[0], kTwoTo48 - 1, false}, Case{&kModels[0], kTwoTo48, true},
                          Case{&kModels[3], kTwoTo48 - 1, false}, Case{&kModels[3], kTwoTo48, true}}) {
        const Estimator e(*c.model);
        const uint64_t a = c.end - span, b = c.end;
        const Real range = e.size(Real::of_u64(b)) - e.size(Real::of_u64(a));
        const test::Rounding words = test::rounding_of(range * test::words_per_nat());
        const uint64_t mid = oracle_midpoint(e, a, b);
        const std::string where = std::string(c.model->name) + " end " + std::to_string(b);
        if (c.dd_path) {
            EXPECT_EQ(e.s.words_for_range(a, b), words.nearest + 2) << where;
            EXPECT_EQ(e.s.cost_midpoint(a, b), mid) << where;
        } else {
            // Each double T(n) = (n + 1/2) log1p(n) - n is good to a few units
            // of its last place, which B multiplies.
            const double t_ulp = std::ldexp(1.0, std::ilogb(test::stirling_t(Real::of_u64(b)).to_double()) - 52);
            // Near 2^48 T is about 9.08e15, just past 2^53, so its last place is worth 2. With B =
            // 3 the slack is 1 + 3 * 4 * 2 / 44.36 = 1.54 words, with B = 18 it is 4.25.
            const double slack = 1.0 + c.model->beta * 4 * t_ulp * kWordsPerNat;
            EXPECT_NEAR(double(e.s.words_for_range(a, b)), double(words.nearest + 2), slack) << where;
            EXPECT_NEAR(double(e.s.cost_midpoint(a, b)), double(mid), 1.0) << where;
        }
    }
    const Estimator flat(kFlat);
    for (const uint64_t b : {kTwoTo50 - 1, kTwoTo50}) {
        const uint64_t a = b - span;
        const Real range = flat.size(Real::of_u64(b)) - flat.size(Real::of_u64(a));
        Real log10e = Real(1.0) / ln(Real(10.0));
        // Adding one half before rounding to nearest rounds the digit count up: 10^6 terms of
        // log10(1025) make 3010723.87 digits, counted as 3010724.
        const test::Rounding digits = test::rounding_of(range * log10e + Real(0.5));
        // A tolerance of 0 demands equality once the range ends at 2^50.
        EXPECT_NEAR(double(flat.s.digits_for_range(a, b)), double(digits.nearest), b == kTwoTo50 ? 0.0 : 1.0) << b;
    }
}

// A complex pair with root 3 + 10i: the model against its own formula and
// against the sum of ln((k - 3)^2 + 100) it stands for.
TEST(SizeKernels, ComplexPairModelsTheSumOfItsLogs) {
    // The fields depend on each other: root 3 + 10i needs 100 = 10^2 and 20 = 2 * 10 beside it.
    // The last two are the offset and the coefficient.
    const ComplexPairFactor pair{{0.0, 3.0}, 10.0, {0.0, 100.0}, 20.0, {0.0, 0.0}, {0.0, 1.0}};
    auto formula = [&](uint64_t n) {
        const Real x = Real::of_u64(n) - Real(3.0);
        const Real m = x * x + Real(100.0);
        Real theta;
        // The two-argument angle runs continuously from near -pi to 0 as n passes the root's real
        // part; an arctangent of -10 / x would jump at n = 3.
        mpfr_atan2(theta.v, Real(-10.0).v, x.v, MPFR_RNDN);
        return (ln(m) * Real(0.5) - Real(1.0)) * (x * Real(2.0) + Real(1.0)) + Real(20.0) * theta;
    };
    for (uint64_t n : {uint64_t(0), uint64_t(1), uint64_t(7), uint64_t(1000), kTwoTo48 + 3}) {
        const Real want = formula(n);
        // The angle is a double: one unit of its last place, times 2 y0.
        const double tolerance = std::ldexp(abs(want).to_double() + 100.0, -95) + std::ldexp(pair.two_y0, -50);
        EXPECT_LE(error_of(complex_pair_log_size(pair, dd_from_u64(n)), want), tolerance) << n;
    }
    Real sum;
    for (uint64_t k = 1001; k <= 3000; ++k) {
        const Real x = Real::of_u64(k) - Real(3.0);
        sum = sum + ln(x * x + Real(100.0));
    }
    const DoubleDouble range = complex_pair_log_range(pair, dd_from_u64(1000), dd_from_u64(3000));
    EXPECT_LE(error_of(range, formula(3000) - formula(1000)), 1e-13);
    // The model is the integral of the logarithm plus half the end terms. The first correction it
    // leaves out is about 1e-4 on this range, hence the wide tolerance against the true sum.
    EXPECT_NEAR(range.hi, sum.to_double(), 1e-3);

    // The offset is the size at 0, and the coefficient scales the difference.
    const ComplexPairFactor offset_pair{{0.0, 3.0}, 10.0, {0.0, 100.0}, 20.0, dd_of(formula(0)), {0.0, 2.0}};
    EXPECT_LE(std::fabs(complex_pair_log_size(offset_pair, {0.0, 0.0}).hi), 1e-13);
    EXPECT_LE(error_of(complex_pair_log_size(offset_pair, {0.0, 500.0}), (formula(500) - formula(0)) * Real(2.0)),
              1e-13);
}

// Where (n - x0)^2 + y0^2 is at most 1 the logarithm counts as 0.
TEST(SizeKernels, ComplexPairNearItsRootUsesZeroForTheLogarithm) {
    const ComplexPairFactor inside{{0.0, 0.5}, 0.5, {0.0, 0.25}, 1.0, {0.0, 0.0}, {0.0, 1.0}};
    // Here x = 0.5 and the squared distance is 0.5, so the logarithm is taken as 0: -1 * (2 * 0.5
    // + 1) = -2, plus the angle atan2(-0.5, 0.5) = -pi/4.
    EXPECT_NEAR(complex_pair_log_size(inside, {0.0, 1.0}).hi, -2.0 - M_PI / 4, 1e-15);
    const ComplexPairFactor on_circle{{0.0, 0.0}, 1.0, {0.0, 1.0}, 2.0, {0.0, 0.0}, {0.0, 1.0}};
    EXPECT_NEAR(complex_pair_log_size(on_circle, {0.0, 0.0}).hi, -1.0 - M_PI, 1e-15);
    // At n = 1 the squared distance is 2 and the logarithm counts again; subtracting the size at
    // 0, which is -1 - pi, gives the final + 1 + pi.
    EXPECT_NEAR(complex_pair_log_range(on_circle, {0.0, 0.0}, {0.0, 1.0}).hi,
                (std::log(2.0) / 2 - 1) * 3 + 2 * std::atan2(-1.0, 1.0) + 1.0 + M_PI, 1e-14);
}

// A real factor k - s: Stirling's ln Gamma, reflected below -1/2.
TEST(SizeKernels, PochhammerRangeOfARealFactor) {
    auto G = [](const Real& z) {
        // Below -1 the direct formula would take the logarithm of a negative number. The constant
        // has to stay in both branches: with shift 10.25 over [0, 100) the start is reflected and
        // the end is not, so it adds up instead of cancelling.
        if (z < Real(-0.5)) return Real(0.0) - (test::stirling_t(Real(-1.0) - z) - test::stirling_constant());
        return test::stirling_t(z) - test::stirling_constant();
    };
    struct Case {
        double shift, coef;
        uint64_t a, b;
    };
    for (const Case& c : {Case{-5, 1, 0, 10}, Case{-5, 2, 1000, 5000}, Case{10.25, 2, 0, 3}, Case{10.25, 1, 0, 100},
                          Case{0.5, 3, 0, 1}, Case{-0.5, 1, 0, kTwoTo48}}) {
        const RealPochhammerFactor factor{{0.0, c.shift}, {0.0, c.coef}};
        const Real want = (G(Real::of_u64(c.b) - Real(c.shift)) - G(Real::of_u64(c.a) - Real(c.shift))) * Real(c.coef);
        const DoubleDouble got = pochhammer_log_range(factor, dd_from_u64(c.a), dd_from_u64(c.b));
        EXPECT_LE(error_of(got, want), std::ldexp(abs(want).to_double() + 1000.0, -95)) << c.shift << " " << c.b;
    }
    // It stands for ln of the product of (k + 5) over k = 1001 .. 5000.
    Real exact, t;
    // Gamma(5006) / Gamma(1006) = 1006 * ... * 5005, which is k + 5 for those k. Stirling's
    // omitted 1/(12 x) is about 8e-5 at the lower end, within the 1e-4 allowed.
    mpfr_lngamma(exact.v, Real(5006.0).v, MPFR_RNDN);
    mpfr_lngamma(t.v, Real(1006.0).v, MPFR_RNDN);
    const RealPochhammerFactor plus5{{0.0, -5.0}, {0.0, 1.0}};
    EXPECT_NEAR(pochhammer_log_range(plus5, {0.0, 1000.0}, {0.0, 5000.0}).hi, (exact - t).to_double(), 1e-4);
}

TEST(SizeKernels, FactorialRangeIsStirlingsDifference) {
    for (const auto& [a, b] :
         {std::pair<uint64_t, uint64_t>{0, 0}, {0, 1}, {10, 20}, {1000, 100000}, {kTwoTo48, kTwoTo48 + 5}}) {
        const Real want = (test::stirling_t(Real::of_u64(b)) - test::stirling_t(Real::of_u64(a))) * Real(3.0);
        const DoubleDouble got = factorial_log_range({0.0, 3.0}, dd_from_u64(a), dd_from_u64(b));
        // The added 1 keeps the tolerance above zero for the empty range at 0.
        EXPECT_LE(error_of(got, want), std::ldexp(test::stirling_t(Real::of_u64(b)).to_double() * 3 + 1, -98)) << b;
    }
    Real exact, t;
    mpfr_lngamma(exact.v, Real(100001.0).v, MPFR_RNDN);
    mpfr_lngamma(t.v, Real(1001.0).v, MPFR_RNDN);
    EXPECT_NEAR(factorial_log_range({0.0, 1.0}, {0.0, 1000.0}, {0.0, 100000.0}).hi, (exact - t).to_double(), 1e-4);
}

// The smallest k >= 2 with 2^k >= 16 ln 2 length + 10.
uint32_t oracle_exponent(uint64_t length) {
    const Real x = Real::of_u64(length) * ln(Real(2.0)) * Real(16.0) + Real(10.0);
    // The power is formed with ldexp since the largest length tested, 2^64 - 1, needs k = 68, past
    // a 64-bit shift.
    uint32_t k = 2;
    while (Real(std::ldexp(1.0, int(k))) < x) ++k;
    return k;
}

TEST(BrentMcMillanExponent, SmallestPowerOfTwoAboveTheQuarterWordNats) {
    EXPECT_EQ(brent_mcmillan_exponent(0), 4u);  // 10 <= 16
    EXPECT_EQ(brent_mcmillan_exponent(1), 5u);  // 21.09 <= 32
    for (uint64_t length : {uint64_t(2), uint64_t(10), uint64_t(1000), uint64_t(1000000), uint64_t(1) << 32,
                            uint64_t(1) << 40, uint64_t(1) << 60, ~uint64_t(0)}) {
        EXPECT_EQ(brent_mcmillan_exponent(length), oracle_exponent(length)) << length;
    }
    // Both sides of each step: the largest length that keeps k, and the next.
    for (int k = 5; k < 62; ++k) {
        // Solves 2^k = 16 ln 2 length + 10 for the length. For k = 5 that is 22 / 11.09 = 1.98, so
        // length 1 keeps 5 and length 2 needs 6.
        const Real edge = (Real(std::ldexp(1.0, k)) - Real(10.0)) / (ln(Real(2.0)) * Real(16.0));
        Real floor_edge;
        mpfr_floor(floor_edge.v, edge.v);
        const uint64_t keep = mpfr_get_ui(floor_edge.v, MPFR_RNDN);
        EXPECT_EQ(brent_mcmillan_exponent(keep), uint32_t(k)) << k;
        EXPECT_EQ(brent_mcmillan_exponent(keep + 1), uint32_t(k + 1)) << k;
    }
}

}  // namespace
}  // namespace kvp
