// The lemniscate constant 2 Pi / AGM(1, sqrt(2)) = 5.2441151085... by MPFR,
// at the precision of x.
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

}  // namespace kvp::test
