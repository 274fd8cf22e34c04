// Pi by a plain Chudnovsky binary splitting on GMP's mpz numbers, single
// threaded, in decimal fixed point: the peer the Pi benchmarks time ours
// beside.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <string>

#include "support/mpz_split.h"

namespace kvp::bench {

// Term k > 0: p(k) = -(6k - 5)(2k - 1)(6k - 1), q(k) = k^3 640320^3 / 24,
// t(k) = p(k) (13591409 + 545140134 k); term 0: p = q = 1, t = 13591409;
// Pi = 426880 sqrt(10005) Q / T.
inline void chudnovsky_term(uint64_t k, test::MpzSplit& s) {
    if (k == 0) {
        mpz_set_ui(s.P, 1);
        mpz_set_ui(s.Q, 1);
        mpz_set_ui(s.T, 13591409);
        return;
    }
    mpz_set_ui(s.P, 6 * k - 5);
    mpz_mul_ui(s.P, s.P, 2 * k - 1);
    mpz_mul_ui(s.P, s.P, 6 * k - 1);
    mpz_neg(s.P, s.P);
    mpz_set_ui(s.Q, k);
    mpz_mul_ui(s.Q, s.Q, k);
    mpz_mul_ui(s.Q, s.Q, k);
    mpz_mul_ui(s.Q, s.Q, 10939058860032000ull);
    mpz_set_ui(s.T, 545140134);
    mpz_mul_ui(s.T, s.T, k);
    mpz_add_ui(s.T, s.T, 13591409);
    mpz_mul(s.T, s.T, s.P);
}

// out = Pi 10^scale, truncated.
inline void gmp_chudnovsky(mpz_t out, uint64_t scale) {
    // Each term adds 14.18 digits.
    const uint64_t terms = static_cast<uint64_t>(static_cast<double>(scale) / 14.181647462725477) + 2;
    test::MpzSplit s;
    test::mpz_split(s, 0, terms, chudnovsky_term, false);
    mpz_t root;
    mpz_init(root);
    mpz_ui_pow_ui(root, 10, 2 * scale);
    mpz_mul_ui(root, root, 10005);
    mpz_sqrt(root, root);
    mpz_mul(out, root, s.Q);
    mpz_mul_ui(out, out, 426880);
    mpz_tdiv_q(out, out, s.T);
    mpz_clear(root);
}

// "3" and the `scale` digits after the point, truncated: Pi 10^scale as
// mpz_get_str writes it.
inline std::string gmp_chudnovsky_text(uint64_t scale) {
    mpz_t pi;
    mpz_init(pi);
    gmp_chudnovsky(pi, scale);
    std::string text(mpz_sizeinbase(pi, 10) + 2, '\0');
    mpz_get_str(text.data(), 10, pi);
    mpz_clear(pi);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

}  // namespace kvp::bench
