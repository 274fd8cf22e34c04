/*
 * Sizes series C from the logarithm of its terms and hands its short ranges to the shared leaf
 * code. The constructor searches for the first term below the wanted precision, fixes terms, and
 * only then derives last_term_words from it; precision_nats and precision_words measure a position
 * against that same end. The term and size formulas exist in double and in double-double, so a
 * change to one form must be made in the other.
 */
#include "series/planning/brent_series.h"

#include <algorithm>
#include <cmath>

#include "numbers/dd_parse.h"
#include "series/bsr/leaf_kernels.h"

namespace kvp {

namespace {

// The products grow by ln(32 n^2) = ln 32 + k ln 4 per term, times the factorial; with k = 3 the
// factor is 32 * 64 = 2^11.
constexpr double kLn4 = 1.3862943611198906;
constexpr double kLn32 = 3.4657359027997265;
// ln(64 ln 2): cancels in every range of series C.
constexpr double kSeriesCOffset = 3.7923701627780075;

const DoubleDouble& series_c_offset_dd() {
    static const DoubleDouble v = parse_dd_decimal("3.792370162778007529490953570516389938999");
    return v;
}

}  // namespace

// ---- series C ----

DoubleDouble series_c_log_term(uint32_t k, const DoubleDouble& j) {
    const DoubleDouble f2 = dd_log_gamma(dd_add(j, j));
    const DoubleDouble f1 = dd_log_gamma(j);
    const DoubleDouble a = dd_sub(dd_mul(dd_from_double(3.0), f2), dd_mul(dd_from_double(4.0), f1));
    // 2j (k + 4) exact as a dd: j below 2^63, k + 4 below 2^7.
    const DoubleDouble e = dd_mul(dd_add(j, j), dd_from_double(static_cast<double>(k) + 4.0));
    // With 16n = 2^(k + 4) the divisor (16n)^(2j) is 2^(2j(k + 4)); for k = 10 and j = 1 that is
    // 2^28.
    return dd_sub(a, dd_mul(e, dd_ln2()));
}

double series_c_log_term(uint32_t k, double j) {
    const double a = 3 * stirling_ln_factorial(2 * j) - 4 * stirling_ln_factorial(j);
    return std::fma(-2 * j * (static_cast<double>(k) + 4.0), kBrentMcMillanLn2, a);
}

Series_EulerGammaC::Series_EulerGammaC(uint32_t k_in, uint64_t length) : k(k_in), last_term_words(0) {
    small_range = 8;
    series_param = 21;
    const DoubleDouble target =
        dd_sub(dd_from_double(0.0), dd_add(dd_mul(dd_from_u64(length), dd_nats_per_word()), dd_from_double(1.0)));
    // 2n = 2^(k + 1) caps the sum; k must be at most 62 for the shift to keep its bit.
    const uint64_t two_n = uint64_t(2) << k;
    const uint64_t hi =
        first_failing(0, two_n, [&](uint64_t j) { return dd_greater(series_c_log_term(k, dd_from_u64(j)), target); });
    terms = std::min(hi + 2, two_n);
    // Holding back 1.5 words keeps precision_words(terms) above 0 under rounding to nearest: a
    // last term of -100.2 words gives -100 + 102 = 2, one of -100.6 words gives -101 + 102 = 1.
    const DoubleDouble last =
        dd_sub(dd_mul(series_c_log_term(k, dd_from_u64(terms)), dd_words_per_nat()), dd_from_double(1.5));
    last_term_words = dd_rint(last);
}

DoubleDouble Series_EulerGammaC::precision_nats(uint64_t a) const {
    const DoubleDouble last = series_c_log_term(k, dd_from_u64(terms));
    return dd_sub(series_c_log_term(k, dd_from_u64(a)), last);
}

int64_t Series_EulerGammaC::precision_words(uint64_t a) const {
    // Past this bound the logarithm is rounded from a double-double, because a small error near a
    // half word would change the count.
    if (a < kBrentMcMillanExactEnd) {
        const double t = series_c_log_term(k, static_cast<double>(a));
        return static_cast<int64_t>(std::rint(t * kWordsPerNat)) - last_term_words;
    }
    return dd_rint(dd_mul(series_c_log_term(k, dd_from_u64(a)), dd_words_per_nat())) - last_term_words;
}

double Series_EulerGammaC::log_size(double x) const {
    return stirling_ln_factorial(x) + std::fma(x, std::fma(static_cast<double>(k), kLn4, kLn32), kSeriesCOffset);
}

DoubleDouble Series_EulerGammaC::log_size_dd(const DoubleDouble& x) const {
    static const DoubleDouble five_ln2 = dd_mul(dd_from_double(5.0), dd_ln2());
    static const DoubleDouble two_ln2 = dd_add(dd_ln2(), dd_ln2());
    const DoubleDouble per_term = dd_add(five_ln2, dd_mul(dd_from_double(static_cast<double>(k)), two_ln2));
    return dd_add(dd_add(dd_log_gamma(x), dd_mul(x, per_term)), series_c_offset_dd());
}

void Series_EulerGammaC::BSR_E(BasicInt<uint64_t>& P, BasicInt<uint64_t>& Q, BasicInt<uint64_t>& R,
                               BasicInt<uint64_t>& T1, BasicInt<uint64_t>& T2, uint64_t a, uint64_t b) const {
    hypergeometric_BSR_E(HyperLeaf::EulerGammaC, false, k, 0, P, Q, R, T1, T2, a, b);
}

void Series_EulerGammaC::BSR_Exact(BSR_Context& context, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q,
                                   ExactFloat<uint64_t>& R, ExactFloat<uint64_t>& scratch, uint64_t a,
                                   uint64_t b) const {
    exact_from_small_range(*this, context, P, Q, R, scratch, a, b, false);
}

}  // namespace kvp
