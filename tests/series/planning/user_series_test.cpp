// The user series: exact results of random ranges of each form, run by the
// recursion in the memory its plan gives, against GMP's products and sums of
// the polynomials' values; the term counts and the precision figures.
#include "series/planning/user_series.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "multiply/copy_multiplier.h"
#include "numbers/double_double.h"
#include "numbers/numbers_fixture.h"
#include "series/bsr/bsr_block.h"
#include "series/bsr_context.h"
#include "series/bsr_fixture.h"
#include "series/bsr_views.h"
#include "series/series_plans.h"
#include "series/planning/user_series_data.h"

namespace kvp::user_series_test {
namespace {

using test::BoxedPolynomial;
using test::BsrBuffers;
using test::Mpz;
using test::TestUserSeriesData;
using test::zero_box;

// x^2 - 4x + 5 = (x - 2 - i)(x - 2 + i).
const BoxedPolynomial kComplexQ = {{5, -4, 1}, {zero_box(2, 2, 1, 1)}};
// (x + 5)^2 (3x + 7).
const BoxedPolynomial kCubicQ = {{175, 145, 37, 3}, {zero_box(-5, -5, 0, 0, 2), zero_box(-3, -2, 0, 0)}};
// Negating a polynomial does not move its zeros, and the sizer takes the absolute leading
// coefficient, so the boxes can be shared.
const BoxedPolynomial kNegativeCubicQ = {{-175, -145, -37, -3}, kCubicQ.zeros};

// p(x) exactly.
void value_at(mpz_ptr out, const std::vector<int64_t>& c, uint64_t x) {
    Mpz term;
    mpz_set_ui(out, 0);
    // Horner's rule from the highest coefficient down. For {5, -4, 1} at x = 3 the steps give 1,
    // -1, 2. The test before the decrement lets the unsigned index stop at 0, and an empty list
    // gives 0.
    for (size_t i = c.size(); i-- > 0;) {
        mpz_mul_ui(out, out, x);
        mpz_set_si(term, c[i]);
        mpz_add(out, out, term);
    }
}

// sign words 2^(64 exponent), exactly.
void rational_of(mpq_ptr out, const ExactFloat64& x) {
    Mpz m;
    test::mpz_from_words(m.v, x.words, x.length);
    // Sign 0 marks a negative value. Zero carries it as well, where negating changes nothing.
    if (x.sign == 0) mpz_neg(m, m);
    mpq_set_z(out, m);
    // GMP's shift counts are unsigned, so a negative exponent must become a division. A word 2^63
    // with exponent -1 gives 1/2.
    if (x.exponent >= 0) {
        mpq_mul_2exp(out, out, static_cast<mp_bitcnt_t>(64 * x.exponent));
    } else {
        mpq_div_2exp(out, out, static_cast<mp_bitcnt_t>(-64 * x.exponent));
    }
}

// The results of [a, b): each term's leaf values folded left to right by
// the form's merge.
struct Oracle {
    // Rational, because the binary form's terms can carry negative powers of two; Q and R stay
    // integers.
    mpq_t P;
    Mpz Q, R;
    // Starts as the empty range: P = 0 from mpq_init, Q = R = 1. Folding in the first term then
    // gives that term's own leaf values.
    Oracle() {
        mpq_init(P);
        mpz_set_ui(Q, 1);
        mpz_set_ui(R, 1);
    }
    ~Oracle() { mpq_clear(P); }
    // The destructor frees P, so a member-wise copy would free the same limbs twice.
    Oracle(const Oracle&) = delete;
    Oracle& operator=(const Oracle&) = delete;
};

// Folds one term at a time into out, which must come in as the empty range. No recursion or
// word-level code is shared with the series, so an error there cannot cancel out here.
void oracle(SeriesForm form, const UserSeriesData& data, bool alternating, int64_t shift, uint64_t a, uint64_t b,
            Oracle& out) {
    Mpz p, q, r;
    mpq_t term, t;
    mpq_inits(term, t, nullptr);
    // The range [a, b) holds the polynomials' values at a + 1 to b; [0, 2) uses x = 1 and x = 2.
    for (uint64_t k = a + 1; k <= b; k++) {
        value_at(p, data.P(), k);
        value_at(q, data.Q(), k);
        mpq_set_z(term, p);
        if (form == SeriesForm::CommonP2B3) {
            value_at(r, data.R(), k);
            // The leaf's P already includes its own R. The merge below multiplies in just the R of
            // the terms before it.
            mpz_mul(p, p, r);
            mpq_set_z(term, p);
        }
        if (form == SeriesForm::BinaryBBP) {
            // The cast makes the difference signed. With shift -70, power 3 and k = 2 it is -76,
            // which takes the division branch.
            const int64_t e = shift - static_cast<int64_t>(k * data.power());
            if (e >= 0) {
                mpq_mul_2exp(term, term, static_cast<mp_bitcnt_t>(e));
            } else {
                mpq_div_2exp(term, term, static_cast<mp_bitcnt_t>(-e));
            }
            if (alternating && k % 2 == 1) mpq_neg(term, term);
        }
        // P = P1 Q2 + P2 (R1 or Q1 or 1), Q = Q1 Q2, R = R1 R2.
        mpq_set_z(t, q);
        mpq_mul(out.P, out.P, t);
        if (form == SeriesForm::BinaryBBP) {
            // Q still holds the product of the earlier terms here, which is the Q1 of the merge.
            // In this form each term is p / q on its own, so it must be scaled by Q1 to share the
            // denominator Q1 Q2.
            mpq_set_z(t, out.Q);
            mpq_mul(term, term, t);
        } else if (form == SeriesForm::CommonP2B3) {
            mpq_set_z(t, out.R);
            mpq_mul(term, term, t);
            // R is extended after the term has used the old product; doing it earlier would count
            // this term's R twice.
            mpz_mul(out.R, out.R, r);
        }
        mpq_add(out.P, out.P, term);
        // Q is updated last for the same reason. The descending form needs no factor on its term,
        // since P1 / Q1 + P2 / (Q1 Q2) already has P1 Q2 + P2 on top.
        mpz_mul(out.Q, out.Q, q);
    }
    mpq_clears(term, t, nullptr);
}

class UserSeriesRanges : public ::testing::Test {
protected:
    test::MixedTable<uint64_t> table{40};
    // Declared after the table, so it is built from a finished table and destroyed before it. Keep
    // this order.
    test::TableScope<uint64_t> scope{table.table};
};

template <SeriesForm F>
void expect_random_ranges(const Series& series, const UserSeriesData& data, bool alternating, int64_t shift,
                          uint64_t seed) {
    // The standard fixes this generator's output, so a seed names the same ranges on every run and
    // a failure can be repeated.
    std::mt19937_64 rng(seed);
    for (int trial = 0; trial < 12; trial++) {
        // The first trial starts at 0, the start of the series; the others start anywhere below
        // 4000.
        const uint64_t a = trial == 0 ? 0 : rng() % 4000;
        // Every third trial has at most 8 terms and the rest up to 700, so both short and deep
        // recursions are run.
        const uint64_t n = 1 + rng() % (trial % 3 == 0 ? 8 : 700);
        const uint64_t tasks = 1 + trial % 2;
        SCOPED_TRACE("[" + std::to_string(a) + ", " + std::to_string(a + n) + "), tasks " + std::to_string(tasks));
        const BsrBlockPlan<F> plan(series, a, a + n, tasks, 1, 0);
        // The buffers get exactly what the plan asks for. A plan that asks for too little then
        // shows up in the guard check at the end of the trial.
        BsrBuffers<F> buffers(plan.words, plan.bytes);
        BSR_Context ctx = buffers.context();
        // Must be the task count the plan was made with.
        ctx.tasks = tasks;
        ctx.parallelizer = &test::threads();
        const auto& views = buffers.exact_views();
        run_plan(plan, ctx, nullptr, views);
        Oracle want;
        oracle(F, data, alternating, shift, a, a + n, want);
        mpq_t got;
        mpq_init(got);
        rational_of(got, *views[0]);
        // This compares numerators and denominators, which is enough because GMP's rational
        // functions keep both sides in lowest terms. The test is for exact equality, with no
        // tolerance.
        EXPECT_TRUE(mpq_equal(got, want.P) != 0) << "P differs";
        mpq_clear(got);
        EXPECT_TRUE(test::residue_matches(*views[0]));
        EXPECT_TRUE(test::exact_matches(*views[1], want.Q));
        if constexpr (F == SeriesForm::CommonP2B3) {
            EXPECT_TRUE(test::exact_matches(*views[2], want.R));
        }
        EXPECT_TRUE(buffers.guards_intact());
    }
}

TEST_F(UserSeriesRanges, DescendingForm) {
    // The names refer to the sign of Q. P = -2x^2 + 3x - 7 is below zero everywhere and Q = (x -
    // 2)^2 + 1 above it, so signs come from P alone.
    const TestUserSeriesData positive({{-7, 3, -2}, {}}, kComplexQ);
    expect_random_ranges<SeriesForm::Hyperdescent>(Series_UserHyperdescent(&positive, 100), positive, false, 0, 1);
    // Here Q is negative at every index, so the sign of a product of Q values depends on whether
    // the number of terms is odd or even.
    const TestUserSeriesData negative({{1, 0, 0, 0, 9}, {}}, kNegativeCubicQ);
    expect_random_ranges<SeriesForm::Hyperdescent>(Series_UserHyperdescent(&negative, 100), negative, false, 0, 2);
}

TEST_F(UserSeriesRanges, BinaryForm) {
    // P = 5 - x is positive, then zero at x = 5, then negative, so a range from 0 includes a
    // vanishing term.
    const TestUserSeriesData data({{5, -1}, {}}, kCubicQ, 3);
    for (const bool alternating : {false, true}) {
        // Shift -70 is not a whole number of words. With 1000 the exponent turns negative inside
        // the tested indices: 1 at k = 333, -2 at k = 334.
        for (const int64_t shift : {int64_t(0), int64_t(-70), int64_t(1000)}) {
            SCOPED_TRACE(std::to_string(alternating) + " shift " + std::to_string(shift));
            const Series_UserBinaryBBP series(&data, alternating, shift, 100);
            expect_random_ranges<SeriesForm::BinaryBBP>(series, data, alternating, shift, 3);
        }
    }
}

TEST_F(UserSeriesRanges, HypergeometricForm) {
    // R = 2x - 1 and R = 1 - 2x below Q; R = -x^3 below 2 (x + 1)^2 (2x + 1).
    const TestUserSeriesData rising({{1, 2}, {}}, kCubicQ, {{-1, 2}, {zero_box(0, 1, 0, 0)}});
    expect_random_ranges<SeriesForm::CommonP2B3>(Series_UserHypergeometric(&rising, 100), rising, false, 0, 4);
    const TestUserSeriesData falling({{3, 0, -1}, {}}, kCubicQ, {{1, -2}, {zero_box(0, 1, 0, 0)}});
    expect_random_ranges<SeriesForm::CommonP2B3>(Series_UserHypergeometric(&falling, 100), falling, false, 0, 5);
    const TestUserSeriesData apery = test::zeta3_apery_data();
    expect_random_ranges<SeriesForm::CommonP2B3>(Series_UserHypergeometric(&apery, 100), apery, false, 0, 6);
}

// ---- term counts and precision ----

TEST(UserSeriesCounts, BinaryFormFallsByPowerBitsPerTerm) {
    // Power 1, one word, P constant: 64 terms and 2 more.
    const TestUserSeriesData constant({{3}, {}}, kCubicQ, 1);
    EXPECT_EQ(Series_UserBinaryBBP(&constant, false, 0, 1).terms, 66u);
    // 64 (length + dP) / power + 2, rounded.
    const TestUserSeriesData bbp = test::pi_bbp_data();
    // P has degree 2, so this is 64 (520 + 2) / 4 + 2 = 8354 terms.
    EXPECT_EQ(Series_UserBinaryBBP(&bbp, false, 0, 520).terms, 16u * 522 + 2);
    const TestUserSeriesData wide({{1, 1}, {}}, kCubicQ, 1000);
    EXPECT_EQ(Series_UserBinaryBBP(&wide, false, 0, 100).terms, 8u);  // rint(6.464) + 2
    EXPECT_EQ(Series_UserBinaryBBP(&wide, false, 0, 100).series_param, 2 + 4 + 15 + 12);
}

TEST(UserSeriesCounts, BinaryFormPrecisionBounds) {
    const TestUserSeriesData data({{5, -1}, {}}, kCubicQ, 3);
    const uint64_t length = 40;
    const Series_UserBinaryBBP series(&data, false, 0, length);
    for (uint64_t a = 0; a <= series.terms; a++) {
        const int64_t words = series.precision_words(a);
        EXPECT_LE(words, static_cast<int64_t>(length + 2)) << a;
        // The 2-word floor once a power / 64 passes length + dP: the
        // products of such a range still keep their Q.
        if (a * 3 / 64 > length + 1) {
            EXPECT_EQ(words, 2) << a;
            EXPECT_EQ(series.precision_nats(a).hi, 0.0) << a;
        }
    }
    EXPECT_EQ(series.precision_words(0), static_cast<int64_t>(length + 2));
    // The nats leave out the two words of margin that the word count includes: 40 words here
    // against 42 above.
    EXPECT_NEAR(series.precision_nats(0).hi, 40 * 64 * std::log(2.0), 1e-9);
    // Past 2^50 - 1 terms the count is taken in double-double, in words all
    // the same.
    const TestUserSeriesData one({{1}, {}}, kCubicQ, 1);
    const uint64_t huge = uint64_t(1) << 45;
    const Series_UserBinaryBBP large(&one, false, 0, huge);
    // Makes sure the count, 2^51 + 2 here, really is past the limit; otherwise the checks below
    // would pass without reaching that path.
    ASSERT_GT(large.terms, (uint64_t(1) << 50) - 1);
    // At power 1 each 64 terms take off one word, so 64000 terms take off exactly 1000.
    EXPECT_EQ(large.precision_words(64 * 1000), static_cast<int64_t>(huge - 1000 + 2));
    EXPECT_EQ(large.precision_words(0), static_cast<int64_t>(huge + 2));
}

TEST(UserSeriesCounts, HypergeometricPrecision) {
    const TestUserSeriesData apery = test::zeta3_apery_data();
    const uint64_t length = 100;
    const Series_UserHypergeometric series(&apery, length);
    // At 0 the sizes and the degree term vanish: the whole target.
    const DoubleDouble target = dd_mul(dd_from_u64(length), dd_nats_per_word());
    EXPECT_EQ(series.target_nats.hi, target.hi);
    EXPECT_EQ(series.precision_nats(0).hi, target.hi);
    EXPECT_EQ(series.precision_words(0), static_cast<int64_t>(length + 2));
    // Its terms fall by about 4 each, less the degree term.
    int64_t last = series.precision_words(0);
    for (uint64_t a = 1; a <= series.terms; a++) {
        const int64_t words = series.precision_words(a);
        // The precision needed may stay level from one start to the next but must not rise.
        EXPECT_LE(words, last) << a;
        EXPECT_GE(words, 2) << a;
        last = words;
        const double nats = series.precision_nats(a).hi;
        EXPECT_GE(nats, 0.0);
        EXPECT_LE(nats, target.hi);
    }
    // By the last term the whole target is used up and the two words of margin are all that
    // remain.
    EXPECT_EQ(series.precision_words(series.terms), 2);
    EXPECT_EQ(series.precision_nats(series.terms).hi, 0.0);
}

// Enough terms for the target and its 2 words of margin, and not many more:
// term m of J0's series is 1/(m!)^2, of Apery's about 4^-m.
TEST(UserSeriesCounts, DescendingAndHypergeometricTermCounts) {
    const double ln2 = std::log(2.0);
    for (const uint64_t length : {1, 10, 520, 5000}) {
        SCOPED_TRACE(length);
        const double need = 64.0 * static_cast<double>(length + 2) * ln2;
        const TestUserSeriesData j0 = test::bessel_j0_data();
        const uint64_t t = Series_UserHyperdescent(&j0, length).terms;
        // lgamma(t) is ln((t - 1)!), so this is minus the log of term t - 1.
        const double last = 2 * std::lgamma(static_cast<double>(t));  // term t - 1
        // Adding 2 ln t to both sides turns this into 2 ln(t!) >= need: term t must already be
        // small enough to drop.
        EXPECT_GE(last, need - 2 * std::log(static_cast<double>(t)));
        // And term t - 3 must still be too large. For length 1, need is about 133 nats, which
        // accepts t from 28 to 30.
        EXPECT_LT(2 * std::lgamma(static_cast<double>(t) - 2), need);
        const TestUserSeriesData apery = test::zeta3_apery_data();
        const uint64_t h = Series_UserHypergeometric(&apery, length).terms;
        // A term is worth about ln 4 nats, so need comes to 32 (length + 2) terms, 96 for length
        // 1. The one nat of slack is there because the ratio of 4 is approximate.
        EXPECT_GE(static_cast<double>(h - 1) * std::log(4.0), need - 1);
        EXPECT_LE(static_cast<double>(h - 3) * std::log(4.0), need);
    }
}

TEST(UserSeriesCounts, DescendingFormHasNoPrecision) {
    const TestUserSeriesData j0 = test::bessel_j0_data();
    const Series_UserHyperdescent series(&j0, 10);
    for (const bool words : {false, true}) {
        try {
            if (words) {
                // The result is dropped because the call is expected to throw; returning at all is
                // the failure.
                series.precision_words(1);
            } else {
                series.precision_nats(1);
            }
            ADD_FAILURE() << "no exception";
        } catch (const InvalidParametersException& e) {
            // The text is compared exactly, and it is not spelled like the one BSR_E raises, which
            // has a small i and a full stop.
            EXPECT_EQ(e.message, "Not Implemented");
        }
    }
    EXPECT_EQ(series.small_range, 2);
}

}  // namespace
}  // namespace kvp::user_series_test
