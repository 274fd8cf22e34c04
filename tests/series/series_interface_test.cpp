// The series interface: size functions and bisections of a term-size model,
// on models whose sizes are known exactly, against integer and MPFR
// computations that do not use the code under test.
#include "series/bsr_context.h"
#include "series/series.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "core/exceptions.h"
#include "numbers/number_views.h"

namespace kvp {
namespace {

using u128 = unsigned __int128;

constexpr uint64_t k2_48 = uint64_t(1) << 48;
constexpr uint64_t k2_50 = uint64_t(1) << 50;

// Counts the evaluations of each precision so that tests see which path ran.
class CountingSizer : public TermSizer {
public:
    mutable uint64_t double_calls = 0;
    mutable uint64_t dd_calls = 0;
};

// S(n) = w n.
class LinearSizer final : public CountingSizer {
public:
    explicit LinearSizer(double w_in) : w(w_in) {}
    double log_size(double n) const override { return ++double_calls, w * n; }
    DoubleDouble log_size_dd(const DoubleDouble& n) const override { return ++dd_calls, dd_mul(n, {0.0, w}); }
    double log_range(double a, double b) const override { return ++double_calls, w * (b - a); }
    DoubleDouble log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const override {
        return ++dd_calls, dd_mul(dd_sub(b, a), {0.0, w});
    }
    double w;
};

// S(n) = n^2: exact in double below 2^26, in double-double below 2^51.
class SquareSizer final : public CountingSizer {
public:
    double log_size(double n) const override { return ++double_calls, n * n; }
    DoubleDouble log_size_dd(const DoubleDouble& n) const override { return ++dd_calls, dd_mul(n, n); }
    double log_range(double a, double b) const override { return log_size(b) - log_size(a); }
    DoubleDouble log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const override {
        return dd_sub(log_size_dd(b), log_size_dd(a));
    }
};

// Sizes from a table of non-negative integer term sizes (zeros included):
// flat stretches and jumps that a smooth model never has.
class TableSizer final : public TermSizer {
public:
    explicit TableSizer(std::vector<uint64_t> prefix_in) : prefix(std::move(prefix_in)) {}
    double log_size(double n) const override { return double(prefix[uint64_t(n)]); }
    DoubleDouble log_size_dd(const DoubleDouble& n) const override {
        return {0.0, double(prefix[uint64_t(n.hi + n.lo)])};
    }
    double log_range(double a, double b) const override { return log_size(b) - log_size(a); }
    DoubleDouble log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const override {
        return dd_sub(log_size_dd(b), log_size_dd(a));
    }
    std::vector<uint64_t> prefix;
};

// The midpoint by scanning every index: the first m in (lo, hi) with
// 2 S(m) >= S(lo) + S(hi); a range of two or more terms whose only such index
// is hi splits before its last term.
template <typename SizeAt>
uint64_t brute_midpoint(uint64_t lo, uint64_t hi, SizeAt size_at) {
    if (hi - lo <= 1) return hi;
    const u128 sum = u128(size_at(lo)) + size_at(hi);
    for (uint64_t m = lo + 1; m < hi; ++m) {
        if (2 * u128(size_at(m)) >= sum) return m;
    }
    return hi - 1;
}

// Smallest m with 2 m^2 >= lo^2 + hi^2, by integer square root, kept below
// hi (hi - lo >= 2).
uint64_t square_midpoint(uint64_t lo, uint64_t hi) {
    const u128 sum = u128(lo) * lo + u128(hi) * hi;
    uint64_t m = uint64_t(std::sqrt(double(sum) / 2));
    while (2 * u128(m) * m < sum) ++m;
    while (m > 0 && 2 * u128(m - 1) * (m - 1) >= sum) --m;
    return std::min(m, hi - 1);
}

TEST(TermSizerBisection, LinearSizerOnBothSidesOfTheSwitch) {
    // S(n) = n/64 is exact in both precisions; the midpoint is ceil((lo+hi)/2).
    const LinearSizer sizer(1.0 / 64);
    struct Case { uint64_t lo, hi; bool dd; };
    const Case cases[] = {
        {0, 2, false}, {0, 3, false}, {7, 1000, false}, {12345, 99999, false},
        {0, k2_48 - 1, false}, {k2_48 - 1000, k2_48 - 1, false}, {1, k2_48 - 1, false},
        {0, k2_48, true}, {k2_48 - 1000, k2_48, true}, {k2_48 - 1, k2_48 + 2, true},
        {k2_50, k2_50 + 3, true}, {k2_50 - 17, (uint64_t(1) << 52) + 5, true},
        {(uint64_t(1) << 60) + 1, (uint64_t(1) << 62) + 7, true}, {0, (uint64_t(1) << 63) - 1, true},
    };
    for (const Case& c : cases) {
        sizer.double_calls = sizer.dd_calls = 0;
        const uint64_t expected = uint64_t((u128(c.lo) + c.hi + 1) / 2);
        EXPECT_EQ(cost_midpoint(sizer, c.lo, c.hi), expected) << c.lo << " " << c.hi;
        EXPECT_EQ(sizer.dd_calls > 0, c.dd) << c.lo << " " << c.hi;
        EXPECT_EQ(sizer.double_calls > 0, !c.dd) << c.lo << " " << c.hi;
    }
}

TEST(TermSizerBisection, BothBisectionsAgreeAtTheSwitch) {
    const LinearSizer sizer(0.37);
    for (const uint64_t lo : {uint64_t(0), uint64_t(5), k2_48 - 12345, k2_48 - 3}) {
        const uint64_t by_double = cost_midpoint(sizer, lo, k2_48 - 1);
        EXPECT_EQ(by_double, cost_bisect_dd(sizer, lo, k2_48 - 1));
        const uint64_t by_dd = cost_midpoint(sizer, lo, k2_48);
        EXPECT_EQ(by_dd, cost_bisect(sizer, lo, k2_48));
        EXPECT_EQ(by_double, uint64_t((u128(lo) + k2_48)) / 2);
        EXPECT_EQ(by_dd, uint64_t((u128(lo) + k2_48 + 1)) / 2);
    }
}

TEST(TermSizerBisection, SquareSizerAgainstIntegerRoot) {
    // Below 2^26 the double bisection holds S exactly; above, sizes pass 2^52
    // and cost_bisect hands over to double-double (exact for n < 2^51).
    SquareSizer sizer;
    const std::pair<uint64_t, uint64_t> ranges[] = {
        {0, 2}, {0, 10}, {3, 1000}, {1000, 1001}, {999, 1002}, {0, (1u << 26) - 1}, {12345, 6789012},
        {(1u << 26) - 5, (1u << 26) + 5}, {0, k2_48 - 1}, {k2_48 - 1, k2_48}, {7, k2_48},
        {k2_50 - 3, k2_50 + 5}, {k2_50, 2 * k2_50 - 1}, {1, 2 * k2_50},
    };
    for (const auto& [lo, hi] : ranges) {
        const uint64_t expected = hi - lo <= 1 ? hi : square_midpoint(lo, hi);
        EXPECT_EQ(cost_midpoint(sizer, lo, hi), expected) << lo << " " << hi;
        EXPECT_EQ(cost_bisect(sizer, lo, hi), expected) << lo << " " << hi;
        EXPECT_EQ(cost_bisect_dd(sizer, lo, hi), expected) << lo << " " << hi;
    }
    // Past 2^52 nats the double bisection does not trust itself.
    sizer.dd_calls = 0;
    cost_bisect(sizer, 0, (1u << 26) + 1);
    EXPECT_GT(sizer.dd_calls, 0u);
    sizer.dd_calls = 0;
    cost_bisect(sizer, 0, (1u << 26) - 1);
    EXPECT_EQ(sizer.dd_calls, 0u);
}

// S(n) = n ln(n + 1) / 4: smooth, convex, below 2^52 up to 2^48.
class LogSizer final : public TermSizer {
public:
    double log_size(double n) const override { return n * std::log1p(n) * 0.25; }
    DoubleDouble log_size_dd(const DoubleDouble& n) const override {
        return dd_mul(dd_mul(n, dd_log(dd_add(n, {0.0, 1.0}))), {0.0, 0.25});
    }
    double log_range(double a, double b) const override { return log_size(b) - log_size(a); }
    DoubleDouble log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const override {
        return dd_sub(log_size_dd(b), log_size_dd(a));
    }
};

void mpfr_log_size(mpfr_t out, uint64_t n) {
    mpfr_t t;
    mpfr_init2(t, 256);
    mpfr_set_ui(t, n, MPFR_RNDN);
    mpfr_log1p(out, t, MPFR_RNDN);
    mpfr_mul(out, out, t, MPFR_RNDN);
    mpfr_div_ui(out, out, 4, MPFR_RNDN);
    mpfr_clear(t);
}

// The first m in (lo, hi] with S(m) >= (S(lo) + S(hi)) / 2, in 256-bit
// arithmetic, and how far S(m - 1) and S(m) lie from that mean; kept below
// hi when the range holds two terms or more.
uint64_t mpfr_midpoint(uint64_t lo, uint64_t hi, double& gap) {
    mpfr_t target, s, t;
    mpfr_inits2(256, target, s, t, static_cast<mpfr_ptr>(nullptr));
    mpfr_log_size(target, lo);
    mpfr_log_size(s, hi);
    mpfr_add(target, target, s, MPFR_RNDN);
    mpfr_div_ui(target, target, 2, MPFR_RNDN);
    uint64_t below = lo, at = hi;  // S(below) < target <= S(at)
    while (at - below > 1) {
        const uint64_t mid = below + (at - below) / 2;
        mpfr_log_size(s, mid);
        (mpfr_cmp(s, target) >= 0 ? at : below) = mid;
    }
    mpfr_log_size(s, at);
    mpfr_sub(s, s, target, MPFR_RNDN);
    mpfr_log_size(t, at - 1);
    mpfr_sub(t, target, t, MPFR_RNDN);
    gap = std::min(mpfr_get_d(s, MPFR_RNDN), mpfr_get_d(t, MPFR_RNDN));
    mpfr_clears(target, s, t, static_cast<mpfr_ptr>(nullptr));
    return hi - lo >= 2 ? std::min(at, hi - 1) : at;
}

TEST(TermSizerBisection, SmoothSizerAgainstMpfr) {
    // margin: the rounding of the double path, about one nat at sizes near 2^51.
    struct Case { uint64_t lo, hi; double margin; };
    const Case cases[] = {
        {0, 2, 1e-9}, {1, 1000, 1e-9}, {5, uint64_t(1) << 40, 0.01}, {2, k2_48 - 1, 1.5},
        {k2_48 - 1000000, k2_48 - 1, 1.5}, {0, k2_48, 1e-6}, {k2_48 - 1000000, k2_48, 1e-6},
        {k2_50, k2_50 + 12345, 1e-6}, {3, k2_50 + 7, 1e-6},
    };
    const LogSizer sizer;
    for (const Case& c : cases) {
        double gap = 0;
        const uint64_t expected = mpfr_midpoint(c.lo, c.hi, gap);
        ASSERT_GT(gap, c.margin) << c.lo << " " << c.hi;
        EXPECT_EQ(cost_midpoint(sizer, c.lo, c.hi), expected) << c.lo << " " << c.hi;
    }
    // Either side of the switch, the two bisections land together.
    EXPECT_EQ(cost_midpoint(sizer, 0, k2_48 - 1), cost_bisect_dd(sizer, 0, k2_48 - 1));
    EXPECT_EQ(cost_midpoint(sizer, 0, k2_48), cost_bisect(sizer, 0, k2_48));
}

TEST(TermSizerBisection, EveryRangeOfATableMatchesTheScan) {
    // Term sizes 0..7 with many zeros, and a few huge terms; every range of
    // up to 160 indices, both precisions.
    std::mt19937_64 random(20261217);
    std::vector<uint64_t> prefix{0};
    for (int i = 0; i < 160; ++i) {
        const uint64_t t = i % 37 == 36 ? 100000 : random() % 8 < 3 ? 0 : random() % 8;
        prefix.push_back(prefix.back() + t);
    }
    const TableSizer sizer(prefix);
    const auto size_at = [&](uint64_t n) { return prefix[n]; };
    for (uint64_t lo = 0; lo < prefix.size(); ++lo) {
        for (uint64_t hi = lo; hi < prefix.size(); ++hi) {
            const uint64_t expected = brute_midpoint(lo, hi, size_at);
            const uint64_t m = cost_midpoint(sizer, lo, hi);
            ASSERT_EQ(m, expected) << lo << " " << hi;
            ASSERT_EQ(cost_bisect_dd(sizer, lo, hi), expected) << lo << " " << hi;
            // Both halves keep a term; one term stays one term.
            if (hi - lo >= 2) {
                ASSERT_TRUE(lo < m && m < hi) << lo << " " << hi;
            } else {
                ASSERT_EQ(m, hi);
            }
        }
    }
}

TEST(TermSizerBisection, LastTermHoldingMostOfTheRangeSplitsBeforeIt) {
    // Four small terms and a huge fifth: no index before the end reaches the
    // mean, and splitting at the end would return the whole range.
    const TableSizer sizer({0, 1, 2, 3, 4, 1000000});
    EXPECT_EQ(cost_midpoint(sizer, 0, 5), 4u);
    EXPECT_EQ(cost_bisect_dd(sizer, 0, 5), 4u);
    EXPECT_EQ(cost_midpoint(sizer, 3, 5), 4u);
    EXPECT_EQ(cost_midpoint(sizer, 4, 5), 5u);
}

TEST(TermSizerBisection, EmptyAndOneTermRanges) {
    for (const uint64_t a : {uint64_t(0), uint64_t(1), uint64_t(77), k2_48 - 2, k2_48 - 1, k2_48, k2_50 + 9,
                             (uint64_t(1) << 63) - 2}) {
        const LinearSizer sizer(2.5);
        EXPECT_EQ(cost_midpoint(sizer, a, a), a);
        EXPECT_EQ(cost_midpoint(sizer, a, a + 1), a + 1);
        // Only the two ends are sized: no midpoint is evaluated.
        EXPECT_EQ(sizer.double_calls + sizer.dd_calls, 4u);
    }
}

// round-half-even(x) of an MPFR value, and the distance of x's fraction
// from one half, so that a case never sits where double rounding decides.
struct Rounded {
    int64_t value;
    double tie_distance;
};

Rounded rounded_of(const mpfr_t x) {
    mpfr_t r, f;
    mpfr_inits2(256, r, f, static_cast<mpfr_ptr>(nullptr));
    mpfr_rint(r, x, MPFR_RNDN);
    mpfr_frac(f, x, MPFR_RNDN);
    const Rounded out{int64_t(mpfr_get_si(r, MPFR_RNDN)), std::fabs(std::fabs(mpfr_get_d(f, MPFR_RNDN)) - 0.5)};
    mpfr_clears(r, f, static_cast<mpfr_ptr>(nullptr));
    return out;
}

// (b - a) w / (64 ln 2) + 2 and (b - a) w log10(e) + 1/2, rounded.
void mpfr_expected(double w, uint64_t a, uint64_t b, Rounded& words, Rounded& digits) {
    mpfr_t n, t, d;
    mpfr_inits2(256, n, t, d, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_ui(n, b - a, MPFR_RNDN);  // unsigned long is 64-bit here
    mpfr_mul_d(n, n, w, MPFR_RNDN);
    mpfr_const_log2(t, MPFR_RNDN);
    mpfr_mul_ui(t, t, 64, MPFR_RNDN);
    mpfr_div(d, n, t, MPFR_RNDN);
    words = rounded_of(d);
    words.value += 2;
    mpfr_set_ui(t, 10, MPFR_RNDN);
    mpfr_log(t, t, MPFR_RNDN);
    mpfr_div(d, n, t, MPFR_RNDN);
    mpfr_add_d(d, d, 0.5, MPFR_RNDN);
    digits = rounded_of(d);
    mpfr_clears(n, t, d, static_cast<mpfr_ptr>(nullptr));
}

TEST(TermSizerSizes, WordsAndDigitsAgainstMpfr) {
    struct Case { double w; uint64_t a, b; };
    const Case cases[] = {
        {3.7, 0, 1}, {3.7, 0, 12}, {3.7, 5, 1000}, {0.01, 17, 123457}, {1.25, 0, 98765432},
        {0.37, 1, k2_48 - 1}, {0.37, 1000, k2_48 - 1}, {2.9, 0, k2_48 - 3}, {0.37, 2, k2_48},
        {3.7, 0, k2_48 + 3}, {2.9, 12345, k2_50 - 1}, {2.9, 0, k2_50 + 7}, {3.7, 3, k2_50 + k2_48 + 2},
        {7.3, 0, (uint64_t(1) << 55) + 11}, {1e6, 0, 12345678901},
    };
    for (const Case& c : cases) {
        const LinearSizer sizer(c.w);
        Rounded words, digits;
        mpfr_expected(c.w, c.a, c.b, words, digits);
        // The double path is good to a few units in its last place, the
        // double-double path far below a unit.
        const auto check = [&](int64_t got, const Rounded& want) {
            const double margin = sizer.dd_calls > 0 ? 1e-6 : std::max(0.02, 8 * double(want.value) * 0x1p-53);
            ASSERT_GT(want.tie_distance, margin) << c.w << " " << c.a << " " << c.b;
            EXPECT_EQ(got, want.value) << c.w << " " << c.a << " " << c.b;
            sizer.dd_calls = 0;
        };
        check(words_for_range(sizer, c.a, c.b), words);
        check(digits_for_range(sizer, c.a, c.b), digits);
    }
}

TEST(TermSizerSizes, PathsFollowIndexAndSize) {
    struct Case { double w; uint64_t a, b; bool words_dd, digits_dd; };
    const Case cases[] = {
        {1.0, 0, k2_48 - 1, false, false},
        {1.0, 0, k2_48, true, false},            // index passes 2^48 - 1
        {1.0, 0, k2_50 - 1, true, false},        // digits still in double
        {1.0, 0, k2_50, true, true},             // and now not
        {1e6, 0, uint64_t(1) << 33, true, true}, // sizes past 2^52 and 2^50
        {1e6, 0, uint64_t(1) << 31, false, true},
    };
    for (const Case& c : cases) {
        const LinearSizer sizer(c.w);
        words_for_range(sizer, c.a, c.b);
        EXPECT_EQ(sizer.dd_calls > 0, c.words_dd) << c.b;
        sizer.dd_calls = 0;
        digits_for_range(sizer, c.a, c.b);
        EXPECT_EQ(sizer.dd_calls > 0, c.digits_dd) << c.b;
    }
}

TEST(TermSizerSizes, EmptyRangeIsTheMarginAlone) {
    for (const uint64_t a : {uint64_t(0), uint64_t(9), k2_48 - 1, k2_48, k2_50 + 5}) {
        const LinearSizer sizer(5.5);
        EXPECT_EQ(words_for_range(sizer, a, a), 2);
        EXPECT_EQ(digits_for_range(sizer, a, a), 0);
    }
}

// The smallest series: its own size model, no precision answers.
class SquareSeries final : public SizedSeries<Series> {
public:
    double log_size(double n) const override { return n * n; }
    DoubleDouble log_size_dd(const DoubleDouble& n) const override { return dd_mul(n, n); }
    double log_range(double a, double b) const override { return b * b - a * a; }
    DoubleDouble log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const override {
        return dd_sub(dd_mul(b, b), dd_mul(a, a));
    }
};

TEST(SeriesInterface, DefaultPrecisionSlotsRaiseNotImplemented) {
    SquareSeries square;
    const Series& series = square;
    for (int slot = 0; slot < 2; ++slot) {
        try {
            if (slot == 0) {
                series.precision_nats(3);
            } else {
                series.precision_words(3);
            }
            ADD_FAILURE() << "slot " << slot << " returned";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "");
            EXPECT_EQ(e.message, "Not Implemented");
        }
    }
}

TEST(SeriesInterface, SizeSlotsForwardToTheSeriesOwnModel) {
    SquareSeries square;
    const Series& series = square;
    const TermSizer& sizer = square;
    for (const auto& [a, b] : {std::pair<uint64_t, uint64_t>{0, 0}, {3, 4}, {10, 1000}, {5, k2_48 + 1},
                               {k2_50, k2_50 + 12345}}) {
        EXPECT_EQ(series.words_for_range(a, b), words_for_range(sizer, a, b));
        EXPECT_EQ(series.digits_for_range(a, b), digits_for_range(sizer, a, b));
        EXPECT_EQ(series.cost_midpoint(a, b), b - a <= 1 ? b : square_midpoint(a, b));
        // b^2 - a^2 exactly: the difference fits 106 bits.
        const DoubleDouble s = series.log_range_size(a, b);
        const u128 expected = u128(b) * b - u128(a) * a;
        EXPECT_EQ(u128(__int128(s.hi) + __int128(s.lo)), expected) << a << " " << b;
    }
}

constexpr uint64_t kResidueModulus = (uint64_t(1) << 61) - 1;

// A short-range evaluator with known results: P = 2^64 + a + b with an
// unreduced residue, Q = a + 1, R = 7; it notes where its scratch lies.
class KnownSeries final : public SizedSeries<Series> {
public:
    double log_size(double n) const override { return n; }
    DoubleDouble log_size_dd(const DoubleDouble& n) const override { return n; }
    double log_range(double a, double b) const override { return b - a; }
    DoubleDouble log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const override { return dd_sub(b, a); }

    void BSR_E(BasicInt<uint64_t>& P, BasicInt<uint64_t>& Q, BasicInt<uint64_t>& R, BasicInt<uint64_t>& T1,
               BasicInt<uint64_t>& T2, uint64_t a, uint64_t b) const override {
        P.words[0] = a + b;
        P.words[1] = 1;
        P.length = 2;
        P.residue = uint64_t((u128(1) << 64 | (a + b)) % kResidueModulus) + kResidueModulus;
        Q.words[0] = a + 1;
        Q.length = 1;
        Q.residue = a + 1;
        R.words[0] = 7;
        R.length = 1;
        R.residue = 7;
        t1 = T1.words;
        t2 = T2.words;
        t1_capacity = T1.capacity;
        t2_capacity = T2.capacity;
    }
    mutable uint64_t* t1 = nullptr;
    mutable uint64_t* t2 = nullptr;
    mutable uint64_t t1_capacity = 0, t2_capacity = 0;
};

ExactFloat<uint64_t> float_over(uint64_t* buffer, uint64_t capacity) {
    ExactFloat<uint64_t> x{};
    x.words = buffer + 3;  // the results move their words to the buffer's start
    x.buffer = buffer;
    x.capacity = capacity;
    x.exponent = 9;
    return x;
}

TEST(SeriesInterface, ExactResultsFromTheShortRangeEvaluator) {
    struct Case { uint64_t a, b; bool alternating; };
    for (const Case& c : {Case{0, 5, true}, Case{1, 5, true}, Case{6, 9, true}, Case{0, 5, false}, Case{3, 4, false}}) {
        const KnownSeries series;
        uint64_t p[8], q[8], r[8], s[8], scratch[5];
        ExactFloat<uint64_t> P = float_over(p, 8), Q = float_over(q, 8), R = float_over(r, 8), S = float_over(s, 6);
        BSR_Context context{};
        context.scratch = scratch;
        context.scratch_bytes = sizeof scratch;
        exact_from_small_range(series, context, P, Q, R, S, c.a, c.b, c.alternating);
        EXPECT_EQ(series.t1, s);
        EXPECT_EQ(series.t1_capacity, 6u);
        // The fifth view is as long as the scratch it lies in, not the
        // scratch float it is named after.
        EXPECT_EQ(series.t2, scratch);
        EXPECT_EQ(series.t2_capacity, 5u);
        const uint64_t p_residue = uint64_t(((u128(1) << 64) + c.a + c.b) % kResidueModulus);
        const bool negative = c.alternating && c.a % 2 == 0;
        EXPECT_EQ(P.words, p);
        EXPECT_EQ(P.length, 2u);
        EXPECT_EQ(p[0], c.a + c.b);
        EXPECT_EQ(P.sign, negative ? 0 : 1);
        if (negative) {
            EXPECT_EQ(P.residue, kResidueModulus - p_residue);
        } else {
            EXPECT_EQ(P.residue % kResidueModulus, p_residue);
        }
        for (const ExactFloat<uint64_t>* x : {&P, &Q, &R}) {
            EXPECT_EQ(x->exponent, 0);
            EXPECT_EQ(x->capacity, 8u);
        }
        EXPECT_EQ(Q.words, q);
        EXPECT_EQ(Q.sign, 1);
        EXPECT_EQ(Q.residue, c.a + 1);
        EXPECT_EQ(R.words, r);
        EXPECT_EQ(R.sign, 1);
        EXPECT_EQ(R.length, 1u);
        EXPECT_EQ(r[0], 7u);
    }
}

TEST(SeriesInterface, ShortRangeFormsAClassLacksRaise) {
    const SquareSeries square;
    const Series& series = square;
    uint64_t w[4];
    BasicInt<uint64_t> v{w, 0, 4, 0};
    ExactFloat<uint64_t> x = float_over(w, 4);
    // The defaults never look at the context; the recursion defines it.
    alignas(64) unsigned char storage[256];
    BSR_Context& context = *reinterpret_cast<BSR_Context*>(storage);
    const std::function<void()> calls[] = {
        [&] { series.BSR_E(v, v, v, v, v, 0, 1); },
        [&] { series.BSR_E(context, x, x, 0, 1); },
        [&] { series.BSR_E(context, x, x, x, 0, 1); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "returned";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, "BSR_E()");
            EXPECT_EQ(e.message, "Not implemented.");
        }
    }
}

}  // namespace
}  // namespace kvp
