// Double-double values: an unevaluated sum hi + lo of two doubles, about 106
// bits, for size and count estimates that outgrow a plain double: arithmetic,
// integer powers, logarithm, exponential and Stirling's log-gamma, and the
// conversion constants of the size models, parsed once on first use. Every
// arithmetic result is renormalised: hi = fl(hi + lo), lo = exact - hi.
// Relies on IEEE rounding: the build must not contract a * b + c on its own.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace kvp {

struct DoubleDouble {
    double lo;
    double hi;
};

inline DoubleDouble dd_add(const DoubleDouble& a, const DoubleDouble& b) {
    const double s = a.hi + b.hi;
    const double t = a.hi - s;
    double e = (b.hi + t) + (a.hi - (s + t));
    e += a.lo + b.lo;
    const double hi = s + e;
    return {e - (hi - s), hi};
}

inline DoubleDouble dd_sub(const DoubleDouble& a, const DoubleDouble& b) {
    const double s = a.hi - b.hi;
    const double t = a.hi - s;
    double e = (t - b.hi) + (a.hi - (s + t));
    e += a.lo - b.lo;
    const double hi = s + e;
    return {e - (hi - s), hi};
}

// The lo * lo term is below the precision kept and is left out.
inline DoubleDouble dd_mul(const DoubleDouble& a, const DoubleDouble& b) {
    const double p = a.hi * b.hi;
    double e = std::fma(a.hi, b.hi, -p);
    e = std::fma(a.lo, b.hi, e);
    e = std::fma(a.hi, b.lo, e);
    const double hi = p + e;
    return {e - (hi - p), hi};
}

inline constexpr DoubleDouble dd_from_double(double x) { return {0.0, x}; }

// Exact for every 64-bit n: the halves are exact doubles and the fused
// product-sum rounds once.
inline DoubleDouble dd_from_u64(uint64_t n) {
    const double high = static_cast<double>(n >> 32);
    const double low = static_cast<double>(static_cast<uint32_t>(n));
    const double hi = std::fma(high, 0x1p32, low);
    return {low - (hi - high * 0x1p32), hi};
}

// One Newton step on the double reciprocal of the high part.
inline DoubleDouble dd_reciprocal(const DoubleDouble& x) {
    const DoubleDouble v{0.0, 1.0 / x.hi};
    const DoubleDouble r = dd_sub(dd_mul(x, v), DoubleDouble{0.0, 1.0});
    return dd_sub(v, dd_mul(r, v));
}

DoubleDouble dd_divide(const DoubleDouble& a, const DoubleDouble& b);

// Exponent-field arithmetic: k must keep both non-zero parts normal.
inline void dd_mul_pow2(DoubleDouble& a, int64_t k) {
    const uint64_t step = static_cast<uint64_t>(k) << 52;
    if (a.hi != 0.0) a.hi = std::bit_cast<double>(std::bit_cast<uint64_t>(a.hi) + step);
    if (a.lo != 0.0) a.lo = std::bit_cast<double>(std::bit_cast<uint64_t>(a.lo) + step);
}

inline bool dd_has_nan(const DoubleDouble& a, const DoubleDouble& b) {
    return std::isnan(a.hi) || std::isnan(a.lo) || std::isnan(b.hi) || std::isnan(b.lo);
}

// High parts decide, low parts break ties; a NaN anywhere makes all but
// dd_not_equal false.
inline int dd_less(const DoubleDouble& a, const DoubleDouble& b) {
    if (dd_has_nan(a, b)) return 0;
    return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo);
}
inline int dd_greater(const DoubleDouble& a, const DoubleDouble& b) {
    if (dd_has_nan(a, b)) return 0;
    return a.hi > b.hi || (a.hi == b.hi && a.lo > b.lo);
}
inline int dd_less_equal(const DoubleDouble& a, const DoubleDouble& b) {
    if (dd_has_nan(a, b)) return 0;
    return a.hi < b.hi || (a.hi == b.hi && a.lo <= b.lo);
}
inline int dd_greater_equal(const DoubleDouble& a, const DoubleDouble& b) {
    if (dd_has_nan(a, b)) return 0;
    return a.hi > b.hi || (a.hi == b.hi && a.lo >= b.lo);
}
inline int dd_equal(const DoubleDouble& a, const DoubleDouble& b) {
    return a.hi == b.hi && a.lo == b.lo;
}
inline int dd_not_equal(const DoubleDouble& a, const DoubleDouble& b) {
    return !dd_equal(a, b);
}

// Nearest integral value, ties to even.
DoubleDouble dd_round(const DoubleDouble& a);
// Each part converted in the current rounding mode, then added.
int32_t dd_to_int32(const DoubleDouble& a);
int64_t dd_rint(const DoubleDouble& a);

// x^n by left-to-right binary powering; n < 0 gives the reciprocal of x^-n.
DoubleDouble dd_pow_int(const DoubleDouble& x, int32_t n);

// Natural logarithm, about 2^-103 relative. Zero gives -inf, +inf gives +inf,
// a negative value or NaN gives NaN.
DoubleDouble dd_log(const DoubleDouble& x);

// e^x, about 2^-103 relative for |x| up to a few units; the reduction by
// n ln 2 adds n times the error of the ln 2 constant (2^-96 near 700).
// Results past the double range become +inf or round into the subnormals
// and to 0.
DoubleDouble dd_exp_helper(const DoubleDouble& x);

// (x + 1/2) ln(x + 1) - x - C with C = 1 - ln(2 pi)/2: Stirling's ln(x!)
// without its 1/(12(x + 1)) term, for x >= 0.
DoubleDouble dd_log_gamma(const DoubleDouble& x);

// Conversion constants of the size models, parsed once on first use.
const DoubleDouble& dd_ln2();
const DoubleDouble& dd_log10_e();        // nats to decimal digits
const DoubleDouble& dd_words_per_nat();  // 1 / (64 ln 2)
const DoubleDouble& dd_nats_per_word();  // 64 ln 2
const DoubleDouble& dd_log2_e();         // nats to bits
const DoubleDouble& dd_stirling_c();     // 1 - ln(2 pi)/2

// Their doubles, for the models while they stay in double.
inline constexpr double kWordsPerNat = 0.022542110013890053;
inline constexpr double kDigitsPerNat = 0.4342944819032518;
inline constexpr double kBitsPerNat = 1.4426950408889634;
inline constexpr double kStirlingC = 0.08106146679532726;

// x = (-1)^sign * mantissa * 2^exponent; zero and subnormals take exponent -1074.
void split_double(double x, uint32_t& sign, int64_t& exponent, uint64_t& mantissa);

// Reads min(length, 9) characters as decimal digits (unchecked) and returns
// that count.
uint64_t parse_digits9(uint32_t& value, const char* text, uint64_t length);

}  // namespace kvp
