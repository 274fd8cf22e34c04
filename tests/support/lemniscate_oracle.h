// The lemniscate constant 2 Pi / AGM(1, sqrt(2)) = 5.2441151085... by MPFR,
// at the precision of x, and the lemniscate arc sine of a ratio by its
// power series.
#pragma once

#include <mpfr.h>

namespace kvp::test {

inline void set_lemniscate(mpfr_ptr x) {
    mpfr_t pi, one;
    mpfr_inits2(mpfr_get_prec(x), pi, one, static_cast<mpfr_ptr>(nullptr));
    mpfr_const_pi(pi, MPFR_RNDN);
    mpfr_mul_2ui(pi, pi, 1, MPFR_RNDN);
    mpfr_set_ui(one, 1, MPFR_RNDN);
    mpfr_sqrt_ui(x, 2, MPFR_RNDN);
    mpfr_agm(x, one, x, MPFR_RNDN);
    mpfr_div(x, pi, x, MPFR_RNDN);
    mpfr_clears(pi, one, static_cast<mpfr_ptr>(nullptr));
}

// arcsinlemn(x / y) = sum over k of (1/2)_k / k! z^(4k + 1) / (4k + 1), z = x / y
// (0 < x < y), summed term by term with 64 guard bits.
inline void set_arcsinlemn(mpfr_ptr out, unsigned long x, unsigned long y) {
    const mpfr_prec_t bits = mpfr_get_prec(out) + 64;
    mpfr_t z4, term, part, sum;
    mpfr_inits2(bits, z4, term, part, sum, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_ui(term, x, MPFR_RNDN);
    mpfr_div_ui(term, term, y, MPFR_RNDN);
    mpfr_pow_ui(z4, term, 4, MPFR_RNDN);
    mpfr_set(sum, term, MPFR_RNDN);
    for (unsigned long k = 1;; k++) {
        mpfr_mul(term, term, z4, MPFR_RNDN);
        mpfr_mul_ui(term, term, 2 * k - 1, MPFR_RNDN);
        mpfr_div_ui(term, term, 2 * k, MPFR_RNDN);
        mpfr_div_ui(part, term, 4 * k + 1, MPFR_RNDN);
        mpfr_add(sum, sum, part, MPFR_RNDN);
        if (mpfr_get_exp(part) < mpfr_get_exp(sum) - bits) break;
    }
    mpfr_set(out, sum, MPFR_RNDN);
    mpfr_clears(z4, term, part, sum, static_cast<mpfr_ptr>(nullptr));
}

}  // namespace kvp::test
