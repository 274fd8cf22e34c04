// Pi from MPFR as digit-file text and as binary fraction words, the
// independent source of digits for the digit file, reader and statistics
// tests.
#pragma once

#include <mpfr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "numbers/numbers_fixture.h"
#include "support/digit_oracle.h"

namespace kvp::test {

// "3." and the first `digits` fraction digits of Pi in the radix (lower-case
// letters in radix 16).
inline std::string pi_text(int radix, uint64_t digits) {
    return oracle_text([](mpfr_ptr x) { mpfr_const_pi(x, MPFR_RNDN); }, radix, digits);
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
