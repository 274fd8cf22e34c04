// The Taylor series of e: the sum of 1/k! (exp(1)) or (-1)^k/k! (exp(-1))
// from k = 2 on, a series of the Hyperdescent form whose products over n
// terms are n!.
#pragma once

#include <cstdint>

#include "numbers/double_double.h"
#include "series/series.h"

namespace kvp {

class Series_eTaylor final : public SizedSeries<Series> {
public:
    // Set for exp(-1): the terms alternate in sign.
    bool alternating;

    // terms = m + 1 for the first m with ln(m!) >= length words + 1 nat.
    Series_eTaylor(bool alternating, uint64_t length);

    // ln(n!) by Stirling's formula without its 1/(12(n + 1)) term.
    double log_size(double n) const override;
    DoubleDouble log_size_dd(const DoubleDouble& n) const override;
    double log_range(double a, double b) const override;
    DoubleDouble log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const override;
    DoubleDouble log_range_size(uint64_t a, uint64_t b) const override;

    using Series::BSR_E;
    // eTaylor_BSR_E of the series' kind.
    void BSR_E(BSR_Context& context, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q, uint64_t a,
               uint64_t b) const override;
};

}  // namespace kvp
