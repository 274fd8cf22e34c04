#include "numbers/double_double.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace kvp {

namespace {

// Ties to even whatever the rounding mode.
double round_half_even(double x) {
    const double r = std::round(x);  // ties away from zero
    if (std::fabs(r - x) == 0.5 && std::fmod(r, 2.0) != 0.0) return std::copysign(r - std::copysign(1.0, x), x);
    return r;
}

}  // namespace

// One Newton step refines 1 / b.hi to double-double, then a * r.
DoubleDouble dd_divide(const DoubleDouble& a, const DoubleDouble& b) {
    const double r0 = 1.0 / b.hi;
    const DoubleDouble r0_dd{0.0, r0};
    const DoubleDouble q = dd_sub(dd_mul(b, r0_dd), DoubleDouble{0.0, 1.0});
    const DoubleDouble r = dd_sub(r0_dd, dd_mul(q, r0_dd));
    return dd_mul(a, r);
}

// lo reaches 0.5 only when hi is already an integer of 2^53 or more.
DoubleDouble dd_round(const DoubleDouble& a) {
    if (std::fabs(a.lo) < 0.5) return {0.0, round_half_even(a.hi)};
    return {round_half_even(a.lo), a.hi};
}

int32_t dd_to_int32(const DoubleDouble& a) {
    const int64_t hi = std::llrint(a.hi);
    const int64_t lo = std::llrint(a.lo);
    return static_cast<int32_t>(static_cast<uint32_t>(hi) + static_cast<uint32_t>(lo));
}

int64_t dd_to_int64(const DoubleDouble& a) {
    const int64_t hi = std::llrint(a.hi);
    const int64_t lo = std::llrint(a.lo);
    return static_cast<int64_t>(static_cast<uint64_t>(hi) + static_cast<uint64_t>(lo));
}

void split_double(double x, uint32_t& sign, int64_t& exponent, uint64_t& mantissa) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const uint64_t field = (bits >> 52) & 0x7FF;
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    sign = static_cast<uint32_t>(bits >> 63);
    if (field != 0) {
        exponent = static_cast<int64_t>(field) - 1075;
        mantissa = fraction | (uint64_t{1} << 52);
    } else {
        exponent = -1074;
        mantissa = fraction;
    }
}

uint64_t parse_digits9(uint32_t& value, const char* text, uint64_t length) {
    const uint64_t count = length < 9 ? length : 9;
    uint32_t v = 0;
    for (uint64_t i = 0; i < count; i++) v = v * 10 + static_cast<uint32_t>(text[i] - '0');
    value = v;
    return count;
}

}  // namespace kvp
