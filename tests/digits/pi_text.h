// Pi from MPFR as digit-file text and as binary fraction words, the
// independent source of digits for the digit file, reader and statistics
// tests.
#pragma once

#include <mpfr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "numbers/numbers_fixture.h"

namespace kvp::test {

// "3." and the first `digits` fraction digits of Pi in the radix (lower-case
// letters in radix 16).
inline std::string pi_text(int radix, uint64_t digits) {
    mpfr_t pi;
    mpfr_init2(pi, static_cast<mpfr_prec_t>(digits * 4 + 256));
    mpfr_const_pi(pi, MPFR_RNDN);
    mpfr_exp_t exponent = 0;
    // The integer digit, the fraction and a guard digit, truncated.
    char* text = mpfr_get_str(nullptr, &exponent, radix, digits + 2, pi, MPFR_RNDZ);
    std::string out = std::string("3.") + std::string(text + 1, digits);
    mpfr_free_str(text);
    mpfr_clear(pi);
    return out;
}

// floor(frac(Pi) 2^(64 n)) in n words, least significant first.
inline std::vector<uint64_t> pi_fraction(uint64_t n) {
    mpfr_t pi;
    mpfr_init2(pi, static_cast<mpfr_prec_t>(64 * n + 128));
    mpfr_const_pi(pi, MPFR_RNDZ);
    mpfr_sub_ui(pi, pi, 3, MPFR_RNDZ);
    mpfr_mul_2ui(pi, pi, 64 * n, MPFR_RNDZ);
    Mpz f;
    mpfr_get_z(f.v, pi, MPFR_RNDZ);
    mpfr_clear(pi);
    return words_from_mpz<uint64_t>(f.v, n);
}

}  // namespace kvp::test
