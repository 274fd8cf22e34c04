/*
 * Adapts the user's polynomials to binary splitting. Each constructor fixes how many terms reach
 * the target length, two of them by searching an estimate of the term's logarithm and the binary
 * form by a direct division. During the recursion the size slots forward to the shared model
 * functions, the precision slots say how much of the target is still open at an index, and the
 * leaf methods write one term's polynomial values straight into the caller's buffers. The
 * polynomial data is shared and only read.
 */
#include "series/planning/user_series.h"

#include <cmath>

#include "core/assertion.h"
#include "core/raise.h"
#include "numbers/number_views.h"
#include "numbers/word_kernels.h"
#include "series/bsr/user_leaf_kernels.h"
#include "series/series.h"

namespace kvp {

namespace {

// The choice is made on the series' term count, not on the index asked about, so one series
// answers every precision_words call by the same arithmetic.
constexpr uint64_t kDoublePrecisionTermEnd = (uint64_t(1) << 50) - 1;
// Past this the index search has run off: no term of the series falls below
// the target.
constexpr uint64_t kTermSearchEnd = uint64_t(1) << 62;

DoubleDouble dd_of(uint64_t n) { return dd_from_u64(n); }

// The first hi + 1 such that term hi is no longer above the target, by
// doubling from 2 and bisection; `above(m)` says whether term m is.
template <class Above>
uint64_t count_terms(const char* name, Above above) {
    // Bisection restarts from 0, not hi / 2, so an answer below 2 is found too; 0 itself is never
    // probed, which lets the predicates take ln(m). If terms 1 to 5 are above the target, hi goes
    // 2, 4, 8, the bisection returns 6 and the count is 7.
    uint64_t hi = 2;
    while (above(hi)) {
        if (hi >= kTermSearchEnd) throw_invalid_parameters(name, "The series does not converge.");
        hi *= 2;
    }
    return first_failing(0, hi, above) + 1;
}

// -(length + 2) words in nats.
DoubleDouble term_target(uint64_t length) {
    // A length of 10 words gives minus 12 words in nats, so the terms are followed two words past
    // the target.
    return dd_mul(dd_from_double(-1.0), dd_mul(dd_of(length + 2), dd_nats_per_word()));
}

// An empty view over the whole buffer: a kernel writing through it replaces x's old digits in
// place, and x is not valid again until take_value.
SignedWordsView signed_view(const ExactFloat<uint64_t>& x) {
    return SignedWordsView{x.buffer, 0, 0, x.capacity};
}

// The view's value as an integer at the start of x's buffer.
void take_value(ExactFloat<uint64_t>& x, const SignedWordsView& v) {
    // The kernel wrote from the start of the buffer, so words must point there before the length
    // and sign are adopted.
    x.words = x.buffer;
    x.assign_hashed(v.length, 0, v.sign);
}

}  // namespace

// ---- shared slots ----

template <class Base>
UserSeriesBase<Base>::UserSeriesBase(const UserSeriesData* data, uint64_t length_in, int64_t param)
    : poly_data(data), length(length_in) {
    // Only ranges of fewer than 2 terms reach the leaf methods, so a leaf is the single term [b -
    // 1, b) and b alone identifies it.
    this->small_range = 2;
    this->series_param = param;
}

template <class Base>
DoubleDouble UserSeriesBase<Base>::log_range_size(uint64_t a, uint64_t b) const {
    // The words and digits slots use the model without this extra part. Taking b + 1 keeps the
    // logarithm finite at b = 0.
    return dd_add(poly_data->log_range_dd(dd_of(a), dd_of(b)), dd_mul(dd_of(dQ()), dd_log(dd_of(b + 1))));
}

template <class Base>
int64_t UserSeriesBase<Base>::words_for_range(uint64_t a, uint64_t b) const {
    // The kvp:: qualifier is needed here and in the next two slots: the member of the same name
    // hides the free function.
    return kvp::words_for_range(*poly_data, a, b);
}

template <class Base>
int64_t UserSeriesBase<Base>::digits_for_range(uint64_t a, uint64_t b) const {
    return kvp::digits_for_range(*poly_data, a, b);
}

template <class Base>
uint64_t UserSeriesBase<Base>::cost_midpoint(uint64_t a, uint64_t b) const {
    return kvp::cost_midpoint(*poly_data, a, b);
}

// The header declares both instantiations extern, so they must be emitted here, where the member
// definitions are visible.
template class UserSeriesBase<Series>;
template class UserSeriesBase<ExactSeries>;

// ---- descending form ----

Series_UserHyperdescent::Series_UserHyperdescent(const UserSeriesData* data, uint64_t length_in)
    : UserSeriesBase(data, length_in, static_cast<int64_t>(data->P().size() + data->Q().size() + 11)) {
    const DoubleDouble target = term_target(length);
    const DoubleDouble dp = dd_of(dP()), dq = dd_of(dQ());
    terms = count_terms("Series_UserHyperdescent()", [&](uint64_t m) {
        const DoubleDouble ln_m = dd_log(dd_of(m));
        // Estimates ln of term m as dP ln m less the modelled size and dQ ln m. P enters by its
        // degree alone, not by its coefficients.
        const DoubleDouble h = dd_sub(dd_mul(dp, ln_m), dd_add(poly_data->log_size_dd(dd_of(m)), dd_mul(dq, ln_m)));
        return dd_greater(h, target) != 0;
    });
}

void Series_UserHyperdescent::BSR_E(BSR_Context&, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q, uint64_t,
                                    uint64_t b) const {
    SignedWordsView p = signed_view(P), q = signed_view(Q);
    SeriesHyperdescent_BSR_E(p, poly_data->P(), q, poly_data->Q(), static_cast<int64_t>(b));
    take_value(P, p);
    take_value(Q, q);
}

// ---- binary form ----

Series_UserBinaryBBP::Series_UserBinaryBBP(const UserSeriesData* data, bool alternating_in, int64_t shift,
                                           uint64_t length_in)
    : UserSeriesBase(data, length_in,
                     static_cast<int64_t>(data->P().size() + data->Q().size() + data->power() / 64 + 12)),
      alternating(alternating_in),
      power_shift(shift) {
    // Must come before the term count, which divides by the power.
    if (poly_data->power() == 0) invalid_function_parameters();
    // Each term gains `power` bits and Q's growth is not counted. With power 10, length 100 and dP
    // 2, 64 * 102 / 10 = 652.8 rounds to 653, giving 655 terms.
    const DoubleDouble bits = dd_mul(dd_of(64), dd_of(length + dP()));
    terms = static_cast<uint64_t>(dd_rint(dd_mul(bits, dd_reciprocal(dd_of(poly_data->power()))))) + 2;
}

DoubleDouble Series_UserBinaryBBP::precision_nats(uint64_t a) const {
    // The fall is a * power bits; scaling by 2^-6 in place turns it into words. The result is held
    // between 0 and the full length.
    DoubleDouble fall = dd_mul(dd_of(a), dd_of(poly_data->power()));
    dd_mul_pow2(fall, -6);
    const DoubleDouble g = dd_sub(dd_of(dP() + length), fall);
    if (dd_less(g, DoubleDouble{0.0, 0.0})) return {0.0, 0.0};
    const DoubleDouble len = dd_of(length);
    return dd_mul(dd_less(len, g) ? len : g, dd_nats_per_word());
}

int64_t Series_UserBinaryBBP::precision_words(uint64_t a) const {
    if (terms <= kDoublePrecisionTermEnd) {
        // With power 10, length 100 and dP 2, a = 640 has fallen 6400 >> 6 = 100 words, leaving 2
        // and returning 4. At a = 0 the 102 words are capped to 100 and 102 is returned.
        const int64_t fall = static_cast<int64_t>(a * poly_data->power()) >> 6;
        const int64_t v = static_cast<int64_t>(dP() + length) - fall;
        // Never 0, as in the double-double branch: a range kept to 0 words
        // has a zero Q, which empties the whole product of Q's.
        if (v < 0) return 2;
        return std::min(v, static_cast<int64_t>(length)) + 2;
    }
    return dd_rint(dd_mul(precision_nats(a), dd_words_per_nat())) + 2;
}

void Series_UserBinaryBBP::BSR_E(BSR_Context&, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q,
                                 ExactFloat<uint64_t>&, uint64_t, uint64_t b) const {
    static constexpr const char* kName = "Series_UserBinaryBBP::BSR_E()";
    int64_t fall = 0, exponent = 0;
    // The range test on b comes first because the cast relies on it. All three checks precede any
    // write, so a raise leaves P and Q as they were. Shift 3, power 10 and b = 2 give exponent
    // -17.
    if (b > static_cast<uint64_t>(INT64_MAX) ||
        __builtin_mul_overflow(static_cast<int64_t>(b), static_cast<int64_t>(poly_data->power()), &fall) ||
        __builtin_sub_overflow(power_shift, fall, &exponent)) {
        throw_invalid_parameters(kName, "The power of two of the term is out of range.");
    }
    SignedWordsView p = signed_view(P), q = signed_view(Q);
    SeriesBinaryBBP_BSR_E(p, poly_data->P(), q, poly_data->Q(), static_cast<int64_t>(b));
    take_value(P, p);
    take_value(Q, q);
    // Scaling and negation must follow take_value, which sets P anew as a plain integer and would
    // discard them.
    P.mp2(exponent);
    if (alternating && b % 2 == 1) P.negate();
}

// ---- hypergeometric form ----

Series_UserHypergeometric::Series_UserHypergeometric(const UserSeriesData* data, uint64_t length_in)
    : UserSeriesBase(data, length_in,
                     static_cast<int64_t>(data->P().size() + data->Q().size() + data->R().size() + 10)),
      target_nats(dd_mul(dd_of(length_in), dd_nats_per_word())) {
    const DoubleDouble target = term_target(length);
    const DoubleDouble dp = dd_of(dP()), dq = dd_of(dQ()), dr = dd_of(dR());
    const PolynomialTermSizer& r_sizer = poly_data->r_sizer();
    const PolynomialTermSizer& q_sizer = poly_data->q_sizer();
    terms = count_terms("Series_UserHypergeometric()", [&](uint64_t m) {
        const DoubleDouble ln_m = dd_log(dd_of(m));
        const DoubleDouble x = dd_of(m);
        // R's and Q's products are sized separately, each with its degree times ln m added; the
        // term's logarithm is dP ln m plus the growth less the fall.
        const DoubleDouble grow = dd_add(sizer_log_size_dd(r_sizer, x), dd_mul(dr, ln_m));
        const DoubleDouble fall = dd_add(sizer_log_size_dd(q_sizer, x), dd_mul(dq, ln_m));
        const DoubleDouble h = dd_sub(dd_add(dd_mul(dp, ln_m), grow), fall);
        return dd_greater(h, target) != 0;
    });
}

DoubleDouble Series_UserHypergeometric::precision_nats(uint64_t a) const {
    const DoubleDouble x = dd_of(a);
    const DoubleDouble degrees = dd_of(dP() + dR() + dQ());
    // The target less what Q's products have gained over R's by index a, plus an allowance of all
    // three degrees times ln(a + 1). That allowance can push the sum over the target, hence the
    // upper clamp.
    DoubleDouble g = dd_sub(target_nats, sizer_log_size_dd(poly_data->q_sizer(), x));
    g = dd_add(g, sizer_log_size_dd(poly_data->r_sizer(), x));
    g = dd_add(g, dd_mul(degrees, dd_log(dd_of(a + 1))));
    if (dd_less(g, DoubleDouble{0.0, 0.0})) return {0.0, 0.0};
    if (dd_greater(g, target_nats)) return target_nats;
    return g;
}

int64_t Series_UserHypergeometric::precision_words(uint64_t a) const {
    if (terms > kDoublePrecisionTermEnd) return dd_rint(dd_mul(precision_nats(a), dd_words_per_nat())) + 2;
    const double x = static_cast<double>(a);
    const double r = target_nats.hi - sizer_log_size(poly_data->q_sizer(), x) +
                     sizer_log_size(poly_data->r_sizer(), x) + static_cast<double>(dR() + dQ() + dP()) * std::log1p(x);
    // Never 0, as in the double-double branch: the recursion keeps a right
    // half's Q and R to this many words, and empty ones would empty the sum.
    if (r < 0) return 2;
    // For a length of 100 words, an r at or above the target gives 102, and one at half the target
    // gives 52.
    return static_cast<int64_t>(std::rint(std::min(target_nats.hi, r) * kWordsPerNat)) + 2;
}

void Series_UserHypergeometric::BSR_Exact(BSR_Context&, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q,
                                          ExactFloat<uint64_t>& R, ExactFloat<uint64_t>&, uint64_t,
                                          uint64_t b) const {
    const uint64_t p_words = poly_data->P().size(), r_words = poly_data->R().size();
    // The product below is written directly into P's buffer, so its room is checked before
    // anything is computed.
    P.check_capacity("SeriesHypergeometric_BSR_E()", p_words + r_words);
    // p(b) beside the results: at most 63 words.
    uint64_t p_value[64];
    SignedWordsView p{p_value, 0, 0, 64};
    SignedWordsView q = signed_view(Q), r = signed_view(R);
    SeriesHypergeometric_BSR_E(p, poly_data->P(), q, poly_data->Q(), r, poly_data->R(), static_cast<int64_t>(b));
    SignedWordsView pr = signed_view(P);
    // p(b) sits on the stack and r(b) in R, so neither factor overlaps the product in P. Sign 1
    // means not negative: p = -3 and r = 5 have signs 0 and 1, which differ, so 15 is stored with
    // sign 0.
    if (p.length != 0 && r.length != 0) {
        mul_words_small<uint64_t>(pr.words, p.words, p.length, r.words, r.length);
        pr.length = strip_top_words<uint64_t>(0, pr.words, p.length + r.length);
        pr.sign = p.sign == r.sign ? 1 : 0;
    } else {
        // The length is still 0 from signed_view; the sign is set so that zero is not marked
        // negative.
        pr.sign = 1;
    }
    take_value(P, pr);
    take_value(Q, q);
    take_value(R, r);
}

}  // namespace kvp
