// Double-double values: an unevaluated sum hi + lo of two doubles, about 106
// bits, for size and count estimates that outgrow a plain double. Every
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
int64_t dd_to_int64(const DoubleDouble& a);

// x = (-1)^sign * mantissa * 2^exponent; zero and subnormals take exponent -1074.
void split_double(double x, uint32_t& sign, int64_t& exponent, uint64_t& mantissa);

// Reads min(length, 9) characters as decimal digits (unchecked) and returns
// that count.
uint64_t parse_digits9(uint32_t& value, const char* text, uint64_t length);

}  // namespace kvp
