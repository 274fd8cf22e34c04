// The series of the Euler-Mascheroni constant by the Brent-McMillan formula
// with n = 2^k: the pair A/B (series/brent_mcmillan_pair.h) and series C of
// the refined form, whose term j is ((2j)!)^3 / ((j!)^4 (16n)^(2j)). Both
// know the exact magnitude of their terms, so their counts and sizes come
// from ln(x!) directly.
#pragma once

#include <cstdint>

#include "numbers/double_double.h"
#include "series/brent_mcmillan_pair.h"
#include "series/series.h"

namespace kvp {

enum class HyperLeaf : uint8_t;

// ln of term j of series C.
DoubleDouble series_c_log_term(uint32_t k, const DoubleDouble& j);
double series_c_log_term(uint32_t k, double j);

// Series C of the refined form, summed to `length` words but never past 2n
// terms. Its products over the first x terms are those of Q_j = 32 n^2 j.
class Series_EulerGammaC : public SizedSeries<ExactSeries> {
public:
    Series_EulerGammaC(uint32_t k, uint64_t length);

    DoubleDouble precision_nats(uint64_t a) const override;
    int64_t precision_words(uint64_t a) const override;
    double log_size(double x) const override;
    DoubleDouble log_size_dd(const DoubleDouble& x) const override;
    double log_range(double a, double b) const override { return log_size(b) - log_size(a); }
    DoubleDouble log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const override {
        const DoubleDouble at_a = log_size_dd(a);
        return dd_sub(log_size_dd(b), at_a);
    }

    using ExactSeries::BSR_E;
    void BSR_E(BasicInt<uint64_t>& P, BasicInt<uint64_t>& Q, BasicInt<uint64_t>& R, BasicInt<uint64_t>& T1,
               BasicInt<uint64_t>& T2, uint64_t a, uint64_t b) const override;
    void BSR_Exact(BSR_Context& context, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q, ExactFloat<uint64_t>& R,
                   ExactFloat<uint64_t>& scratch, uint64_t a, uint64_t b) const override;

    uint32_t k;
    int64_t last_term_words;
};

}  // namespace kvp
