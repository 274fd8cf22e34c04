#include "digits/text/digit_count_conversions.h"

namespace kvp {

namespace {

using u128 = unsigned __int128;

// A positive constant below 2 as its integer bit and 192 fractional bits,
// most significant word first. 192 bits keep n times the constant within
// 2^-128 of the truth for any 64-bit n, far closer than such a multiple of
// these logarithms comes to an integer or to a half (about 2^-66 at best),
// so floors and nearest integers taken from it are exact.
struct FixedConstant {
    uint64_t integer;
    uint64_t fraction[3];
};

constexpr FixedConstant log16_10 = {0, {0xd49a784bcd1b8afeull, 0x492bf6ff4dafdb4cull, 0xd96c55fe37b3ad4eull}};
constexpr FixedConstant log10_16 = {1, {0x34413509f79fef31ull, 0x1f12b35816f922f0ull, 0x4d5a618a87a3e693ull}};
constexpr FixedConstant log10_2 = {0, {0x4d104d427de7fbccull, 0x47c4acd605be48bcull, 0x13569862a1e8f9a4ull}};

struct FixedProduct {
    u128 integer;
    uint64_t fraction;  // the top 64 bits below the point
};

FixedProduct multiply(uint64_t n, const FixedConstant& c) {
    const u128 low = static_cast<u128>(n) * c.fraction[2];
    const u128 mid = static_cast<u128>(n) * c.fraction[1] + static_cast<uint64_t>(low >> 64);
    const u128 high = static_cast<u128>(n) * c.fraction[0] + static_cast<uint64_t>(mid >> 64);
    return {static_cast<u128>(n) * c.integer + static_cast<uint64_t>(high >> 64), static_cast<uint64_t>(high)};
}

}  // namespace

uint64_t digits_to_bits(uint64_t decimal_digits) {
    // The integer part of decimal_digits * log16(10) is below 2^64.
    return static_cast<uint64_t>(multiply(decimal_digits, log16_10).integer) + 1;
}

uint64_t hex_digits_to_dec(uint64_t hex_digits) {
    const u128 digits = multiply(hex_digits, log10_16).integer;
    return digits > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(digits);
}

int64_t bits_to_dec_digits(int64_t bits) {
    const uint64_t magnitude = bits < 0 ? 0 - static_cast<uint64_t>(bits) : static_cast<uint64_t>(bits);
    const FixedProduct p = multiply(magnitude, log10_2);
    // Below 2^63 * 0.302, so the cast keeps the value.
    const auto nearest = static_cast<int64_t>(p.integer + (p.fraction >> 63));
    return bits < 0 ? -nearest : nearest;
}

}  // namespace kvp
