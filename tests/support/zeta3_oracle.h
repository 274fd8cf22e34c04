// Zeta(3) = 1.2020569031... at the precision of x, by the Amdeberhan-
// Zeilberger series summed by binary splitting on GMP's integers:
//   zeta(3) = 1/64 sum_{k>=0} (-1)^k (k!)^10 (205k^2 + 250k + 77) / ((2k+1)!)^5.
// MPFR's own zeta(3) takes 5 s at 5,000 words and minutes beyond; this one a
// few milliseconds. A test holds it to MPFR's at 1,000 words.
#pragma once

#include <gmp.h>
#include <mpfr.h>

#include <cstdint>

namespace kvp::test {

namespace zeta3_detail {

// Terms [a, b): P = prod p(k), Q = prod q(k), T = sum a(k) prod_{j<=k} p(j)
// prod_{j>k} q(j), where term k over term k - 1 is p(k) / q(k) =
// -k^5 / (32 (2k+1)^5) (p(0) = q(0) = 1), so that the sum is T / Q.
inline void split(uint64_t a, uint64_t b, mpz_t P, mpz_t Q, mpz_t T) {
    if (b - a == 1) {
        if (a == 0) {
            mpz_set_ui(P, 1);
            mpz_set_ui(Q, 1);
        } else {
            mpz_ui_pow_ui(P, a, 5);
            mpz_neg(P, P);
            mpz_ui_pow_ui(Q, 2 * a + 1, 5);
            mpz_mul_2exp(Q, Q, 5);
        }
        mpz_set_ui(T, 205);
        mpz_mul_ui(T, T, a);
        mpz_add_ui(T, T, 250);
        mpz_mul_ui(T, T, a);
        mpz_add_ui(T, T, 77);
        mpz_mul(T, T, P);
        return;
    }
    const uint64_t m = a + (b - a) / 2;
    mpz_t P2, Q2, T2;
    mpz_inits(P2, Q2, T2, nullptr);
    split(a, m, P, Q, T);
    split(m, b, P2, Q2, T2);
    mpz_mul(T, T, Q2);
    mpz_mul(T2, T2, P);
    mpz_add(T, T, T2);
    mpz_mul(P, P, P2);
    mpz_mul(Q, Q, Q2);
    mpz_clears(P2, Q2, T2, nullptr);
}

}  // namespace zeta3_detail

inline void set_zeta3(mpfr_ptr x) {
    const mpfr_prec_t bits = mpfr_get_prec(x) + 64;
    // Each term is below 2^-10 of the one before.
    const uint64_t terms = static_cast<uint64_t>(bits) / 10 + 16;
    mpz_t P, Q, T;
    mpz_inits(P, Q, T, nullptr);
    zeta3_detail::split(0, terms, P, Q, T);
    mpfr_t t, q;
    mpfr_inits2(bits, t, q, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_z(t, T, MPFR_RNDN);
    mpfr_set_z(q, Q, MPFR_RNDN);
    mpfr_div(t, t, q, MPFR_RNDN);
    mpfr_div_2ui(x, t, 6, MPFR_RNDN);
    mpfr_clears(t, q, static_cast<mpfr_ptr>(nullptr));
    mpz_clears(P, Q, T, nullptr);
}

}  // namespace kvp::test
