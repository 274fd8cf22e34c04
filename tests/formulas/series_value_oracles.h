// MPFR values the tests of series nodes compare with: the wrapper
// (p S + q) / d of a series S (or its reciprocal), and e.
#pragma once

#include <mpfr.h>

namespace kvp::test {

inline void wrap_series_value(mpfr_ptr r, long p, long q, long d, bool reciprocal) {
    mpfr_mul_si(r, r, p, MPFR_RNDN);
    mpfr_add_si(r, r, q, MPFR_RNDN);
    if (reciprocal) {
        mpfr_si_div(r, d, r, MPFR_RNDN);
    } else {
        mpfr_div_si(r, r, d, MPFR_RNDN);
    }
}

inline void set_e(mpfr_ptr r) {
    mpfr_set_ui(r, 1, MPFR_RNDN);
    mpfr_exp(r, r, MPFR_RNDN);
}

}  // namespace kvp::test
