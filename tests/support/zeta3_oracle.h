// Zeta(3) = 1.2020569031... at the precision of x, by the Amdeberhan-
// Zeilberger series summed by binary splitting on GMP's integers:
//   zeta(3) = 1/64 sum_{k>=0} (-1)^k (k!)^10 (205k^2 + 250k + 77) / ((2k+1)!)^5.
// MPFR's own zeta(3) takes 5 s at 5,000 words and minutes beyond; this one a
// few milliseconds. A test holds it to MPFR's at 1,000 words.
#pragma once

#include <gmp.h>
#include <mpfr.h>

#include <cstdint>

#include "mpz_split.h"

namespace kvp::test {

// Term k over term k - 1 is -k^5 / (32 (2k+1)^5) (term 0: 1), and adds
// 205k^2 + 250k + 77 times the ratios' product.
inline void zeta3_term(uint64_t k, MpzSplit& s) {
    if (k == 0) {
        mpz_set_ui(s.P, 1);
        mpz_set_ui(s.Q, 1);
    } else {
        mpz_ui_pow_ui(s.P, k, 5);
        mpz_neg(s.P, s.P);
        mpz_ui_pow_ui(s.Q, 2 * k + 1, 5);
        mpz_mul_2exp(s.Q, s.Q, 5);
    }
    mpz_set_ui(s.T, 205);
    mpz_mul_ui(s.T, s.T, k);
    mpz_add_ui(s.T, s.T, 250);
    mpz_mul_ui(s.T, s.T, k);
    mpz_add_ui(s.T, s.T, 77);
    mpz_mul(s.T, s.T, s.P);
}

inline void set_zeta3(mpfr_ptr x) {
    const mpfr_prec_t bits = mpfr_get_prec(x) + 64;
    // Each term is below 2^-10 of the one before.
    const uint64_t terms = static_cast<uint64_t>(bits) / 10 + 16;
    MpzSplit s;
    mpz_split(s, 0, terms, zeta3_term, false);
    mpfr_t t, q;
    mpfr_inits2(bits, t, q, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_z(t, s.T, MPFR_RNDN);
    mpfr_set_z(q, s.Q, MPFR_RNDN);
    mpfr_div(t, t, q, MPFR_RNDN);
    mpfr_div_2ui(x, t, 6, MPFR_RNDN);
    mpfr_clears(t, q, static_cast<mpfr_ptr>(nullptr));
}

}  // namespace kvp::test
