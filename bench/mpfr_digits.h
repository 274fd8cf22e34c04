// MPFR's decimal digits of a value as the benchmarks beside MPFR compare
// them: the integer part, then the digits after the point, no point.
#pragma once

#include <gmp.h>
#include <mpfr.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

namespace kvp::bench {

// digits + 2 + guard significant digits of compute(x) at the precision of
// `digits`; the seconds of the value and of its text are kept apart.
template <class Compute>
std::string mpfr_decimal_digits(const Compute& compute, uint64_t digits, uint64_t guard, double& value_seconds,
                                double& string_seconds) {
    using Clock = std::chrono::steady_clock;
    const uint64_t bits = static_cast<uint64_t>(std::ceil(static_cast<double>(digits) * 3.321928094887362)) + 64;
    mpfr_t x;
    mpfr_init2(x, static_cast<mpfr_prec_t>(bits));
    mpfr_free_cache();
    const Clock::time_point start = Clock::now();
    compute(x);
    value_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const Clock::time_point converted = Clock::now();
    mpfr_exp_t exponent = 0;
    char* raw = mpfr_get_str(nullptr, &exponent, 10, digits + 2 + guard, x, MPFR_RNDN);
    string_seconds = std::chrono::duration<double>(Clock::now() - converted).count();
    std::string text = raw;
    mpfr_free_str(raw);
    mpfr_clear(x);
    mpfr_free_cache();
    // A value below 1 ("0.577...") has exponent 0: its digits follow a "0".
    if (exponent <= 0) text.insert(0, 1 - exponent, '0');
    return text;
}

inline uint64_t common_prefix(const std::string& a, const std::string& b) {
    uint64_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) n++;
    return n;
}

}  // namespace kvp::bench
