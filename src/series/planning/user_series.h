// The series of the user's polynomial series: the descending form
// (sum of P(k) / (Q(1) ... Q(k))), the binary form (sum of
// P(k) / (Q(k) 2^(power k - shift)), optionally alternating) and the
// hypergeometric form (sum of P(k) R(1) ... R(k) / (Q(1) ... Q(k))), for
// k = 1, 2, 3, ...: term counts for a target length, the precision and size
// questions answered from the polynomial data's size models, and one term
// per short range. A series never owns its data, which must outlive it.
#pragma once

#include <cstdint>

#include "numbers/double_double.h"
#include "series/planning/polynomial_sizer.h"
#include "series/series.h"

namespace kvp {

// The size slots every user series shares, over its data's model.
template <class Base>
class UserSeriesBase : public Base {
public:
    const UserSeriesData* poly_data;
    uint64_t length;  // target length in 64-bit words

    // The data's model plus dQ ln(b + 1).
    DoubleDouble log_range_size(uint64_t a, uint64_t b) const override;
    int64_t words_for_range(uint64_t a, uint64_t b) const override;
    int64_t digits_for_range(uint64_t a, uint64_t b) const override;
    uint64_t cost_midpoint(uint64_t a, uint64_t b) const override;

protected:
    UserSeriesBase(const UserSeriesData* data, uint64_t length, int64_t series_param);

    uint64_t dP() const { return poly_data->P().size() - 1; }
    uint64_t dQ() const { return poly_data->Q().size() - 1; }
};

extern template class UserSeriesBase<Series>;
extern template class UserSeriesBase<ExactSeries>;

// The precision slots keep the defaults ("Not Implemented"): the descending
// recursion never asks.
class Series_UserHyperdescent final : public UserSeriesBase<Series> {
public:
    Series_UserHyperdescent(const UserSeriesData* data, uint64_t length);

    using Series::BSR_E;
    // p(b) and q(b) of the one term [b - 1, b).
    void BSR_E(BSR_Context& context, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q, uint64_t a,
               uint64_t b) const override;
};

class Series_UserBinaryBBP final : public UserSeriesBase<Series> {
public:
    bool alternating;
    int64_t power_shift;

    Series_UserBinaryBBP(const UserSeriesData* data, bool alternating, int64_t power_shift, uint64_t length);

    DoubleDouble precision_nats(uint64_t a) const override;
    int64_t precision_words(uint64_t a) const override;

    using Series::BSR_E;
    // p(b) 2^(shift - b power) and q(b), p negated for odd b when the series
    // alternates. A shift whose exponent leaves the signed 64-bit range
    // raises InvalidParametersException "Series_UserBinaryBBP::BSR_E()".
    void BSR_E(BSR_Context& context, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q, ExactFloat<uint64_t>& T,
               uint64_t a, uint64_t b) const override;
};

class Series_UserHypergeometric final : public UserSeriesBase<ExactSeries> {
public:
    DoubleDouble target_nats;

    Series_UserHypergeometric(const UserSeriesData* data, uint64_t length);

    DoubleDouble precision_nats(uint64_t a) const override;
    int64_t precision_words(uint64_t a) const override;

    // P = p(b) r(b), Q = q(b), R = r(b) of the one term [b - 1, b): the
    // merge P1 Q2 + P2 R1 then sums p(k) R(1) ... R(k) / (Q(1) ... Q(k)).
    // P is checked for #P + #R words, Q and R by their kernel.
    void BSR_Exact(BSR_Context& context, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q, ExactFloat<uint64_t>& R,
                   ExactFloat<uint64_t>& scratch, uint64_t a, uint64_t b) const override;

private:
    uint64_t dR() const { return poly_data->R().size() - 1; }
};

}  // namespace kvp
