// The Brent-McMillan series: term counts of the pair A/B and of series C
// against exact log-gammas, the precision measured from the largest term,
// the pair's word figures against the true sizes of its four values (GMP),
// series C's size model against the logarithm of its Q products, and the
// figures of the pair's block records and plan nodes on a one-row table.
#include "series/planning/brent_series.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>

#include "../bsr_fixture.h"
#include "multiply/plan_tables.h"
#include "real_oracle.h"
#include "series/planning/psr_plan.h"
#include "series/series_plans.h"

namespace kvp {
namespace {

using test::Real;

Real ln_factorial(uint64_t x) {
    Real r, arg = Real::of_u64(x) + Real(1.0);
    mpfr_lngamma(r.v, arg.v, MPFR_RNDN);
    return r;
}

// ln((n^x / x!)^2), exact.
Real pair_term(int k, uint64_t x) {
    return (Real::of_u64(x) * Real(static_cast<double>(k)) * ln(Real(2.0)) - ln_factorial(x)) * Real(2.0);
}

// ln(((2j)!)^3 / ((j!)^4 (16n)^(2j))), exact.
Real c_term(int k, uint64_t j) {
    return ln_factorial(2 * j) * Real(3.0) - ln_factorial(j) * Real(4.0) -
           Real::of_u64(2 * j) * Real(static_cast<double>(k + 4)) * ln(Real(2.0));
}

Real target_drop(uint64_t length) { return Real::of_u64(length) * Real(64.0) * ln(Real(2.0)) + Real(1.0); }

// Significant bits of an integer: its trailing zeros are an exponent.
uint64_t significant_bits(mpz_srcptr v) {
    if (mpz_sgn(v) == 0) return 0;
    return mpz_sizeinbase(v, 2) - mpz_scan1(v, 0);
}

TEST(BrentMcMillanSeries, PairSumsUntilTheTermsFellTheTargetBelowTheLargestPlusTwo) {
    struct Case {
        int k;
        uint64_t length;
    };
    for (const Case c : {Case{4, 1}, Case{4, 3}, Case{6, 10}, Case{10, 100}, Case{14, 1000}, Case{2, 40}}) {
        SCOPED_TRACE(::testing::Message() << "k = " << c.k << ", " << c.length << " words");
        const Series_BrentMcMillanAB s(c.k, c.length);
        const uint64_t n = uint64_t(1) << c.k;
        const Real target = pair_term(c.k, n) - target_drop(c.length);
        uint64_t x = n + 1;
        while (target < pair_term(c.k, x)) x++;
        EXPECT_EQ(s.terms, x + 2);
        // Stirling's ln(x!) without its 1/(12(x + 1)).
        EXPECT_NEAR(s.last_term_log, pair_term(c.k, s.terms).to_double(), 0.02);
        EXPECT_EQ(s.k, c.k);
    }
}

TEST(BrentMcMillanSeries, PairPrecisionIsMeasuredFromTheLargestTerm) {
    const Series_BrentMcMillanAB s(8, 200);
    const uint64_t n = 256;
    const DoubleDouble at0 = s.precision_nats(0);
    for (uint64_t a : {uint64_t(1), uint64_t(100), n}) {
        EXPECT_EQ(s.precision_nats(a).hi, at0.hi);
        EXPECT_EQ(s.precision_words(a), s.precision_words(0));
    }
    // From the largest term to the last, about the target.
    EXPECT_NEAR(at0.hi, target_drop(200).to_double(), 20.0);
    EXPECT_EQ(s.precision_words(s.terms), 2);
    for (uint64_t a = n; a < s.terms; a += 37) {
        EXPECT_NEAR(s.precision_nats(a).hi, (pair_term(8, a) - pair_term(8, s.terms)).to_double(), 0.02) << a;
        EXPECT_GE(s.precision_words(a), s.precision_words(a + 37));
    }
}

// The words of P, Q, R and S cover the significant bits of the exact values
// of every range, on both sides of n.
TEST(BrentMcMillanSeries, RangeWordsCoverTheExactValues) {
    for (int k : {2, 5, 8}) {
        const uint64_t n = uint64_t(1) << k;
        const test::BrentMcMillanTestSeries values(k, 8 * n);
        const uint64_t ranges[][2] = {{0, 1}, {0, n}, {1, 3}, {n / 2, 2 * n}, {n, 3 * n}, {3 * n, 8 * n}, {0, 8 * n}};
        for (const auto& r : ranges) {
            SCOPED_TRACE(::testing::Message() << "k = " << k << " [" << r[0] << ", " << r[1] << ")");
            test::GmpResults exact;
            test::reference_results(values, r[0], r[1], exact);
            const BrentMcMillanRangeWords w = brent_mcmillan_range_words(k, r[0], r[1]);
            EXPECT_LE(significant_bits(exact.P), 64 * w.p);
            EXPECT_LE(significant_bits(exact.Q), 64 * w.q);
            EXPECT_LE(significant_bits(exact.R), 64 * w.r);
            EXPECT_LE(significant_bits(exact.S), 64 * w.s);
        }
    }
}

TEST(BrentMcMillanSeries, PairSizesDoubleAndDoubleDoubleAgree) {
    for (const double x : {0.0, 1.0, 15.0, 16.0, 17.0, 1000.0, 123456789.0}) {
        const BrentMcMillanLogSizes d = brent_mcmillan_log_sizes(4, x);
        const BrentMcMillanLogSizesDD q = brent_mcmillan_log_sizes(4, DoubleDouble{0.0, x});
        EXPECT_NEAR(d.lf, q.lf.hi, 1e-9 * (1 + x)) << x;
        EXPECT_NEAR(d.r_size, q.r_size.hi, 1e-9 * (1 + x)) << x;
        EXPECT_NEAR(d.s_size, q.s_size.hi, 1e-9 * (1 + x)) << x;
    }
    // Past 2^52 terms the words come from the double-double path.
    const uint64_t big = uint64_t(1) << 53;
    const BrentMcMillanRangeWords w = brent_mcmillan_range_words(40, big, big + 1000);
    EXPECT_GT(w.s, w.q);
    EXPECT_GT(w.q, 0u);
}

// The series keeps ln(n!) and its largest term for the plans, which ask for
// them at every index: its sizes and precisions are those of the free
// functions, bit for bit, on both sides of n.
TEST(BrentMcMillanSeries, KeptValuesGiveTheFreeFunctionsSizesBitForBit) {
    const Series_BrentMcMillanAB s(8, 200);
    for (const uint64_t x : {uint64_t(0), uint64_t(1), uint64_t(255), uint64_t(256), uint64_t(257), uint64_t(1000),
                             s.terms}) {
        SCOPED_TRACE(x);
        const DoubleDouble size = s.log_size_dd(dd_from_u64(x));
        const DoubleDouble free_size = brent_mcmillan_log_sizes(8, dd_from_u64(x)).s_size;
        EXPECT_EQ(size.hi, free_size.hi);
        EXPECT_EQ(size.lo, free_size.lo);
        const DoubleDouble need = s.precision_nats(x);
        const DoubleDouble free_need =
            dd_sub(brent_mcmillan_log_term(8, dd_from_u64(std::max<uint64_t>(x, 256))), s.last_term_log_dd);
        EXPECT_EQ(need.hi, free_need.hi);
        EXPECT_EQ(need.lo, free_need.lo);
    }
}

TEST(BrentMcMillanSeries, SeriesCStopsAtTwoNAndItsSizeModelIsItsQProducts) {
    struct Case {
        uint32_t k;
        uint64_t length;
    };
    for (const Case c : {Case{2, 1000}, Case{4, 1}, Case{9, 40}, Case{13, 262}}) {
        SCOPED_TRACE(::testing::Message() << "k = " << c.k << ", " << c.length << " words");
        const Series_EulerGammaC s(c.k, c.length);
        const uint64_t two_n = uint64_t(2) << c.k;
        EXPECT_LE(s.terms, two_n);
        EXPECT_EQ(s.small_range, 8);
        EXPECT_EQ(s.series_param, 21);
        const Real target = Real(0.0) - target_drop(c.length);
        uint64_t j = 1;
        while (j < two_n && target < c_term(c.k, j)) j++;
        EXPECT_EQ(s.terms, std::min(j + 2, two_n));
        const int64_t at_end = s.precision_words(s.terms);
        EXPECT_TRUE(at_end == 1 || at_end == 2) << at_end;
        EXPECT_EQ(s.log_range(7, 7), 0.0);
        // ln of 32 n^2 j over (a, b], within Stirling's error.
        for (const auto& [a, b] : {std::pair<uint64_t, uint64_t>{0, 1}, {3, 9}, {0, s.terms}}) {
            const Real q = Real::of_u64(b - a) * ln(Real(32.0) * Real(std::ldexp(1.0, 2 * c.k))) + ln_factorial(b) -
                           ln_factorial(a);
            EXPECT_NEAR(s.log_range(static_cast<double>(a), static_cast<double>(b)), q.to_double(), 0.1);
            EXPECT_NEAR(s.log_range_size(a, b).hi, q.to_double(), 0.1);
        }
        for (uint64_t a : {uint64_t(0), uint64_t(1), s.terms / 2}) {
            EXPECT_NEAR(s.precision_nats(a).hi, (c_term(c.k, a) - c_term(c.k, s.terms)).to_double(), 0.1);
        }
    }
    // A length that would need more than 2n terms gets 2n.
    EXPECT_EQ(Series_EulerGammaC(2, 1000000).terms, 8u);
}

TEST(BrentMcMillanSeries, CountsPastTheLimitAreRefused) {
    EXPECT_TRUE(brent_mcmillan_fits(14, 1000));
    EXPECT_TRUE(brent_mcmillan_fits(0, 100));
    EXPECT_FALSE(brent_mcmillan_fits(63, 100));
    EXPECT_FALSE(brent_mcmillan_fits(62, 1));
    EXPECT_FALSE(brent_mcmillan_fits(1, (uint64_t(1) << 62) - 1));
    EXPECT_THROW(Series_BrentMcMillanAB(63, 10), InvalidParametersException);
}

// Block records and nodes of the pair on a one-row table: the stacks hold
// 2^split runner words, P and Q half of them; a last node runs into the
// caller's views, any other beside them.
TEST(BrentMcMillanPlan, BlockRecordsAndNodeFigures) {
    const test::PlanTables<uint64_t> tables;
    const Series_BrentMcMillanAB s(6, 60);
    for (const uint64_t tds : {uint64_t(1), uint64_t(4)}) {
        for (const uint32_t variant : {0u, 1u}) {
            SCOPED_TRACE(::testing::Message() << tds << " tasks, variant " << variant);
            const BrentMcMillanBlockSizing b(s, 10, 90, 33, tds, 1, variant);
            const BrentMcMillanRangeWords w = brent_mcmillan_range_words(6, 10, 90);
            EXPECT_EQ(b.s_words, w.s);
            EXPECT_EQ(b.range_words, static_cast<uint64_t>(s.words_for_range(10, 90)));
            EXPECT_EQ(b.level_shift, tds >= 2 ? 1u : 0u);
            EXPECT_EQ(b.split_levels, variant);
            EXPECT_EQ(b.node->tasks, tds << b.level_shift);
            EXPECT_EQ(b.stack_words % 8, 0u);
            EXPECT_EQ(b.stack_words, b.stack_words2);
            EXPECT_GE(b.stack_words, b.node->words << variant);
            EXPECT_GE(b.half_stack_words, b.stack_words / 2);
            EXPECT_EQ(b.work_bytes % 64, 0u);
            uint64_t l = w.s;
            if (variant == 1) l = l / 2 + 22;
            EXPECT_EQ(b.node->n, l);

            const PsrNodePlan<SeriesForm::BrentMcMillanAB> last(s, true, 10, s.terms, tds, 1, variant);
            EXPECT_EQ(last.f1, last.block.stack_words);
            EXPECT_EQ(last.f2, last.block.half_stack_words + last.block.stack_words);
            EXPECT_EQ(last.f4, last.block.stack_words);
            EXPECT_EQ(last.scratch_words[0], 0u);
            const PsrNodePlan<SeriesForm::BrentMcMillanAB> inner(s, false, 10, 90, tds, 1, variant);
            EXPECT_EQ(inner.start_precision, static_cast<uint64_t>(s.precision_words(10)));
            EXPECT_EQ(inner.end_precision, static_cast<uint64_t>(s.precision_words(90)));
            EXPECT_EQ(inner.f1, (inner.prec_start2 + 7) / 8 * 8);
            const uint64_t v = std::max(inner.f1, inner.block.stack_words);
            EXPECT_EQ(inner.scratch_words[2], v);
            EXPECT_EQ(inner.f2, v + 2 * inner.block.half_stack_words);
            EXPECT_EQ(inner.f3, v + inner.block.stack_words2);
            EXPECT_EQ(inner.f0 % 64, 0u);
            EXPECT_GE(inner.f0, tables.PB(2 * inner.start_precision + 8, tds));
        }
    }
}

// The plan of the whole pair covers [0, terms) in order and its peak is the
// largest of each node figure.
TEST(BrentMcMillanPlan, PlanCoversThePairAndKeepsThePeaks) {
    const test::PlanTables<uint64_t> tables;
    const Series_BrentMcMillanAB s(12, 500);
    PsrPlanB<SeriesForm::BrentMcMillanAB> plan(s, psr_plan_build<SeriesForm::BrentMcMillanAB>(s, 0, s.terms, 500, 4),
                                               0);
    ASSERT_FALSE(plan.nodes.empty());
    EXPECT_EQ(plan.start, 0u);
    EXPECT_EQ(plan.end, s.terms);
    PsrFigures peak;
    uint64_t at = 0;
    for (const auto& node : plan.nodes) {
        EXPECT_EQ(node->block.start, at);
        at = node->block.end;
        peak.raise(node->figures());
    }
    EXPECT_EQ(at, s.terms);
    EXPECT_EQ(plan.peak, peak);
    EXPECT_EQ(psr_cost<SeriesForm::BrentMcMillanAB>(PsrFigures{1, 2, 3, 4, 5}), 1u + 48 + 96);
}

}  // namespace
}  // namespace kvp
