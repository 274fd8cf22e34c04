// Size models of the built-in series: term counts for a target length and
// Stirling's formula for the size of the products over a range of terms;
// the single-factor kernels that polynomial size models add up; the
// exponent of the Brent-McMillan pair.
#pragma once

#include <cstdint>

#include "numbers/double_double.h"
#include "series/series.h"

namespace kvp {

// A series whose terms shrink by e^N1 each and whose products over the
// first n terms have size S(n) = A n + B ln(n!) nats. It sums
// rint(length * 64 ln 2 / N1 + 1.5) terms for `length` words.
template <class Base>
class StirlingEstimator : public SizedSeries<Base> {
public:
    StirlingEstimator(const DoubleDouble& N1, const DoubleDouble& A, const DoubleDouble& B, uint64_t length,
                      int32_t small_range, int64_t series_param);

    // (terms - k) nats_per_term, and the same in words, rounded, plus one.
    DoubleDouble precision_nats(uint64_t k) const override;
    int64_t precision_words(uint64_t k) const override;

    double log_size(double n) const override;
    DoubleDouble log_size_dd(const DoubleDouble& n) const override;
    double log_range(double a, double b) const override;
    DoubleDouble log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const override;

    double nats_per_term;
    double words_per_term;
    DoubleDouble nats_per_term_dd;
    DoubleDouble words_per_term_dd;
    double alpha;
    DoubleDouble alpha_dd;
    double beta;
    DoubleDouble beta_dd;
};

extern template class StirlingEstimator<Series>;
extern template class StirlingEstimator<ExactSeries>;

// The base of the built-in series of the three-result form; short ranges
// of the exact layer go through BSR_E, with P negative on even starts when
// the series alternates.
class SeriesEstimator : public StirlingEstimator<ExactSeries> {
public:
    SeriesEstimator(const DoubleDouble& N1, const DoubleDouble& A, const DoubleDouble& B, uint64_t length,
                    int32_t small_range, int64_t series_param, bool alternating);

    void BSR_Exact(BSR_Context& context, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q, ExactFloat<uint64_t>& R,
                   ExactFloat<uint64_t>& scratch, uint64_t a, uint64_t b) const override;

    bool alternating;
};

// The same model for a series of the two-result form with scratch, which
// must evaluate its short ranges itself.
class SeriesEstimatorNoSign : public StirlingEstimator<Series> {
public:
    using StirlingEstimator<Series>::StirlingEstimator;

    using Series::BSR_E;
    void BSR_E(BSR_Context& context, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q, ExactFloat<uint64_t>& T,
               uint64_t a, uint64_t b) const override = 0;
};

// A factor (k - r)(k - conj r) of a term, r = x0 + i y0; `offset` is the
// model's value at n = 0.
struct ComplexPairFactor {
    DoubleDouble x0;
    double y0;
    DoubleDouble y0_squared;
    double two_y0;
    DoubleDouble offset;
    DoubleDouble coef;
};

// A factor (k - shift) of a term.
struct RealPochhammerFactor {
    DoubleDouble shift;
    DoubleDouble coef;
};

// Stirling's ln(z!), dd_log_gamma(z), continued below z = -1/2 by the
// reflection -dd_log_gamma(-1 - z).
DoubleDouble reflected_log_gamma(const DoubleDouble& z);

// Sizes of the products of such factors over the first n terms, or over
// [a, b), by Stirling's formula (a complex one for the pair).
DoubleDouble complex_pair_log_size(const ComplexPairFactor& pair, const DoubleDouble& n);
DoubleDouble complex_pair_log_range(const ComplexPairFactor& pair, const DoubleDouble& a, const DoubleDouble& b);
DoubleDouble pochhammer_log_range(const RealPochhammerFactor& factor, const DoubleDouble& a, const DoubleDouble& b);
// coef ln(b! / a!) by Stirling.
DoubleDouble factorial_log_range(const DoubleDouble& coef, const DoubleDouble& a, const DoubleDouble& b);

// The smallest k >= 2 with 2^k >= 16 ln 2 length + 10: the Euler-Mascheroni
// computation of `length` words uses n = 2^k.
uint32_t brent_mcmillan_exponent(uint64_t length);

}  // namespace kvp
