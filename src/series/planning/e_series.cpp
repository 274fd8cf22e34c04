/*
 * Sizes the Taylor series of e from ln(n!) and passes its short ranges to eTaylor_BSR_E. The
 * constructor fixes the term count once; the size methods depend on their arguments alone.
 */
#include "series/planning/e_series.h"

#include <cmath>

#include "core/raise.h"
#include "series/exact_series.h"
#include "series/planning/series_estimator.h"

namespace kvp {

namespace {

uint64_t e_terms(uint64_t length) {
    const DoubleDouble target = dd_add(dd_mul(dd_from_u64(length), dd_nats_per_word()), dd_from_u64(1));
    const auto short_of = [&](uint64_t m) { return dd_less(dd_log_gamma(dd_from_u64(m)), target) != 0; };
    // Doubling finds an upper bound for the search. For length 2 the target is 89.72 nats: m stops
    // at 64, the search returns 35 (34! has 88.58 nats, 35! has 92.14), and terms becomes 36.
    uint64_t m = 1;
    while (short_of(m)) m *= 2;
    if (m > 1) m = first_failing(0, m, short_of);
    return m + 1;
}

}  // namespace

Series_eTaylor::Series_eTaylor(bool alternating_in, uint64_t length) : alternating(alternating_in) {
    small_range = 16;
    series_param = 10;
    terms = e_terms(length);
}

double Series_eTaylor::log_size(double n) const { return stirling_ln_factorial(n); }

DoubleDouble Series_eTaylor::log_size_dd(const DoubleDouble& n) const { return dd_log_gamma(n); }

double Series_eTaylor::log_range(double a, double b) const {
    return stirling_log_factorial(b) - stirling_log_factorial(a);
}

DoubleDouble Series_eTaylor::log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const {
    return dd_sub(stirling_log_factorial(b), stirling_log_factorial(a));
}

DoubleDouble Series_eTaylor::log_range_size(uint64_t a, uint64_t b) const {
    return log_range_dd(dd_from_u64(a), dd_from_u64(b));
}

void Series_eTaylor::BSR_E(BSR_Context&, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q, uint64_t a,
                           uint64_t b) const {
    // The leaf shifts the range by one, so the sum starts at 1/2!: [0, 2) gives Q = 2 * 3 = 6 and
    // P = 4, or P = 2 when alternating.
    eTaylor_BSR_E(alternating, P, Q, a, b);
}

}  // namespace kvp
