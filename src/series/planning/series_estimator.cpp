/*
 * Turns a target length into a term count and predicts how large the products over a range of
 * terms grow. The StirlingEstimator constructor fixes the term count and the rates, as double and
 * as double-double, and its methods only read them. The models of single factors subtract two
 * Stirling values and scale the difference by a coefficient, so a constant common to both drops
 * out.
 */
#include "series/planning/series_estimator.h"

#include <cmath>

namespace kvp {

namespace {

constexpr DoubleDouble kOne{0.0, 1.0};
constexpr DoubleDouble kHalf{0.0, 0.5};
constexpr uint64_t kDoubleCountEnd = (uint64_t(1) << 52) - 1;

}  // namespace

template <class Base>
StirlingEstimator<Base>::StirlingEstimator(const DoubleDouble& N1, const DoubleDouble& A, const DoubleDouble& B,
                                           uint64_t length, int32_t small_range, int64_t series_param)
    : nats_per_term(N1.hi),
      words_per_term(N1.hi * kWordsPerNat),
      nats_per_term_dd(N1),
      words_per_term_dd(dd_mul(N1, dd_words_per_nat())),
      alpha(A.hi),
      alpha_dd(A),
      beta(B.hi),
      beta_dd(B) {
    this->small_range = small_range;
    this->series_param = series_param;
    // With N1 = ln 10 a word needs 19.27 terms, so 10 words give 192.66 + 1.5, rounded to 194.
    const DoubleDouble terms_per_word = dd_mul(dd_nats_per_word(), dd_reciprocal(N1));
    this->terms =
        static_cast<uint64_t>(dd_rint(dd_add(dd_mul(dd_from_u64(length), terms_per_word), dd_from_double(1.5))));
}

// k must not exceed terms, or the unsigned difference wraps.
template <class Base>
DoubleDouble StirlingEstimator<Base>::precision_nats(uint64_t k) const {
    return dd_mul(dd_from_u64(this->terms - k), dd_from_double(nats_per_term));
}

template <class Base>
int64_t StirlingEstimator<Base>::precision_words(uint64_t k) const {
    const uint64_t m = this->terms - k;
    // Counts up to this bound convert to double exactly; larger ones take the double-double path.
    // The added 1 leaves 1 word when k equals terms.
    if (m <= kDoubleCountEnd) return static_cast<int64_t>(std::rint(static_cast<double>(m) * words_per_term)) + 1;
    return dd_rint(dd_mul(dd_from_u64(m), words_per_term_dd)) + 1;
}

template <class Base>
double StirlingEstimator<Base>::log_size(double n) const {
    return std::fma(alpha, n, stirling_ln_factorial(n) * beta);
}

template <class Base>
DoubleDouble StirlingEstimator<Base>::log_size_dd(const DoubleDouble& n) const {
    return dd_add(dd_mul(alpha_dd, n), dd_mul(beta_dd, dd_log_gamma(n)));
}

template <class Base>
double StirlingEstimator<Base>::log_range(double a, double b) const {
    return std::fma(alpha, b - a, (stirling_log_factorial(b) - stirling_log_factorial(a)) * beta);
}

// Stirling's constant cancels in a difference.
template <class Base>
DoubleDouble StirlingEstimator<Base>::log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const {
    return dd_add(factorial_log_range(beta_dd, a, b), dd_mul(alpha_dd, dd_sub(b, a)));
}

template class StirlingEstimator<Series>;
template class StirlingEstimator<ExactSeries>;

SeriesEstimator::SeriesEstimator(const DoubleDouble& N1, const DoubleDouble& A, const DoubleDouble& B, uint64_t length,
                                 int32_t small_range, int64_t series_param, bool alternating_in)
    : StirlingEstimator<ExactSeries>(N1, A, B, length, small_range, series_param), alternating(alternating_in) {}

void SeriesEstimator::BSR_Exact(BSR_Context& context, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q,
                                ExactFloat<uint64_t>& R, ExactFloat<uint64_t>& scratch, uint64_t a, uint64_t b) const {
    exact_from_small_range(*this, context, P, Q, R, scratch, a, b, alternating);
}

namespace {

// (L/2 - 1)(2x + 1) + 2 y0 theta at n, with L = ln(x^2 + y0^2) (0 while that
// is at most 1) and theta = atan2(-y0, x), x = n - x0: twice the real part of
// Stirling's ln Gamma(n + 1 - r) up to a constant.
DoubleDouble complex_pair_stirling(const ComplexPairFactor& pair, const DoubleDouble& n) {
    const DoubleDouble x = dd_sub(n, pair.x0);
    const DoubleDouble m = dd_add(dd_mul(x, x), pair.y0_squared);
    // Holding L at 0 while m is at most 1 keeps the logarithm from turning negative, or infinite
    // at x = y0 = 0.
    const DoubleDouble L = dd_greater(m, kOne) ? dd_log(m) : DoubleDouble{0.0, 0.0};
    // The -1 inside the first factor expands to -2x - 1: Stirling's own -2x and a constant that
    // the callers' subtraction removes.
    const DoubleDouble U = dd_mul(dd_sub(dd_mul(L, kHalf), kOne), dd_add(dd_mul(x, dd_from_double(2.0)), kOne));
    const double theta = std::atan2(-pair.y0, x.hi);
    // p is the rounded product and the fma recovers its rounding error, so the pair, low part
    // first, holds two_y0 * theta in full.
    const double p = pair.two_y0 * theta;
    return dd_add(U, DoubleDouble{std::fma(pair.two_y0, theta, -p), p});
}

}  // namespace

// The argument handed to dd_log_gamma never drops below -1/2: z = -3.25 becomes -1 - z = 2.25, and
// the result is -ln(2.25!). The reflection leaves out a term that depends only on the fractional
// part of z.
DoubleDouble reflected_log_gamma(const DoubleDouble& z) {
    if (dd_greater_equal(z, dd_from_double(-0.5))) return dd_log_gamma(z);
    const DoubleDouble g = dd_log_gamma(dd_sub(dd_from_double(-1.0), z));
    return {-g.lo, -g.hi};
}

DoubleDouble complex_pair_log_size(const ComplexPairFactor& pair, const DoubleDouble& n) {
    return dd_mul(pair.coef, dd_sub(complex_pair_stirling(pair, n), pair.offset));
}

DoubleDouble complex_pair_log_range(const ComplexPairFactor& pair, const DoubleDouble& a, const DoubleDouble& b) {
    const DoubleDouble at_a = complex_pair_stirling(pair, a);
    const DoubleDouble at_b = complex_pair_stirling(pair, b);
    return dd_mul(pair.coef, dd_sub(at_b, at_a));
}

// The difference of ln((b - shift)!) and ln((a - shift)!) takes in the factors at a + 1 up to b:
// with shift 0, coef 1, a = 2 and b = 4 it models ln(4!/2!) = ln(3 * 4).
DoubleDouble pochhammer_log_range(const RealPochhammerFactor& factor, const DoubleDouble& a, const DoubleDouble& b) {
    const DoubleDouble at_b = reflected_log_gamma(dd_sub(b, factor.shift));
    const DoubleDouble at_a = reflected_log_gamma(dd_sub(a, factor.shift));
    return dd_mul(factor.coef, dd_sub(at_b, at_a));
}

DoubleDouble factorial_log_range(const DoubleDouble& coef, const DoubleDouble& a, const DoubleDouble& b) {
    return dd_mul(coef, dd_sub(stirling_log_factorial(b), stirling_log_factorial(a)));
}

// With n = 2^k >= X, 4n exceeds the target's 64 ln 2 length nats by at least 40. For 100 words X
// is about 1119, above 2^10, so k = 11; length 0 still gives X = 10 and k = 4.
uint32_t brent_mcmillan_exponent(uint64_t length) {
    const DoubleDouble quarter_word = dd_mul(dd_nats_per_word(), dd_from_double(0.25));
    const DoubleDouble X = dd_add(dd_mul(dd_from_u64(length), quarter_word), dd_from_double(10.0));
    uint32_t k = 2;
    while (dd_greater(X, dd_from_double(std::ldexp(1.0, static_cast<int>(k))))) ++k;
    return k;
}

}  // namespace kvp
