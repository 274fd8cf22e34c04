// The binary-splitting test series themselves: their short-range evaluators
// against the sums that define them (GMP), their size models against the
// real sizes, the sign rule of the alternating series against the merge,
// and the guarded buffers and view comparisons the recursion tests use.
#include "series/bsr_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/exceptions.h"
#include "numbers/exact_fixture.h"

namespace kvp {
namespace {

using namespace test;

// Far from 0, yet well below kTestIndexEnd (536870912), so even the 300000-term range that starts
// here keeps one-word terms.
constexpr uint64_t kFarIndex = 10000000;

template <SeriesForm F>
using ExactViews = BsrViews<F, ExactFloat64>;

// The run_small overloads give the templates below one call for the three forms, which differ in
// their number of views. The series type picks the overload, and the view set must be of the same
// form.
void run_small(const HyperdescentTestSeries& s, BSR_Context& c, const ExactViews<SeriesForm::Hyperdescent>& v,
               uint64_t a, uint64_t b) {
    s.BSR_E(c, *v[0], *v[1], a, b);
}
void run_small(const BinaryBbpTestSeries& s, BSR_Context& c, const ExactViews<SeriesForm::BinaryBBP>& v, uint64_t a,
               uint64_t b) {
    s.BSR_E(c, *v[0], *v[1], *v[2], a, b);
}
void run_small(const CommonP2B3TestSeries& s, BSR_Context& c, const ExactViews<SeriesForm::CommonP2B3>& v,
               uint64_t a, uint64_t b) {
    // The fourth view is working space for BSR_Exact, not a result, so its contents are not
    // compared afterwards.
    s.BSR_Exact(c, *v[0], *v[1], *v[2], *v[3], a, b);
}

// The short-range results of [a, b), run in buffers of words_for_range(a, b)
// words, as GMP values; checks the guards.
template <class TestSeries>
void small_range_values(const TestSeries& s, uint64_t a, uint64_t b, GmpResults& out) {
    constexpr SeriesForm F = TestSeries::form;
    const uint64_t words = static_cast<uint64_t>(s.words_for_range(a, b));
    // The scratch size is in bytes: 8 * words is the room of one view.
    BsrBuffers<F> buffers(words, 8 * words);
    const ExactViews<F>& views = buffers.exact_views();
    BSR_Context context = buffers.context();
    run_small(s, context, views, a, b);
    EXPECT_TRUE(buffers.guards_intact()) << "[" << a << ", " << b << ")";
    for (int i = 0; i < BsrShape<F>::results; i++) {
        // The residue is checked here because the conversion to GMP keeps the value alone. The
        // conversion has to happen before the return, since the buffers behind the views are
        // local.
        EXPECT_TRUE(residue_matches(*views[i])) << "[" << a << ", " << b << ") result " << i;
        mpz_of_float(out[i], *views[i], 0);
    }
}

// Every range of fewer than small_range terms from each start.
template <class TestSeries>
void check_short_ranges(const TestSeries& s, const std::vector<uint64_t>& starts) {
    constexpr SeriesForm F = TestSeries::form;
    for (uint64_t a : starts) {
        // Lengths run from 1 to small_range - 1. The empty range is left out because
        // direct_results needs a < b.
        for (uint64_t b = a + 1; b < a + static_cast<uint64_t>(s.small_range); b++) {
            const uint64_t words = static_cast<uint64_t>(s.words_for_range(a, b));
            // New buffers for each range keep the capacity at exactly what the model gives for it.
            // A larger shared buffer would hide a model that is too small.
            BsrBuffers<F> buffers(words, 8 * words);
            const ExactViews<F>& views = buffers.exact_views();
            BSR_Context context = buffers.context();
            run_small(s, context, views, a, b);
            GmpResults expected;
            direct_results(s, a, b, expected);
            // A failed ASSERT returns from this helper alone, so a test that calls it twice still
            // runs the second series.
            ASSERT_TRUE(results_match<F>(views, expected)) << "[" << a << ", " << b << ")";
            ASSERT_TRUE(buffers.guards_intact()) << "[" << a << ", " << b << ")";
        }
    }
}

std::vector<uint64_t> short_range_starts() {
    std::vector<uint64_t> starts;
    for (uint64_t a = 0; a < 600; a++) starts.push_back(a);
    // The step 29 is odd and no multiple of 3, so successive starts change both k % 2 and k % 3,
    // and the sign patterns of the series are met at different places in a range.
    for (uint64_t a = 600; a < 4000; a += 29) starts.push_back(a);
    for (uint64_t a = kFarIndex - 40; a < kFarIndex + 40; a++) starts.push_back(a);
    // The last start is kTestIndexEnd - 33, which leaves 33 indices, itself included, for the
    // terms of its ranges.
    for (uint64_t a = kTestIndexEnd - 48; a < kTestIndexEnd - 32; a++) starts.push_back(a);
    return starts;
}

TEST(BsrFixture, TermsAreSingleNonZeroWords) {
    const HyperdescentTestSeries h(100);
    const BinaryBbpTestSeries bbp(100);
    const CommonP2B3TestSeries c(false, 100), alt(true, 100);
    const std::vector<const TestPoly*> polys = {&h.p_poly, &h.q_poly, &bbp.p_poly, &bbp.q_poly, &c.p_poly,
                                                &c.q_poly, &c.r_poly,  &alt.p_poly, &alt.q_poly, &alt.r_poly};
    for (const TestPoly* p : polys) {
        EXPECT_GE((*p)(0), 1u);
        // With no negative coefficient a polynomial does not decrease, so index 0 and the last
        // index bound the values between them. For q(k) = 16k^2 + 16k + 3 the last value is just
        // below 2^62.
        EXPECT_LT((*p)(kTestIndexEnd - 1), uint64_t(1) << 63);
        EXPECT_LE(p->degree(), 2);
    }
    // The alternating terms fall by more than 3 from term to term, so a range
    // has its first term's sign.
    for (uint64_t k = 0; k < 1000; k++) {
        // Term k+1 over term k: the products of r and q up to k-1 cancel, and so does q(k), which
        // leaves p(k+1) r(k) / (p(k) q(k+1)). For k = 0 this is 5·1 / (2·8) = 0.3125, and for k =
        // 1 it is 8·3 / (5·15) = 0.32, close under the limit.
        const double ratio = double(alt.p(k + 1)) * double(alt.r(k)) / (double(alt.p(k)) * double(alt.q(k + 1)));
        ASSERT_LT(ratio, 1.0 / 3) << k;
    }
    EXPECT_TRUE(alt.negative(0));
    EXPECT_FALSE(alt.negative(1));
    EXPECT_FALSE(c.negative(0));
}

TEST(BsrFixture, HyperdescentShortRangesMatchTheSums) {
    check_short_ranges(HyperdescentTestSeries(kTestIndexEnd), short_range_starts());
}

TEST(BsrFixture, BinaryBbpShortRangesMatchTheSums) {
    check_short_ranges(BinaryBbpTestSeries(kTestIndexEnd), short_range_starts());
}

TEST(BsrFixture, CommonP2B3ShortRangesMatchTheSums) {
    check_short_ranges(CommonP2B3TestSeries(false, kTestIndexEnd), short_range_starts());
    check_short_ranges(CommonP2B3TestSeries(true, kTestIndexEnd), short_range_starts());
}

TEST(BsrFixture, ShortRangeRaisesWhenABufferIsTooSmall) {
    const HyperdescentTestSeries s(1000);
    // Q of [0, 15) is 15! · (3·5···31), 98 bits, so the finished result would fit two words. What
    // does not fit is the extra word the evaluator wants while it works.
    BsrBuffers<SeriesForm::Hyperdescent> buffers(2, 0);
    BSR_Context context = buffers.context();
    const auto& views = buffers.exact_views();
    EXPECT_THROW(s.BSR_E(context, *views[0], *views[1], 0, 15), BufferTooSmallException);
    // The exception has to come before a write past the buffers, not after it.
    EXPECT_TRUE(buffers.guards_intact());
}

// The merge formulas of the form, in GMP, joining the short-range results of
// two adjacent ranges give the sums of the whole: the signs of the short
// ranges (the alternating one's set by exact_from_small_range) are those the
// merges expect.
template <class TestSeries>
void check_merged_halves(const TestSeries& s, uint64_t seed) {
    std::mt19937_64 rng(seed);
    // Each side gets 1 to small_range - 1 terms, so both can go to the short-range evaluator and
    // neither is empty.
    const uint64_t span = static_cast<uint64_t>(s.small_range) - 1;
    for (int i = 0; i < 400; i++) {
        // Even rounds start near 0, where terms are small, and odd rounds near kFarIndex. The
        // fixed seed makes a failing range come up again on the next run.
        const uint64_t a = (i % 2 == 0 ? 0 : kFarIndex) + rng() % 3000;
        const uint64_t m = a + 1 + rng() % span;
        const uint64_t b = m + 1 + rng() % span;
        GmpResults left, right, whole;
        small_range_values(s, a, m, left);
        small_range_values(s, m, b, right);
        // The merge overwrites left, which from here on holds the results of [a, b).
        merge_results(TestSeries::form, left, right);
        direct_results(s, a, b, whole);
        for (int j = 0; j < BsrShape<TestSeries::form>::results; j++)
            ASSERT_EQ(mpz_cmp(left[j], whole[j]), 0) << "[" << a << ", " << m << ", " << b << ") result " << j;
    }
}

TEST(BsrFixture, AlternatingSignAgreesWithTheMerge) {
    const CommonP2B3TestSeries alt(true, kTestIndexEnd);
    check_merged_halves(alt, 1);
    // Starts of both parities, small and larger. The range [a, a + 5) has terms of both signs, so
    // the expected sign is that of the first term and not of the whole range.
    for (uint64_t a : {0, 1, 2, 7, 10, 1001, 1002}) {
        GmpResults r;
        small_range_values(alt, a, a + 5, r);
        EXPECT_EQ(mpz_sgn(r.P.v), a % 2 == 0 ? -1 : 1) << a;
    }
    check_merged_halves(CommonP2B3TestSeries(false, kTestIndexEnd), 2);
}

TEST(BsrFixture, SignedShortRangesAgreeWithTheMerge) {
    check_merged_halves(HyperdescentTestSeries(kTestIndexEnd), 3);
    check_merged_halves(BinaryBbpTestSeries(kTestIndexEnd), 4);
}

// GMP binary splitting against the defining sums.
template <class TestSeries>
void check_reference(const TestSeries& s, uint64_t seed, int count) {
    std::mt19937_64 rng(seed);
    for (int i = 0; i < count; i++) {
        const uint64_t a = rng() % 5000;
        // Lengths of 1 to 300 fall on both sides of the 16 terms at which reference_results hands
        // over to direct_results. The longer ones put the merges to the test.
        const uint64_t b = a + 1 + rng() % 300;
        GmpResults split, direct;
        reference_results(s, a, b, split);
        direct_results(s, a, b, direct);
        // All four results are compared for every form: those a form does not use stay 0 on both
        // sides.
        for (int j = 0; j < 4; j++) ASSERT_EQ(mpz_cmp(split[j], direct[j]), 0) << "[" << a << ", " << b << ") " << j;
    }
}

TEST(BsrFixture, ReferenceSplittingMatchesTheSums) {
    check_reference(HyperdescentTestSeries(kTestIndexEnd), 5, 60);
    check_reference(BinaryBbpTestSeries(kTestIndexEnd), 6, 60);
    check_reference(CommonP2B3TestSeries(false, kTestIndexEnd), 7, 60);
    check_reference(CommonP2B3TestSeries(true, kTestIndexEnd), 8, 60);
    // Fewer rounds here, as R and S carry x^j with the absolute index: for k = 6 and j near 5300,
    // x^j alone has about 63600 bits.
    for (int32_t k = 1; k <= 6; k++) check_reference(BrentMcMillanTestSeries(k, 100000), 8 + k, 25);
}

TEST(BsrFixture, BrentMcMillanLeavesAreTheSums) {
    for (int32_t k = 1; k <= 6; k++) {
        const BrentMcMillanTestSeries s(k, 1000000);
        std::vector<uint64_t> ends;
        // Ends start at 2 so that j - n cannot wrap below 0 for the two-term leaf. The leaf [0, 1)
        // is therefore checked on its own after the loop.
        for (uint64_t j = 2; j < 200; j++) ends.push_back(j);
        for (uint64_t j = 100000; j < 100010; j++) ends.push_back(j);
        for (uint64_t j : ends) {
            for (uint64_t n = 1; n <= 2; n++) {
                GmpResults leaf, sums;
                // For k = 1 (x = 4) the leaf [0, 2) gives P = 3, Q = 2, R = 4·(4 + 4) = 32 and S =
                // 4·(8 + 4·3) = 80. The sums agree: R = 4·2^2 + 16, S = 2·(16·1 + 16·3/2).
                bmm_leaf_results(k, j - n, j, leaf);
                direct_results(s, j - n, j, sums);
                for (int i = 0; i < 4; i++) ASSERT_EQ(mpz_cmp(leaf[i], sums[i]), 0) << k << " " << j << " " << n;
            }
        }
        GmpResults first, sums;
        bmm_leaf_results(k, 0, 1, first);
        direct_results(s, 0, 1, sums);
        for (int i = 0; i < 4; i++) EXPECT_EQ(mpz_cmp(first[i], sums[i]), 0);
    }
    GmpResults r;
    EXPECT_THROW(bmm_leaf_results(1, 0, 3, r), InvalidParametersException);
}

// words_for_range bounds the longest exact result of every range tried, and
// stays within a fair factor of it.
template <class TestSeries>
void check_size_bound(const TestSeries& s, int results, uint64_t seed, int count, uint64_t longest,
                      uint64_t far_start) {
    const auto check = [&](uint64_t a, uint64_t b, const GmpResults& r) {
        const uint64_t real = largest_words(r, results);
        const int64_t model = s.words_for_range(a, b);
        // This is the bound the buffers depend on: a model below the real length would leave a
        // result without room.
        ASSERT_GE(model, static_cast<int64_t>(real)) << "[" << a << ", " << b << ")";
        // The upper limit keeps the model from passing by being wasteful. The constant 4 matters
        // for short results: one real word allows a model of up to 6.
        ASSERT_LE(model, static_cast<int64_t>(2 * real + 4)) << "[" << a << ", " << b << ")";
        // pq_words is a member of the Brent-McMillan series alone. The constexpr test keeps the
        // call from being instantiated for the others.
        if constexpr (TestSeries::form == SeriesForm::BrentMcMillanAB) {
            ASSERT_GE(s.pq_words(a, b), static_cast<int64_t>(largest_words(r, 2))) << "[" << a << ", " << b << ")";
        }
    };
    for (uint64_t a = 0; a < 80; a++) {
        for (uint64_t b = a + 1; b <= a + 64; b++) {
            GmpResults r;
            direct_results(s, a, b, r);
            check(a, b, r);
        }
    }
    std::mt19937_64 rng(seed);
    for (int i = 0; i < count; i++) {
        // Lengths are spread evenly on a logarithmic scale from 1 up to about longest, so short
        // ranges are met as often as long ones. With longest = 100000, a draw of 333 gives
        // 100000^(1/3), cut to 46. A draw of 0 gives 1, so the range is not empty.
        const uint64_t length = static_cast<uint64_t>(std::exp(std::log(double(longest)) * double(rng() % 1000) / 999));
        const uint64_t a = (i % 4 == 0 ? far_start : 0) + rng() % longest;
        GmpResults r;
        reference_results(s, a, a + length, r);
        check(a, a + length, r);
    }
}

TEST(BsrFixture, SizeModelsBoundTheRealSizes) {
    check_size_bound(HyperdescentTestSeries(kTestIndexEnd), 2, 11, 40, 100000, kFarIndex);
    check_size_bound(BinaryBbpTestSeries(kTestIndexEnd), 2, 12, 40, 100000, kFarIndex);
    check_size_bound(CommonP2B3TestSeries(false, kTestIndexEnd), 3, 13, 40, 100000, kFarIndex);
    check_size_bound(CommonP2B3TestSeries(true, kTestIndexEnd), 3, 14, 40, 100000, kFarIndex);
}

// R and S carry x^j with the absolute index j: the one-term results of
// [0, N) alone add up to k N^2 bits, so the ranges stay within 20000 terms.
TEST(BsrFixture, BrentMcMillanSizeModelBoundsTheRealSizes) {
    for (int32_t k = 1; k <= 6; k++) check_size_bound(BrentMcMillanTestSeries(k, 100000), 4, 20 + k, 12, 20000, 20000);
}

// The double and double-double forms agree, sizes grow, and the precision
// still needed is the tail's size.
void check_model_forms(const Series& series, const TermSizer& sizer) {
    double last = sizer.log_size(0);
    for (uint64_t n = 1; n < 3000; n++) {
        const double s = sizer.log_size(double(n));
        ASSERT_GE(s, last) << n;
        last = s;
    }
    for (double n : {0.0, 1.0, 7.0, 1000.0, 123456.0, 1e7, 0x1p40}) {
        const DoubleDouble d = sizer.log_size_dd(DoubleDouble{0.0, n});
        EXPECT_NEAR(d.hi, sizer.log_size(n), 1e-12 * std::max(1.0, std::abs(d.hi))) << n;
    }
    for (auto [a, b] : {std::pair{0.0, 1.0}, {5.0, 6.0}, {0.0, 1e5}, {1e5, 2e5}, {0x1p40, 0x1p40 + 1e4}}) {
        const DoubleDouble d = sizer.log_range_dd(DoubleDouble{0.0, a}, DoubleDouble{0.0, b});
        // The tolerance is wider than for log_size because the double form may subtract two large
        // sizes. At 2^40 the Hyperdescent sizes are near 6e13, where doubles are about 0.008
        // apart, while the range itself is near 6e5 nats.
        EXPECT_NEAR(d.hi, sizer.log_range(a, b), 1e-6 * std::max(1.0, std::abs(d.hi))) << a << " " << b;
        EXPECT_GT(d.hi, 0) << a << " " << b;
    }
    const uint64_t terms = series.terms;
    EXPECT_EQ(series.precision_words(terms), 1);
    EXPECT_EQ(series.precision_words(terms + 5), 1);
    EXPECT_EQ(series.precision_nats(terms).hi, 0.0);
    int64_t previous = series.precision_words(0);
    // The added 1 keeps the step above zero for short series. For 20000 terms the step is 207,
    // which gives 97 samples.
    for (uint64_t k = 0; k <= terms; k += terms / 97 + 1) {
        const int64_t w = series.precision_words(k);
        EXPECT_LE(w, previous) << k;
        previous = w;
        const double nats = sizer.log_size(double(terms)) - sizer.log_size(double(k));
        EXPECT_NEAR(series.precision_nats(k).hi, nats, 1e-9 * std::max(1.0, nats)) << k;
        // The words are rounded to nearest, which can drop up to half a word; the added word
        // covers that. It is also why the precision at the end of the series is 1 and not 0.
        EXPECT_EQ(w, static_cast<int64_t>(std::rint(series.precision_nats(k).hi * kWordsPerNat)) + 1) << k;
    }
}

// Split at its cost midpoint, each half of a range is at most half its
// parent's words plus series_param, down to the short ranges.
void check_halving(const Series& s, uint64_t a, uint64_t b) {
    std::vector<std::pair<uint64_t, uint64_t>> stack = {{a, b}};
    while (!stack.empty()) {
        const auto [lo, hi] = stack.back();
        stack.pop_back();
        // Ranges this short go to the direct evaluator and are not split, so the halving rule does
        // not concern them.
        if (hi - lo < static_cast<uint64_t>(s.small_range)) continue;
        const uint64_t m = s.cost_midpoint(lo, hi);
        // The halving rounds down before series_param is added: a parent of 101 words allows 50 +
        // 4 = 54 for a half.
        const int64_t limit = s.words_for_range(lo, hi) / 2 + s.series_param;
        ASSERT_LE(s.words_for_range(lo, m), limit) << "[" << lo << ", " << m << ", " << hi << ")";
        ASSERT_LE(s.words_for_range(m, hi), limit) << "[" << lo << ", " << m << ", " << hi << ")";
        stack.push_back({lo, m});
        stack.push_back({m, hi});
    }
}

TEST(BsrFixture, HalvesGrowByAtMostSeriesParam) {
    const HyperdescentTestSeries h(kTestIndexEnd);
    const BinaryBbpTestSeries bbp(kTestIndexEnd);
    const CommonP2B3TestSeries c(false, kTestIndexEnd), alt(true, kTestIndexEnd);
    // The Brent-McMillan series is left out, since the R and S of its right halves do not obey
    // this limit.
    for (const Series* s : std::vector<const Series*>{&h, &bbp, &c, &alt}) {
        check_halving(*s, 0, 1000000);
        check_halving(*s, kFarIndex, kFarIndex + 300000);
        check_halving(*s, kTestIndexEnd - 100000, kTestIndexEnd);
    }
}

TEST(BsrFixture, SizeModelForms) {
    const HyperdescentTestSeries h(20000);
    const BinaryBbpTestSeries bbp(30000);
    const CommonP2B3TestSeries c(false, 40000), alt(true, 50000);
    // The same object goes in twice, once as the Series that gives the precision and once as the
    // TermSizer that gives the sizes.
    check_model_forms(h, h);
    check_model_forms(bbp, bbp);
    check_model_forms(c, c);
    check_model_forms(alt, alt);
    EXPECT_EQ(h.log_size(0), 0.0);
    EXPECT_EQ(h.series_param, 4);
    for (int32_t k = 1; k <= 6; k++) {
        const BrentMcMillanTestSeries s(k, 60000);
        check_model_forms(s, s);
        EXPECT_EQ(s.k, k);
    }
    // Past 2^48 words_for_range takes the double-double path: 1000 terms of
    // about ln(20 (a + 500)^2) nats each (C = 10, d = 2).
    const HyperdescentTestSeries far(uint64_t(1) << 60);
    const uint64_t a = uint64_t(1) << 49;
    // About 70900 nats, or near 1600 words; the 2 added below is the margin of words_for_range.
    // Single log_size values are near 3.9e16 there, where doubles are 8 apart, so a plain
    // difference would be coarse.
    const double expected = 1000 * (std::log(20.0) + 2 * std::log(double(a) + 500));
    EXPECT_NEAR(double(far.words_for_range(a, a + 1000)), expected * kWordsPerNat + 2, 1.0);
}

TEST(BsrFixture, BuffersLayOutGuardedViews) {
    BsrBuffers<SeriesForm::BrentMcMillanAB> buffers(10, 256, 30);
    const auto& exact = buffers.exact_views();
    ASSERT_EQ(exact.size(), 7u);
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(exact[i]->capacity, i < 2 ? 10u : 30u) << i;
        EXPECT_EQ(buffers.capacity(i), exact[i]->capacity);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(exact[i]->buffer) % 64, 0u) << i;
        EXPECT_EQ(exact[i]->words, exact[i]->buffer);
        EXPECT_EQ(exact[i]->length, 0u);
        for (int j = 0; j < i; j++) EXPECT_NE(exact[i]->buffer, exact[j]->buffer);
    }
    const auto& floats = buffers.float_views();
    for (int i = 0; i < 7; i++) {
        // Both view sets lie over the same buffers, so a write through one changes what the other
        // shows.
        EXPECT_EQ(floats[i]->buffer, exact[i]->buffer);
        EXPECT_EQ(floats[i]->capacity, exact[i]->capacity);
    }
    const BSR_Context context = buffers.context();
    EXPECT_EQ(context.scratch, buffers.scratch());
    EXPECT_EQ(context.scratch_bytes, 256u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(context.scratch) % 64, 0u);

    // Filling the views and the scratch area to their last word shows that the full capacity can
    // be used without touching a guard.
    for (int i = 0; i < 7; i++) std::fill(exact[i]->buffer, exact[i]->buffer + exact[i]->capacity, ~uint64_t(0));
    std::fill_n(static_cast<unsigned char*>(buffers.scratch()), 256, 0);
    EXPECT_TRUE(buffers.guards_intact());
    // View 4 has 30 words, so index 30 is the first word past its end.
    exact[4]->buffer[30] = 0;
    EXPECT_FALSE(buffers.guards_intact());

    // A second set is needed for the scratch guard, because the guards of the first are already
    // broken.
    BsrBuffers<SeriesForm::Hyperdescent> small(4, 64);
    EXPECT_EQ(small.exact_views().size(), 2u);
    static_cast<unsigned char*>(small.scratch())[64] = 0;
    EXPECT_FALSE(small.guards_intact());
}

TEST(BsrFixture, ViewComparisons) {
    BsrBuffers<SeriesForm::Hyperdescent> buffers(4, 0);
    ExactFloat64& x = *buffers.exact_views()[0];
    // -(3 + 5·2^64)·2^64.
    x.words[0] = 3;
    x.words[1] = 5;
    x.length = 2;
    x.exponent = 1;
    // A sign of 0 means negative and 1 means not negative.
    x.sign = 0;
    // Words written by hand leave the stored residue stale. The rehash comes after the exponent
    // and sign are set, because the residue is that of the whole signed value.
    x.rehash();
    Mpz v(5);
    mpz_mul_2exp(v, v, 64);
    mpz_add_ui(v, v, 3);
    mpz_mul_2exp(v, v, 64);
    mpz_neg(v, v);
    EXPECT_TRUE(exact_matches(x, v));
    Mpz r;
    // The residue of the negative value is 2^61 - 1 - r.
    const uint64_t stored = residue_canonical(x.residue);
    Mpz positive;
    mpz_neg(positive, v);
    mpz_mod(r, positive, Mpz(kMersenne61));
    // Modulo 2^61 - 1, 2^64 is 8, so r = (3 + 5·8)·8 = 344 and the stored residue is 2^61 - 1 -
    // 344. The outer modulo would turn a result of 2^61 - 1 into 0.
    EXPECT_EQ(stored, (kMersenne61 - mpz_get_ui(r)) % kMersenne61);
    x.residue = residue_canonical(x.residue + 1);
    EXPECT_FALSE(residue_matches(x));
    x.rehash();
    x.sign = 1;
    EXPECT_FALSE(view_equals(x, v));
    mpz_neg(v, v);
    EXPECT_TRUE(view_equals(x, v));
    // Low zero words below the point.
    x.words[0] = 0;
    // The words 0, 3, 5 with exponent 0 are the same integer as 3, 5 with exponent 1. The residue
    // is not refreshed from here on, so the checks use view_equals, which compares the value
    // alone.
    x.words[1] = 3;
    x.words[2] = 5;
    x.length = 3;
    x.exponent = 0;
    EXPECT_TRUE(view_equals(x, v));
    // A zero top word breaks the rule that length ends at a non-zero word, and the value falls to
    // 3·2^64 as well.
    x.words[2] = 0;
    EXPECT_FALSE(view_equals(x, v));

    // This view takes over the buffer of x, whose words are overwritten below.
    BigFloat64& f = *buffers.float_views()[0];
    // 2^128 - 1 against 2^128 + 2^62: good to one word, not two.
    f.words[0] = f.words[1] = ~uint64_t(0);
    f.length = 2;
    f.exponent = 0;
    f.sign = 1;
    Mpz w(1);
    mpz_mul_2exp(w, w, 128);
    mpz_add(w, w, Mpz(uint64_t(1) << 62));
    // The difference is 2^62 + 1. One word allows about 2^128 / 2^64 = 2^64, while two words allow
    // just over 1.
    EXPECT_TRUE(view_near(f, w, 1));
    EXPECT_FALSE(view_near(f, w, 2));
    EXPECT_FALSE(view_equals(f, w));
    // Taking off 2^62 and then 1 brings w to 2^128 - 1, the exact value of f. With a difference of
    // 0 the view is near to any number of words, even 100.
    mpz_sub_ui(w, w, uint64_t(1) << 62);
    mpz_sub_ui(w, w, 1);
    EXPECT_TRUE(view_equals(f, w));
    EXPECT_TRUE(view_near(f, w, 100));
}

}  // namespace
}  // namespace kvp
