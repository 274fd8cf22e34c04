// Pi from MPFR as digit-file text, the independent source of digits for the
// digit file and statistics tests.
#pragma once

#include <mpfr.h>

#include <cstdint>
#include <string>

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

}  // namespace kvp::test
