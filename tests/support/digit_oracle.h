// Digits of a constant from MPFR and their hash modulo 2^61-1, the figures a
// computation reports, for the tests that check whole runs.
#pragma once

#include <gmp.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace kvp::test {

// The constant's integer part, the point and `digits` fraction digits in the
// radix, truncated (for positive constants from 0.5 up, below 2^64).
inline std::string oracle_text(void (*set)(mpfr_ptr), int radix, uint64_t digits) {
    mpfr_t x;
    // The digits' bits and 128 more: a slow constant (Euler's) costs as many
    // bits as it is given.
    mpfr_init2(x, static_cast<mpfr_prec_t>(std::ceil(static_cast<double>(digits) * std::log2(radix))) + 128);
    set(x);
    mpfr_exp_t exponent = 0;
    char* text = mpfr_get_str(nullptr, &exponent, radix, digits + 2, x, MPFR_RNDZ);
    mpfr_exp_t integer_digits = exponent > 0 ? exponent : 0;
    if (integer_digits > 1) {
        // Enough significant digits for the integer part as well.
        mpfr_free_str(text);
        text = mpfr_get_str(nullptr, &exponent, radix, digits + 2 + integer_digits, x, MPFR_RNDZ);
    }
    const std::string all(text);
    mpfr_free_str(text);
    mpfr_clear(x);
    if (exponent >= 1) return all.substr(0, exponent) + "." + all.substr(exponent, digits);
    return "0." + all.substr(0, digits);
}

// The digits the text spells, point dropped, modulo 2^61-1.
inline uint64_t oracle_hash(const std::string& text, int radix) {
    std::string digits;
    for (char c : text)
        if (c != '.') digits += c;
    mpz_t n;
    mpz_init_set_str(n, digits.c_str(), radix);
    mpz_t m;
    mpz_init_set_ui(m, 1);
    mpz_mul_2exp(m, m, 61);
    mpz_sub_ui(m, m, 1);
    mpz_mod(n, n, m);
    const uint64_t residue = mpz_get_ui(n);
    mpz_clear(n);
    mpz_clear(m);
    return residue;
}

}  // namespace kvp::test
