/*
 * Turns a few constants per series into a size model and a choice of leaf. A fixed series keeps
 * its constants in a table; its constructor parses them for SeriesEstimator, and one BSR_E then
 * serves the whole family by handing the stored leaf and parameters to the shared recursion. The
 * ArcCoth and ArcSinlemn parameter structs stand first among the bases, so their checks and
 * logarithms are finished before the estimator's constructor reads the results. ArcCoth and
 * Huvent's series call leaves of their own.
 */
#include "series/planning/builtin_series.h"

#include "core/raise.h"
#include "numbers/dd_parse.h"
#include "series/bsr/leaf_kernels.h"

namespace kvp {

// The numbers of a fixed series: N1 and A are natural logarithms of
// integers (the leading coefficients of Q_k over R_k, and of Q_k), B the
// degree of Q_k.
struct FixedSeriesNumbers {
    // Decimal text, because a double literal would lose digits of the double-double value. The
    // rate governs the length of the sum: 1000 words are about 44361 nats, or some 1360 terms at
    // 32.65 nats each.
    const char* nats_per_term;
    // Exceeds nats_per_term by the logarithm of R_k's leading coefficient: for Ramanujan's series
    // 21.846 - 18.380 = 3.466 = ln 32.
    const char* alpha;
    // Q_k grows like e^alpha k^beta, so with beta = 3 the term k = 1000 adds 3 ln 1000, about 20.7
    // nats, to alpha.
    double beta;
    int32_t small_range;
    int64_t series_param;
    bool alternating;
    HyperLeaf leaf;
};

namespace {

// N1 text, A text, B, small_range, series_param, alternating, leaf.
// ln(10939058860032000 / 72), ln 10939058860032000
constexpr FixedSeriesNumbers kPiChudnovsky{
    "32.65445004176851599077913804969300490729", "36.93111616078457130182132488791258602081", 3, 8, 23, true,
    HyperLeaf::PiChudnovsky};
// ln 99^4, ln(396^4 / 8)
constexpr FixedSeriesNumbers kPiRamanujan{
    "18.38047940053835970740973620724072283647", "21.84621530333808625449589681453160567684", 3, 12, 23, false,
    HyperLeaf::PiRamanujan};
// ln 1024 twice
constexpr FixedSeriesNumbers kZeta3AZ1{
    "6.931471805599453094172321214581765680755", "6.931471805599453094172321214581765680755", 5, 12, 28, true,
    HyperLeaf::Zeta3AZ1};
// ln(2^12 3^3), ln(2^15 3^3)
constexpr FixedSeriesNumbers kZeta3Wedeniwski{
    "11.61360303272367278719252116826569593085", "13.69304457440350871544421753264022563507", 8, 6, 41, true,
    HyperLeaf::Zeta3Wedeniwski};
// ln(729 / 4), ln(2^4 3^6)
constexpr FixedSeriesNumbers kCatalanPilehroodShort{
    "5.205379370888767529537007178618801091734", "9.364262454248439386040399907367860500187", 4, 8, 22, false,
    HyperLeaf::CatalanPilehroodShort};
// ln 1024, ln 2^24
constexpr FixedSeriesNumbers kCatalanPilehroodLong{
    "6.931471805599453094172321214581765680755", "16.63553233343868742601357091499623763381", 8, 4, 33, true,
    HyperLeaf::CatalanPilehroodLong};
// ln 8, ln 64: the model counts 3 bits per term more than Q_k = (2k + 1)^3
// holds.
constexpr FixedSeriesNumbers kCatalanGuillera2008{
    "2.079441541679835928251696364374529704227", "4.158883083359671856503392728749059408453", 3, 8, 20, true,
    HyperLeaf::CatalanGuillera2008};
// ln(3^9 / 2^6), ln(2^6 3^9)
constexpr FixedSeriesNumbers kCatalanGuillera2019{
    "5.728627514653315366053814403553671933374", "14.04639368137265907906059986105179075028", 6, 8, 29, true,
    HyperLeaf::CatalanGuillera2019};
// ln 4, ln 256
constexpr FixedSeriesNumbers kCatalanLupas{
    "1.386294361119890618834464242916353136151", "5.545177444479562475337856971665412544604", 4, 10, 25, true,
    HyperLeaf::CatalanLupas};

// Runs at construction of a series, so the tables above stay plain compile-time data.
DoubleDouble parse(const char* text) { return parse_dd_decimal(text); }

}  // namespace

// param1 and param2 are kept unchanged for the leaf; ArcSinlemn passes x^4 and y^4 through them.
HypergeometricSeries::HypergeometricSeries(const DoubleDouble& N1, const DoubleDouble& A, const DoubleDouble& B,
                                           uint64_t length, int32_t small_range, int64_t series_param, bool alternating,
                                           HyperLeaf leaf_in, uint64_t param1_in, uint64_t param2_in)
    : SeriesEstimator(N1, A, B, length, small_range, series_param, alternating),
      leaf(leaf_in),
      param1(param1_in),
      param2(param2_in) {}

// A DoubleDouble lists its low part first, so {0.0, beta} is beta exactly.
HypergeometricSeries::HypergeometricSeries(const FixedSeriesNumbers& n, uint64_t length)
    : HypergeometricSeries(parse(n.nats_per_term), parse(n.alpha), {0.0, n.beta}, length, n.small_range, n.series_param,
                           n.alternating, n.leaf, 0, 0) {}

void HypergeometricSeries::BSR_E(BasicInt<uint64_t>& P, BasicInt<uint64_t>& Q, BasicInt<uint64_t>& R,
                                 BasicInt<uint64_t>& T1, BasicInt<uint64_t>& T2, uint64_t a, uint64_t b) const {
    hypergeometric_BSR_E(leaf, alternating, param1, param2, P, Q, R, T1, T2, a, b);
}

Series_PiChudnovsky::Series_PiChudnovsky(uint64_t length) : HypergeometricSeries(kPiChudnovsky, length) {}
Series_PiRamanujan::Series_PiRamanujan(uint64_t length) : HypergeometricSeries(kPiRamanujan, length) {}
Series_Zeta3AZ1::Series_Zeta3AZ1(uint64_t length) : HypergeometricSeries(kZeta3AZ1, length) {}
Series_Zeta3Wedeniwski::Series_Zeta3Wedeniwski(uint64_t length) : HypergeometricSeries(kZeta3Wedeniwski, length) {}
Series_CatalanPilehroodShort::Series_CatalanPilehroodShort(uint64_t length)
    : HypergeometricSeries(kCatalanPilehroodShort, length) {}
Series_CatalanPilehroodLong::Series_CatalanPilehroodLong(uint64_t length)
    : HypergeometricSeries(kCatalanPilehroodLong, length) {}
Series_CatalanGuillera2008::Series_CatalanGuillera2008(uint64_t length)
    : HypergeometricSeries(kCatalanGuillera2008, length) {}
Series_CatalanGuillera2019::Series_CatalanGuillera2019(uint64_t length)
    : HypergeometricSeries(kCatalanGuillera2019, length) {}
// At ln 4 a term brings 2 bits, so 1000 words, or 64000 bits, take about 32000 terms.
Series_CatalanLupas::Series_CatalanLupas(uint64_t length) : HypergeometricSeries(kCatalanLupas, length) {}

// N1 = ln 64: each term is 2^6 smaller than the one before. D(k) has degree
// 18 and leading coefficient 2^30 3^12; A = ln(2^30 3^12) + ln 64.
Series_CatalanHuvent::Series_CatalanHuvent(uint64_t length)
    : SeriesEstimatorNoSign(parse("4.158883083359671856503392728749059408453"),
                            parse("38.13664596417534743576329921556466490649"), {0.0, 18.0}, length, 2, 64) {}

// Short ranges hold one term.
void Series_CatalanHuvent::BSR_E(BSR_Context&, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q, ExactFloat<uint64_t>&,
                                 uint64_t, uint64_t b) const {
    // With one term in the range a is b - 1, so b alone identifies it. The third number is left
    // untouched.
    Catalan_Huvent_BSR_End(P, Q, b);
}

// Checked before any logarithm: x = 0 and x = 2^32 square to 0.
Series_ArcCoth_Base::Series_ArcCoth_Base(uint64_t x) : x_squared(x * x) {
    // Must precede the next check, which divides by x.
    if (x < 2) throw_invalid_parameters("Series_ArcCoth_Base()", "Argument is too small.");
    // The square wraps modulo 2^64, and dividing it back gives x only if nothing was lost:
    // 4294967295 passes, while 2^32 gives 0 / 2^32 = 0 and is refused.
    if (x_squared / x != x) throw_invalid_parameters("Series_ArcCoth_Base()", "Argument is too large.");
    ln_x_squared = dd_log(dd_from_u64(x_squared));
}

// Q_k = x^2 (2k + 1): A = ln(2 x^2).
Series_ArcCoth::Series_ArcCoth(uint64_t x_in, uint64_t length)
    : Series_ArcCoth_Base(x_in),
      SeriesEstimator(ln_x_squared, dd_add(ln_x_squared, dd_ln2()), {0.0, 1.0}, length, 16, 15, false),
      x(x_in) {}

void Series_ArcCoth::BSR_E(BasicInt<uint64_t>& P, BasicInt<uint64_t>& Q, BasicInt<uint64_t>& R, BasicInt<uint64_t>&,
                           BasicInt<uint64_t>&, uint64_t a, uint64_t b) const {
    // The leaf works with x^2, the factor in Q_k, and never sees x itself.
    ArcCoth_BSR_End(P, Q, R, x_squared, a, b);
}

// A zero x or y is refused before the divisions of the fit checks.
ArcSinlemn_Series_BigFloatR::ArcSinlemn_Series_BigFloatR(uint64_t x_in, uint64_t y_in)
    : x(x_in), y(y_in), x4(x_in * x_in * x_in * x_in), y4(y_in * y_in * y_in * y_in) {
    constexpr const char* kName = "ArcSinlemn_Series_BigFloatR()";
    if (x == 0 || y == 0) throw_invalid_parameters(kName, "Argument is too small.");
    // A wrapped fourth power is smaller than the true one, so the three divisions end below x:
    // 65535 passes, 65536 wraps to 0 and is refused.
    if (x4 / x / x / x != x) throw_invalid_parameters(kName, "x^4 does not fit into a machine word.");
    if (y4 / y / y / y != y) throw_invalid_parameters(kName, "y^4 does not fit into a machine word.");
    // After the fit checks x and y are at most 65535, so these products cannot overflow. Equality
    // is accepted: 3/4 compares 12 with 12, while 4/5 compares 16 with 15 and is refused.
    if (4 * x > 3 * y) throw_invalid_parameters(kName, "Convergence is too slow: N / D < 0.75");
    ln_x4 = dd_log(dd_from_u64(x4));
    ln_y4 = dd_log(dd_from_u64(y4));
    // With x/y at most 3/4 this is at least 4 ln(4/3), about 1.15 nats, so the rate given to the
    // size model is positive.
    nats_per_term = dd_sub(ln_y4, ln_x4);
}

// Q_k = y^4 2k (4k + 1): A = ln(8 y^4), B = 2.
Series_ArcSinlemn::Series_ArcSinlemn(uint64_t x_in, uint64_t y_in, uint64_t length)
    : ArcSinlemn_Series_BigFloatR(x_in, y_in),
      HypergeometricSeries(ArcSinlemn_Series_BigFloatR::nats_per_term,
                           dd_add(ln_y4, parse("2.079441541679835928251696364374529704227")), {0.0, 2.0}, length, 8, 18,
                           false, HyperLeaf::ArcSinlemn, x4, y4) {}

}  // namespace kvp
