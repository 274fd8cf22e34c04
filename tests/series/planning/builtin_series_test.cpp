// The built-in series: their numbers against the logarithms of the integers
// of their terms, term counts, argument checks, and their short ranges
// against GMP sums of the terms.
#include "series/planning/builtin_series.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../bsr_fixture.h"
#include "core/exceptions.h"
#include "numbers/number_views.h"
#include "real_oracle.h"
#include "series/bsr/leaf_kernels.h"
#include "series/planning/brent_series.h"
#include "series/bsr_context.h"

namespace kvp {
namespace {

using test::Real;

const double k2_100 = std::ldexp(1.0, -100);

// Gives every constructor that takes just a length the same plain function type, so the tables
// below can hold it as a function pointer next to the numbers expected of that series.
template <class S>
std::unique_ptr<Series> make(uint64_t length) {
    return std::make_unique<S>(length);
}

// The model numbers of either estimator base.
struct ModelFields {
    // The double-double numbers sit beside their plain double copies so that a test can check
    // both: the first against exact logarithms, the second against the high parts of the first.
    DoubleDouble n1, alpha, beta, words_per_term;
    double n1_double, alpha_double, beta_double;
    int alternating;  // -1: the series has no flag
};

// Templated on the base because a StirlingEstimator over one base is a type unrelated to a
// StirlingEstimator over another. The caller passes the sign flag, since the estimator itself is
// not asked for it.
template <class Base>
ModelFields fields(const StirlingEstimator<Base>& s, int alternating) {
    return {s.nats_per_term_dd, s.alpha_dd, s.beta_dd, s.words_per_term_dd,
            s.nats_per_term,    s.alpha,    s.beta,    alternating};
}

// Tries SeriesEstimator first, since that type has the alternating flag. Anything else must be a
// StirlingEstimator directly over Series, as Huvent's series is, and gets -1. The second cast is
// to a reference, so a series of neither kind throws std::bad_cast instead of giving a null
// pointer.
ModelFields fields_of(const Series& s) {
    if (const auto* e = dynamic_cast<const SeriesEstimator*>(&s)) return fields(*e, e->alternating);
    return fields(dynamic_cast<const StirlingEstimator<Series>&>(s), -1);
}

// N1 = ln(n1_num / n1_den), A = ln a_num; e^(A - N1) = r_lead, the leading
// coefficient of R_k (of the denominator's power of two for Huvent).
struct Fixed {
    const char* name;
    std::unique_ptr<Series> (*build)(uint64_t);
    // The logarithms are kept as integer ratios so that the exact side of each check starts
    // without rounding. For AZ1, Q_k = (4k + 2)^5 has the leading coefficient 4^5 = 1024, which is
    // a_num, and the degree 5, which is beta.
    uint64_t n1_num, n1_den, a_num;
    double beta;
    int64_t small_range, series_param;
    int alternating;
    uint64_t r_lead;
};

// The quotients written out here are integer divisions and must leave no remainder:
// 10939058860032000 / 72 = 151931373056000 exactly. A rounded entry would fail the
// cross-multiplied check at the start of the numbers test.
const Fixed kFixed[] = {
    {"PiChudnovsky", &make<Series_PiChudnovsky>, 10939058860032000 / 72, 1, 10939058860032000, 3, 8, 23, 1, 72},
    {"PiRamanujan", &make<Series_PiRamanujan>, 96059601, 1, 3073907232, 3, 12, 23, 0, 32},
    {"Zeta3AZ1", &make<Series_Zeta3AZ1>, 1024, 1, 1024, 5, 12, 28, 1, 1},
    {"Zeta3Wedeniwski", &make<Series_Zeta3Wedeniwski>, 4096 * 27, 1, 32768 * 27, 8, 6, 41, 1, 8},
    {"CatalanPilehroodShort", &make<Series_CatalanPilehroodShort>, 729, 4, 11664, 4, 8, 22, 0, 64},
    {"CatalanPilehroodLong", &make<Series_CatalanPilehroodLong>, 1024, 1, 1 << 24, 8, 4, 33, 1, 1 << 14},
    {"CatalanGuillera2008", &make<Series_CatalanGuillera2008>, 8, 1, 64, 3, 8, 20, 1, 8},
    {"CatalanGuillera2019", &make<Series_CatalanGuillera2019>, 19683, 64, 64 * 19683, 6, 8, 29, 1, 4096},
    {"CatalanLupas", &make<Series_CatalanLupas>, 4, 1, 256, 4, 10, 25, 1, 64},
    {"CatalanHuvent", &make<Series_CatalanHuvent>, 64, 1, 68719476736ull * 531441, 18, 2, 64, -1,
     68719476736ull * 531441 / 64},
};

::testing::AssertionResult near_ln(const DoubleDouble& got, const Real& want) {
    const double error = test::error_of(got, want);
    // The allowance is relative, want times 2^-100. A double alone carries 53 significant bits, so
    // passing in general takes a low part that is right as well as a high part.
    if (error <= std::ldexp(want.to_double(), -100)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "off by " << error << " from " << want.to_double();
}

TEST(BuiltinSeries, NumbersAreTheLogarithmsOfTheirTerms) {
    for (const Fixed& f : kFixed) {
        SCOPED_TRACE(f.name);
        // Checks the table against itself before any series is built: e^(A - N1) = r_lead,
        // multiplied out to stay in integers. For PilehroodShort, 11664 * 4 = 64 * 729 = 46656. It
        // is an ASSERT because the comparisons below mean nothing with an inconsistent row.
        ASSERT_EQ(f.a_num * f.n1_den, f.r_lead * f.n1_num);
        const std::unique_ptr<Series> s = f.build(1000);
        const ModelFields m = fields_of(*s);
        EXPECT_TRUE(near_ln(m.n1, test::ln_ratio(f.n1_num, f.n1_den)));
        EXPECT_TRUE(near_ln(m.alpha, test::ln_ratio(f.a_num, 1)));
        EXPECT_TRUE(near_ln(m.words_per_term, test::ln_ratio(f.n1_num, f.n1_den) * test::words_per_nat()));
        EXPECT_TRUE(dd_equal(m.beta, DoubleDouble{0.0, f.beta}));
        // The plain doubles must be the high parts exactly, with no tolerance, so that estimates
        // made in double and in double-double start from the same model.
        EXPECT_EQ(m.n1_double, m.n1.hi);
        EXPECT_EQ(m.alpha_double, m.alpha.hi);
        EXPECT_EQ(m.beta_double, f.beta);
        EXPECT_EQ(s->small_range, f.small_range);
        EXPECT_EQ(s->series_param, f.series_param);
        EXPECT_EQ(m.alternating, f.alternating);
    }
    // One text serves both numbers of the AZ1 series.
    const Series_Zeta3AZ1 az1(1);
    EXPECT_TRUE(dd_equal(az1.nats_per_term_dd, az1.alpha_dd));
}

// Expected term counts: about 1.358 Chudnovsky terms per word, 6.4 AZ1 terms
// and 32 Lupas terms (those two land on halves, which round to even).
TEST(BuiltinSeries, TermCounts) {
    struct Case {
        const char* name;
        std::unique_ptr<Series> (*build)(uint64_t);
        uint64_t length, terms;
    };
    // The count is length * 64 ln 2 / N1 + 1.5, rounded to nearest. Length 0 leaves 1.5, a tie
    // that goes to the even 2. For AZ1 N1 is ln 1024, or 6.4 terms a word, so 1000 words give
    // 6401.5 and then 6402.
    for (const Case& c :
         {Case{"Chudnovsky", &make<Series_PiChudnovsky>, 0, 2}, Case{"Chudnovsky", &make<Series_PiChudnovsky>, 1, 3},
          Case{"Chudnovsky", &make<Series_PiChudnovsky>, 1000, 1360},
          Case{"Chudnovsky", &make<Series_PiChudnovsky>, 1 << 20, 1424503},
          Case{"AZ1", &make<Series_Zeta3AZ1>, 1000, 6402}, Case{"Lupas", &make<Series_CatalanLupas>, 1000, 32002}}) {
        EXPECT_EQ(c.build(c.length)->terms, c.terms) << c.name << " " << c.length;
    }
    // The long lengths test the rounding where the counts are large. At 2^45 words Lupas needs 32
    // * 2^45 = 2^50 terms, where a relative error of 2^-52 is already a quarter of a term and
    // could tip a count that lies near a half.
    for (const Fixed& f : kFixed) {
        for (uint64_t length : {uint64_t(0), uint64_t(1), uint64_t(3), uint64_t(999), uint64_t(1) << 20,
                                (uint64_t(1) << 33) + 1, uint64_t(5) << 40, uint64_t(1) << 45}) {
            const Real n1 = test::ln_ratio(f.n1_num, f.n1_den);
            const test::Rounding want =
                test::rounding_of(Real::of_u64(length) * ln(Real(2.0)) * Real(64.0) / n1 + Real(1.5));
            EXPECT_EQ(f.build(length)->terms, uint64_t(want.nearest)) << f.name << " " << length;
        }
    }
}

// Turns a refusal into text that can be compared with a table entry, function name first. An
// accepted argument gives the empty string, which is why the cases below use "" for no error. An
// exception of another type is not caught here and fails the test.
std::string message_of(const std::function<void()>& build) {
    try {
        build();
    } catch (const InvalidParametersException& e) {
        return e.function + ": " + e.message;
    }
    return "";
}

TEST(BuiltinSeries, ArcCothChecksItsArgumentBeforeAnyLogarithm) {
    const std::string small = "Series_ArcCoth_Base(): Argument is too small.";
    const std::string large = "Series_ArcCoth_Base(): Argument is too large.";
    struct Case {
        uint64_t x;
        std::string error;
    };
    // The bounds are tested on both sides. x = 1 has ln(x^2) = 0 and so no convergence, and 0 has
    // no logarithm. At the top, 4294967295 squared still fits into 64 bits, while 4294967296
    // squared is 2^64.
    for (const Case& c : {Case{0, small}, Case{1, small}, Case{4294967296, large}, Case{uint64_t(1) << 63, large},
                          Case{~uint64_t(0), large}, Case{2, ""}, Case{3, ""}, Case{10, ""}, Case{4294967295, ""}}) {
        // The full series and its base must refuse with the same text, which names the base even
        // when the full series is being built.
        EXPECT_EQ(message_of([&] { Series_ArcCoth s(c.x, 100); }), c.error) << c.x;
        EXPECT_EQ(message_of([&] { Series_ArcCoth_Base s(c.x); }), c.error) << c.x;
        if (!c.error.empty()) continue;
        const Series_ArcCoth s(c.x, 1000);
        EXPECT_EQ(s.x, c.x);
        EXPECT_EQ(s.x_squared, c.x * c.x);
        EXPECT_TRUE(near_ln(s.ln_x_squared, test::ln_ratio(c.x * c.x, 1)));
        EXPECT_TRUE(dd_equal(s.nats_per_term_dd, s.ln_x_squared));
        // A is ln(2x^2) because Q_k = x^2 (2k + 1) grows like 2x^2 k; the same factor gives beta =
        // 1, one power of k.
        EXPECT_TRUE(near_ln(s.alpha_dd, test::ln_ratio(c.x * c.x, 1) + ln(Real(2.0))));
        EXPECT_TRUE(dd_equal(s.beta_dd, DoubleDouble{0.0, 1.0}));
        EXPECT_EQ(s.small_range, 16);
        EXPECT_EQ(s.series_param, 15);
        EXPECT_FALSE(s.alternating);
        const test::Rounding want =
            test::rounding_of(Real(1000.0) * ln(Real(2.0)) * Real(64.0) / test::ln_ratio(c.x * c.x, 1) + Real(1.5));
        EXPECT_EQ(s.terms, uint64_t(want.nearest)) << c.x;
    }
    // ArcCoth(2): ln 4 per term, A = ln 8; 32 terms per word.
    const Series_ArcCoth two(2, 1000);
    EXPECT_TRUE(near_ln(two.nats_per_term_dd, ln(Real(4.0))));
    EXPECT_TRUE(near_ln(two.alpha_dd, ln(Real(8.0))));
    // 1000 words at 32 terms each plus 1.5 is 32001.5, again a tie that goes to the even
    // neighbour.
    EXPECT_EQ(two.terms, 32002u);
}

TEST(BuiltinSeries, ArcSinlemnChecksItsArgumentInOrder) {
    const std::string name = "ArcSinlemn_Series_BigFloatR(): ";
    const std::string x_big = name + "x^4 does not fit into a machine word.";
    const std::string y_big = name + "y^4 does not fit into a machine word.";
    const std::string slow = name + "Convergence is too slow: N / D < 0.75";
    const std::string zero = name + "Argument is too small.";
    struct Case {
        uint64_t x, y;
        std::string error;
    };
    // The pairs with two faults fix the order of the checks: 65536/100000 must report x before y,
    // 65536/3 must report x rather than slow convergence, and 3/0 must report the zero argument
    // rather than its ratio. The limit on the ratio is 3/4 itself: 3/4 and 49151/65535 pass,
    // 49152/65535 is just above it and is refused.
    for (const Case& c : {Case{3, 4, ""}, Case{3, 5, ""}, Case{1, 2, ""}, Case{49151, 65535, ""}, Case{4, 5, slow},
                          Case{1, 1, slow}, Case{49152, 65535, slow}, Case{65536, 100000, x_big},
                          Case{65536, 65536, x_big}, Case{65536, 3, x_big}, Case{1, 65536, y_big},
                          Case{65535, 131070, y_big}, Case{5, 65536, y_big}, Case{0, 5, zero}, Case{3, 0, zero}}) {
        EXPECT_EQ(message_of([&] { ArcSinlemn_Series_BigFloatR p(c.x, c.y); }), c.error) << c.x << "/" << c.y;
        EXPECT_EQ(message_of([&] { Series_ArcSinlemn s(c.x, c.y, 100); }), c.error) << c.x << "/" << c.y;
        if (!c.error.empty()) continue;
        // These products cannot wrap, because refused cases have already been skipped: the largest
        // operand left is 65535, and 65535^4 is below 2^64 while 65536^4 equals it.
        const uint64_t x4 = c.x * c.x * c.x * c.x, y4 = c.y * c.y * c.y * c.y;
        const Series_ArcSinlemn s(c.x, c.y, 1000);
        const ArcSinlemn_Series_BigFloatR& p = s;
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_EQ(p.x4, x4);
        EXPECT_EQ(p.y4, y4);
        EXPECT_TRUE(near_ln(p.ln_x4, test::ln_ratio(x4, 1)));
        EXPECT_TRUE(near_ln(p.ln_y4, test::ln_ratio(y4, 1)));
        // The allowance is scaled by ln(y^4) and not by the result, which suits a difference of
        // two logarithms: its absolute error follows the larger operand. For 3/4 the result is
        // about 1.15 while ln 256 is about 5.55.
        EXPECT_LE(test::error_of(p.nats_per_term, test::ln_ratio(y4, x4)),
                  std::ldexp(test::ln_ratio(y4, 1).to_double(), -100));
        EXPECT_TRUE(dd_equal(s.nats_per_term_dd, p.nats_per_term));
        EXPECT_EQ(s.nats_per_term, p.nats_per_term.hi);
        // Q_k = y^4 * 2k * (4k + 1) has the leading coefficient 8y^4 and the degree 2, hence ln 8
        // here and beta = 2 below.
        EXPECT_TRUE(near_ln(s.alpha_dd, test::ln_ratio(y4, 1) + ln(Real(8.0))));
        EXPECT_TRUE(dd_equal(s.beta_dd, DoubleDouble{0.0, 2.0}));
        EXPECT_EQ(s.small_range, 8);
        EXPECT_EQ(s.series_param, 18);
        EXPECT_FALSE(s.alternating);
        EXPECT_EQ(s.leaf, HyperLeaf::ArcSinlemn);
        EXPECT_EQ(s.param1, x4);
        EXPECT_EQ(s.param2, y4);
    }
}

// ---- short ranges ----

constexpr uint64_t kViewWords = 512;
// Residues are reduced by this modulus before they are compared, so that two representatives of
// the same class, such as 0 and 2^61 - 1, count as equal.
constexpr uint64_t kModulus = (uint64_t(1) << 61) - 1;

// Five views of 512 words and a scratch area of as many for the context.
class ShortRangeBuffers {
public:
    // View i begins at word 512 * i, with i from 0 to 4; area 5 belongs to the context. The view
    // borrows this object's memory, so the object has to outlive it. Sign 1 stands for a value
    // that is not negative.
    ExactFloat64 exact(int i) {
        ExactFloat64 v{};
        v.buffer = v.words = words_.data() + kViewWords * i;
        v.capacity = kViewWords;
        v.sign = 1;
        return v;
    }
    BasicInt<uint64_t> basic(int i) { return {words_.data() + kViewWords * i, 0, kViewWords, 0}; }
    // The scratch area is given in bytes, 512 * 8 = 4096, and lies behind the five views, so a
    // kernel's workspace does not overlap its results.
    BSR_Context context() {
        BSR_Context c;
        c.scratch = words_.data() + kViewWords * 5;
        c.scratch_bytes = kViewWords * 8;
        return c;
    }

private:
    // Six areas of 512 zeroed words in one block. Nothing resizes the vector after construction,
    // which keeps the pointers handed out by the methods above valid.
    std::vector<uint64_t> words_ = std::vector<uint64_t>(kViewWords * 6);
};

::testing::AssertionResult same_integer(const BasicInt<uint64_t>& x, const BasicInt<uint64_t>& y) {
    // The lengths are compared first so that std::equal reads no further than both numbers reach.
    // Capacity is left out, since it describes the buffer and not the value.
    if (x.length != y.length || x.residue != y.residue || !std::equal(x.words, x.words + x.length, y.words))
        return ::testing::AssertionFailure()
               << "lengths " << x.length << ", " << y.length << "; residues " << x.residue << ", " << y.residue;
    return ::testing::AssertionSuccess();
}

// What each series is expected to hand to the shared recursion. The two parameters are 0 except
// for ArcSinlemn, whose x^4 and y^4 come in there: 3/4 gives 81 and 256.
struct Hypergeometric {
    const char* name;
    std::function<std::unique_ptr<HypergeometricSeries>()> build;
    HyperLeaf leaf;
    bool alternating;
    uint64_t param1, param2;
};

template <class S>
std::function<std::unique_ptr<HypergeometricSeries>()> builder() {
    return [] { return std::make_unique<S>(100); };
}

// Built on the first call and then shared by the test of what is passed on and the test of the
// values. ArcCoth and Huvent are absent because they run kernels of their own and have separate
// tests.
const std::vector<Hypergeometric>& hypergeometric_series() {
    static const std::vector<Hypergeometric> list = {
        {"PiChudnovsky", builder<Series_PiChudnovsky>(), HyperLeaf::PiChudnovsky, true, 0, 0},
        {"PiRamanujan", builder<Series_PiRamanujan>(), HyperLeaf::PiRamanujan, false, 0, 0},
        {"Zeta3AZ1", builder<Series_Zeta3AZ1>(), HyperLeaf::Zeta3AZ1, true, 0, 0},
        {"Zeta3Wedeniwski", builder<Series_Zeta3Wedeniwski>(), HyperLeaf::Zeta3Wedeniwski, true, 0, 0},
        {"CatalanPilehroodShort", builder<Series_CatalanPilehroodShort>(), HyperLeaf::CatalanPilehroodShort, false, 0,
         0},
        {"CatalanPilehroodLong", builder<Series_CatalanPilehroodLong>(), HyperLeaf::CatalanPilehroodLong, true, 0, 0},
        {"CatalanGuillera2008", builder<Series_CatalanGuillera2008>(), HyperLeaf::CatalanGuillera2008, true, 0, 0},
        {"CatalanGuillera2019", builder<Series_CatalanGuillera2019>(), HyperLeaf::CatalanGuillera2019, true, 0, 0},
        {"CatalanLupas", builder<Series_CatalanLupas>(), HyperLeaf::CatalanLupas, true, 0, 0},
        {"ArcSinlemn 3/4", [] { return std::make_unique<Series_ArcSinlemn>(3, 4, 100); }, HyperLeaf::ArcSinlemn, false,
         81, 256},
    };
    return list;
}

// Each series runs the shared range recursion with its own leaf, sign rule
// and parameters.
TEST(BuiltinSeriesShortRanges, HypergeometricSeriesPassTheirLeafOn) {
    for (const Hypergeometric& h : hypergeometric_series()) {
        const std::unique_ptr<HypergeometricSeries> s = h.build();
        EXPECT_EQ(s->leaf, h.leaf) << h.name;
        EXPECT_EQ(s->alternating, h.alternating) << h.name;
        // Starts of both parities, and lengths up to one term below small_range, the longest the
        // short-range tests use. With small_range 6, as in Wedeniwski's series, the last range is
        // [7, 12).
        for (const auto& [a, b] : {std::pair<uint64_t, uint64_t>{0, 1}, {4, 6}, {7, 7 + s->small_range - 1}}) {
            ShortRangeBuffers via_series, direct;
            BasicInt<uint64_t> v[5] = {via_series.basic(0), via_series.basic(1), via_series.basic(2),
                                       via_series.basic(3), via_series.basic(4)};
            BasicInt<uint64_t> d[5] = {direct.basic(0), direct.basic(1), direct.basic(2), direct.basic(3),
                                       direct.basic(4)};
            s->BSR_E(v[0], v[1], v[2], v[3], v[4], a, b);
            hypergeometric_BSR_E(h.leaf, h.alternating, h.param1, h.param2, d[0], d[1], d[2], d[3], d[4], a, b);
            // P, Q and R are compared; the last two views are passed along but their contents are
            // not checked.
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(same_integer(v[i], d[i])) << h.name << " result " << i << " at " << a;
        }
    }
}

TEST(BuiltinSeriesShortRanges, ArcCothAndHuventRunTheirOwnKernels) {
    const Series_ArcCoth arccoth(7, 100);
    ShortRangeBuffers via_series, direct;
    BasicInt<uint64_t> v[5] = {via_series.basic(0), via_series.basic(1), via_series.basic(2), via_series.basic(3),
                               via_series.basic(4)};
    BasicInt<uint64_t> d[3] = {direct.basic(0), direct.basic(1), direct.basic(2)};
    arccoth.BSR_E(v[0], v[1], v[2], v[3], v[4], 10, 25);
    // The kernel takes x^2 rather than x, here 7^2 = 49, and the 15 terms of [10, 25) are one
    // below the series' small_range of 16.
    ArcCoth_BSR_End(d[0], d[1], d[2], 49, 10, 25);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(same_integer(v[i], d[i])) << "ArcCoth result " << i;

    const Series_CatalanHuvent huvent(100);
    for (uint64_t b : {uint64_t(1), uint64_t(2), uint64_t(77)}) {
        ShortRangeBuffers hv, hd;
        ExactFloat64 p = hv.exact(0), q = hv.exact(1), t = hv.exact(2), dp = hd.exact(0), dq = hd.exact(1);
        BSR_Context context = hv.context();
        // A range of this series is a single term, so the kernel called directly below needs just
        // the end b, while the series is given both ends.
        huvent.BSR_E(context, p, q, t, b - 1, b);
        Catalan_Huvent_BSR_End(dp, dq, b);
        for (const auto& [x, y] : {std::pair<ExactFloat64*, ExactFloat64*>{&p, &dp}, {&q, &dq}}) {
            EXPECT_EQ(x->length, y->length) << b;
            EXPECT_EQ(x->exponent, y->exponent) << b;
            EXPECT_EQ(x->sign, y->sign) << b;
            EXPECT_EQ(x->residue, y->residue) << b;
            EXPECT_TRUE(std::equal(x->words, x->words + x->length, y->words)) << b;
        }
    }
}

// The exact layer takes the integers of BSR_E; an alternating series' P is
// negative on even starts, with the residue of the negated value.
TEST(BuiltinSeriesShortRanges, ExactShortRangesCarryTheSeriesSign) {
    const Series_PiChudnovsky chudnovsky(100);
    const Series_PiRamanujan ramanujan(100);
    const Series_ArcCoth arccoth(5, 100);
    struct Case {
        const SeriesEstimator* series;
        uint64_t a;
        bool negative;
    };
    // Chudnovsky's series alternates, so starts 4 and 0 must give a negative P and start 5 a
    // positive one. The other two series do not alternate and must stay positive even though their
    // starts are even.
    for (const Case& c : {Case{&chudnovsky, 4, true}, Case{&chudnovsky, 5, false}, Case{&chudnovsky, 0, true},
                          Case{&ramanujan, 4, false}, Case{&arccoth, 6, false}}) {
        ShortRangeBuffers exact, direct;
        ExactFloat64 r[4] = {exact.exact(0), exact.exact(1), exact.exact(2), exact.exact(3)};
        BSR_Context context = exact.context();
        c.series->BSR_Exact(context, r[0], r[1], r[2], r[3], c.a, c.a + 3);
        BasicInt<uint64_t> d[5] = {direct.basic(0), direct.basic(1), direct.basic(2), direct.basic(3), direct.basic(4)};
        c.series->BSR_E(d[0], d[1], d[2], d[3], d[4], c.a, c.a + 3);
        for (int i = 0; i < 3; ++i) {
            const bool negative = i == 0 && c.negative;
            EXPECT_EQ(r[i].sign, negative ? 0 : 1) << i << " at " << c.a;
            EXPECT_EQ(r[i].exponent, 0);
            EXPECT_EQ(r[i].words, r[i].buffer);
            EXPECT_EQ(r[i].length, d[i].length);
            EXPECT_TRUE(std::equal(d[i].words, d[i].words + d[i].length, r[i].words));
            const uint64_t magnitude = d[i].residue % kModulus;
            // The residue of a negated value is the modulus minus the residue of its magnitude: 5
            // becomes 2^61 - 6. The outer reduction is for a magnitude of 0, which would otherwise
            // give the modulus itself instead of 0.
            EXPECT_EQ(r[i].residue % kModulus, negative ? (kModulus - magnitude) % kModulus : magnitude);
        }
    }
}

// ---- short ranges against the terms (these need the leaf kernels) ----

using TermFunction = std::function<void(uint64_t k, mpz_ptr P, mpz_ptr Q, mpz_ptr R)>;

// c (m1 k + d1)(m2 k + d2)...
void linear_product(mpz_ptr out, uint64_t k, uint64_t c, std::initializer_list<std::pair<int64_t, int64_t>> factors) {
    // The constant goes in unsigned because it can exceed 2^63, as x^2 does for ArcCoth of
    // 4294967295. The factors are computed signed, since offsets such as -5 are negative. For k =
    // 1, (2k - 1)(6k - 5)(6k - 1) is 1 * 1 * 5 = 5.
    mpz_set_ui(out, c);
    for (const auto& [m, d] : factors) mpz_mul_si(out, out, m * int64_t(k) + d);
}

// Horner's scheme, coefficients from the highest power down.
void polynomial(mpz_ptr out, uint64_t k, std::initializer_list<int64_t> coefficients) {
    mpz_set_ui(out, 0);
    for (int64_t c : coefficients) {
        mpz_mul_ui(out, out, k);
        // GMP's add and subtract by a word take unsigned operands, so a negative coefficient is
        // subtracted by its magnitude. For {580, -184, 15} at k = 1 the value runs 580, 396, 411.
        if (c >= 0) {
            mpz_add_ui(out, out, uint64_t(c));
        } else {
            mpz_sub_ui(out, out, uint64_t(-c));
        }
    }
}

// P = R times a polynomial.
void times_polynomial(mpz_ptr P, mpz_srcptr R, uint64_t k, std::initializer_list<int64_t> coefficients) {
    // P is overwritten before R is read, so the two must be different integers, and the caller
    // must have set R already. That is why terms_of computes R first wherever P_k contains it as a
    // factor.
    polynomial(P, k, coefficients);
    mpz_mul(P, P, R);
}

void square(mpz_ptr x) {
    mpz_mul(x, x, x);
}

// P_k, Q_k, R_k of each series as its terms are defined.
TermFunction terms_of(HyperLeaf leaf, uint64_t X4, uint64_t Y4) {
    // k counts from 1, so the term k belongs to the range [k - 1, k). X4 and Y4 matter to
    // ArcSinlemn alone and are copied into its function, which outlives this call.
    switch (leaf) {
        case HyperLeaf::PiChudnovsky:
            return [](uint64_t k, mpz_ptr P, mpz_ptr Q, mpz_ptr R) {
                linear_product(R, k, 1, {{2, -1}, {6, -5}, {6, -1}});
                times_polynomial(P, R, k, {545140134, 13591409});
                linear_product(Q, k, 10939058860032000, {{1, 0}, {1, 0}, {1, 0}});
            };
        case HyperLeaf::PiRamanujan:
            return [](uint64_t k, mpz_ptr P, mpz_ptr Q, mpz_ptr R) {
                linear_product(R, k, 1, {{2, -1}, {4, -3}, {4, -1}});
                times_polynomial(P, R, k, {26390, 1103});
                linear_product(Q, k, 3073907232, {{1, 0}, {1, 0}, {1, 0}});
            };
        case HyperLeaf::Zeta3AZ1:
            return [](uint64_t k, mpz_ptr P, mpz_ptr Q, mpz_ptr R) {
                linear_product(R, k, 1, {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}});
                times_polynomial(P, R, k, {205, 250, 77});
                linear_product(Q, k, 1, {{4, 2}, {4, 2}, {4, 2}, {4, 2}, {4, 2}});
            };
        case HyperLeaf::Zeta3Wedeniwski:
            return [](uint64_t k, mpz_ptr P, mpz_ptr Q, mpz_ptr R) {
                linear_product(R, k, 1, {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {2, -1}, {2, -1}, {2, -1}});
                times_polynomial(P, R, k, {126392, 412708, 531578, 336367, 104000, 12463});
                linear_product(Q, k, 24, {{3, 1}, {3, 2}, {4, 1}, {4, 1}, {4, 1}, {4, 3}, {4, 3}, {4, 3}});
            };
        case HyperLeaf::CatalanPilehroodShort:
            return [](uint64_t k, mpz_ptr P, mpz_ptr Q, mpz_ptr R) {
                polynomial(P, k, {580, -184, 15});
                linear_product(Q, k, 9, {{6, -5}, {6, -5}, {6, -1}, {6, -1}});
                linear_product(R, k, 32, {{1, 0}, {1, 0}, {1, 0}, {2, -1}});
            };
        case HyperLeaf::CatalanPilehroodLong:
            return [](uint64_t k, mpz_ptr P, mpz_ptr Q, mpz_ptr R) {
                polynomial(P, k, {419840, -915456, 782848, -332800, 73256, -7800, 315});
                linear_product(Q, k, 1, {{8, -7}, {8, -5}, {8, -3}, {8, -1}});
                // Squaring the four factors gives degree 8 and the leading coefficient 8^8 = 2^24,
                // the beta and a_num of this series in the table of fixed numbers.
                square(Q);
                linear_product(R, k, 32, {{1, 0}, {1, 0}, {1, 0}, {2, -1}, {4, -3}, {4, -3}, {4, -1}, {4, -1}});
            };
        case HyperLeaf::CatalanGuillera2008:
            return [](uint64_t k, mpz_ptr P, mpz_ptr Q, mpz_ptr R) {
                linear_product(R, k, 1, {{1, 0}, {1, 0}, {1, 0}});
                times_polynomial(P, R, k, {3, 2});
                linear_product(Q, k, 1, {{2, 1}, {2, 1}, {2, 1}});
            };
        case HyperLeaf::CatalanGuillera2019:
            return [](uint64_t k, mpz_ptr P, mpz_ptr Q, mpz_ptr R) {
                polynomial(P, k, {45136, -57184, 21240, -3160, 165});
                linear_product(Q, k, 1, {{6, -5}, {6, -5}, {6, -5}, {18, -3}, {18, -3}, {18, -3}});
                linear_product(R, k, 1, {{4, -2}, {4, -2}, {4, -2}, {4, 0}, {4, 0}, {4, 0}});
            };
        case HyperLeaf::CatalanLupas:
            return [](uint64_t k, mpz_ptr P, mpz_ptr Q, mpz_ptr R) {
                linear_product(R, k, 1, {{4, -2}, {1, 0}, {4, 0}, {4, 0}});
                times_polynomial(P, R, k, {40, 56, 19});
                linear_product(Q, k, 1, {{4, 1}, {4, 1}, {4, 3}, {4, 3}});
            };
        case HyperLeaf::ArcSinlemn:
            return [X4, Y4](uint64_t k, mpz_ptr P, mpz_ptr Q, mpz_ptr R) {
                linear_product(P, k, X4, {{2, -1}});
                linear_product(Q, k, Y4, {{2, 0}, {4, 1}});
                // R_k / Q_k = x^4 (2k - 1) / (y^4 * 2k) tends to x^4 / y^4, which for 3/4 is
                // 81/256. This is the ratio behind the series' nats per term.
                linear_product(R, k, X4, {{2, -1}, {4, 1}});
            };
        default:
            // An empty function: calling it throws std::bad_function_call, so a leaf without a
            // case here cannot pass unnoticed.
            return {};
    }
}

// The exact results of [a, b): Q and R the products of the terms' Q_k and
// R_k, P / Q the sum of the terms relative to the first, alternating from a
// positive first term; the range's sign on P.
void expected_range(const TermFunction& terms, uint64_t a, uint64_t b, bool alternating, test::GmpResults& out) {
    // Starts from the empty range, P = 0 and Q = R = 1, and appends one term at a time. This is a
    // plain left-to-right sum, independent of the way the kernels split a range.
    test::Mpz pk, qk, rk, r_before;
    mpz_set_ui(out.P.v, 0);
    mpz_set_ui(out.Q.v, 1);
    mpz_set_ui(r_before.v, 1);
    for (uint64_t k = a + 1; k <= b; ++k) {
        terms(k, pk.v, qk.v, rk.v);
        // Brings the sum so far to the new denominator, then adds the new term times the R product
        // of the terms before it. For Guillera2008 over [0, 2) the terms (P, Q, R) are (5, 27, 1)
        // and (64, 125, 8), so P goes from 5 to 5 * 125 - 64 * 1 = 561, Q to 3375 and R to 8.
        mpz_mul(out.P.v, out.P.v, qk.v);
        mpz_mul(pk.v, pk.v, r_before.v);
        // The parity is counted from the start of the range, so its first term is added whatever a
        // is. The sign of that first term within the whole series is applied once, after the loop.
        if (alternating && (k - a - 1) % 2 == 1) {
            mpz_sub(out.P.v, out.P.v, pk.v);
        } else {
            mpz_add(out.P.v, out.P.v, pk.v);
        }
        mpz_mul(out.Q.v, out.Q.v, qk.v);
        // This has to come last: the term just added needs the product without its own R_k.
        mpz_mul(r_before.v, r_before.v, rk.v);
    }
    mpz_set(out.R.v, r_before.v);
    // Term k has the sign (-1)^k in the whole series. An even start begins with the odd term a +
    // 1, which is negative, so the whole P changes sign; in the [0, 2) example above it becomes
    // -561.
    if (alternating && a % 2 == 0) mpz_neg(out.P.v, out.P.v);
}

// Compares the exact P, Q and R of one range with the term-by-term sum. Each call gets fresh
// buffers, so nothing left from an earlier range can stand in for a result. The fourth view is
// required by the call but not checked.
void expect_exact_range(const ExactSeries& s, bool alternating, const TermFunction& terms, uint64_t a, uint64_t b,
                        const std::string& name) {
    ShortRangeBuffers buffers;
    ExactFloat64 r[4] = {buffers.exact(0), buffers.exact(1), buffers.exact(2), buffers.exact(3)};
    BSR_Context context = buffers.context();
    s.BSR_Exact(context, r[0], r[1], r[2], r[3], a, b);
    test::GmpResults want;
    expected_range(terms, a, b, alternating, want);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(test::exact_matches(r[i], want[i])) << name << " [" << a << ", " << b << ") "
                                                        << "PQR"[i];
}

TEST(BuiltinSeriesValues, HypergeometricShortRangesSumTheirTerms) {
    for (const Hypergeometric& h : hypergeometric_series()) {
        const std::unique_ptr<HypergeometricSeries> s = h.build();
        const TermFunction terms = terms_of(h.leaf, h.param1, h.param2);
        // Even and odd starts reach both signs of P in the alternating series, and 1000 makes the
        // factors large enough to lengthen the products.
        for (uint64_t a : {uint64_t(0), uint64_t(1), uint64_t(6), uint64_t(1000)}) {
            for (uint64_t n : {uint64_t(1), uint64_t(2), uint64_t(s->small_range - 1)})
                expect_exact_range(*s, s->alternating, terms, a, a + n, h.name);
        }
    }
}

// Series C runs to 2n terms, where the term ratio (j / 2n)^2 nears 1: a
// right half's share then outweighs the left half's, and can be the longer
// addend of the merge. Every short range of the last 400 terms, for each
// exponent the parameters reach.
TEST(BuiltinSeriesValues, SeriesCShortRangesNearTwoNTermsSumTheirTerms) {
    for (uint32_t t = 10; t <= 24; ++t) {
        // The length is far more than 2n terms can deliver, so the term count stops at 2n. The
        // assertion below confirms it, since the ranges that follow are counted back from that
        // end.
        const Series_EulerGammaC s(t, 1000000000);
        const uint64_t two_n = uint64_t(2) << t;
        ASSERT_EQ(s.terms, two_n);
        // Q_k = 32 n^2 k with n = 2^t, and 32 n^2 = 2^(2t + 5): a shift of 25 for t = 10. With R_k
        // = (2k - 1)^3, about 8k^3, the ratio R_k / Q_k is about (k / 2n)^2.
        const uint64_t shift = 2 * t + 5;
        const TermFunction terms = [shift](uint64_t k, mpz_ptr P, mpz_ptr Q, mpz_ptr R) {
            linear_product(P, k, 1, {{2, -1}, {2, -1}, {2, -1}});
            mpz_set(R, P);
            mpz_set_ui(Q, k);
            mpz_mul_2exp(Q, Q, shift);
        };
        for (uint64_t n = 1; n < static_cast<uint64_t>(s.small_range); ++n) {
            // Moves the end b over the last 400 positions and keeps the length n fixed. The
            // smallest 2n here is 2048, so b - n cannot go below zero.
            for (uint64_t b = two_n - 400; b <= two_n; ++b)
                expect_exact_range(s, false, terms, b - n, b, "series C t=" + std::to_string(t));
        }
    }
}

// P_k = 1, Q_k = x^2 (2k + 1), R_k = 2k + 1; ranges of two terms or more.
TEST(BuiltinSeriesValues, ArcCothShortRangesSumTheirTerms) {
    const Series_ArcCoth two(2, 100);
    ShortRangeBuffers buffers;
    BasicInt<uint64_t> v[5] = {buffers.basic(0), buffers.basic(1), buffers.basic(2), buffers.basic(3),
                               buffers.basic(4)};
    // Traced by hand: the terms have Q = 4 * 3 = 12 and 4 * 5 = 20, and R = 3 and 5. So P = 1 * 20
    // + 1 * 3 = 23, Q = 240 and R = 15, and 23/240 is 1/12 + 1/80.
    two.BSR_E(v[0], v[1], v[2], v[3], v[4], 0, 2);
    EXPECT_EQ(v[0].length, 1u);
    EXPECT_EQ(v[0].words[0], 23u);
    EXPECT_EQ(v[1].words[0], 240u);
    EXPECT_EQ(v[2].words[0], 15u);
    // The larger arguments bring x^2 to 2^62 and to just below 2^64, where the constant factor of
    // Q_k fills a whole word.
    for (uint64_t x : {uint64_t(2), uint64_t(7), uint64_t(1) << 31, uint64_t(4294967295)}) {
        const Series_ArcCoth s(x, 100);
        const uint64_t X = x * x;
        const TermFunction terms = [X](uint64_t k, mpz_ptr P, mpz_ptr Q, mpz_ptr R) {
            mpz_set_ui(P, 1);
            linear_product(Q, k, X, {{2, 1}});
            linear_product(R, k, 1, {{2, 1}});
        };
        for (const auto& [a, b] : {std::pair<uint64_t, uint64_t>{0, 2}, {0, 15}, {9, 17}, {1000, 1015}})
            expect_exact_range(s, s.alternating, terms, a, b, "ArcCoth " + std::to_string(x));
    }
}

// One term per range: P = (-1)^(k+1) N(k) 2^(-6k), Q = D(k), k = b.
TEST(BuiltinSeriesValues, HuventShortRangesAreSingleTerms) {
    const Series_CatalanHuvent huvent(100);
    for (uint64_t k : {uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(1000)}) {
        ShortRangeBuffers buffers;
        ExactFloat64 p = buffers.exact(0), q = buffers.exact(1), t = buffers.exact(2);
        BSR_Context context = buffers.context();
        huvent.BSR_E(context, p, q, t, k - 1, k);
        test::Mpz n, d;
        polynomial(n.v, k,
                   {4636372233093120, 37721048963088384, 140614334152704000, 318025249742389248, 486920573914447872,
                    532937589964406784, 428868733241327616, 256653109156773888, 113872382317283328, 36670081182465024,
                    8098743309464448, 1029713994232704, 5572409156528, -24153149527360, -4419704161120, -360406957080,
                    -11728430425});
        linear_product(d.v, k, 1, {{2, 1}, {4, 1}, {4, 3}, {6, 1}, {6, 5}, {12, 1}, {12, 5}, {12, 7}, {12, 11}});
        square(d.v);
        EXPECT_TRUE(test::exact_matches(q, d.v)) << k;
        EXPECT_EQ(p.sign, k % 2 == 1 ? 1 : 0) << k;
        // The exponent counts 64-bit words, so P's integer part of the representation is N(k)
        // shifted left by -64 * exponent - 6k bits. That shift must not be negative, or the next
        // line would have no valid count. For k = 1000 it takes at least 94 words below the point:
        // 94 * 64 = 6016 covers 6000 bits and leaves a shift of 16.
        ASSERT_GE(-64 * p.exponent, int64_t(6 * k)) << k;
        mpz_mul_2exp(n.v, n.v, -64 * p.exponent - 6 * k);
        // A second view of the same words with the sign and exponent cleared, so that the digits
        // can be compared as a plain integer. The residue is checked on p itself, because it
        // belongs to the signed value.
        ExactFloat64 magnitude = p;
        magnitude.exponent = 0;
        magnitude.sign = 1;
        EXPECT_TRUE(test::view_equals(magnitude, n.v)) << k;
        EXPECT_TRUE(test::residue_matches(p)) << k;
    }
}

}  // namespace
}  // namespace kvp
