#include "digits/digit_counts.h"

namespace kvp {

namespace {

using u128 = unsigned __int128;

// floor(log16(10) * 2^192), most significant word first. 192 fractional bits
// keep the product's error below 2^-128, far closer than any 64-bit multiple
// of log16(10) comes to an integer (about 2^-64.25 at best), so the floor
// below is exact.
constexpr uint64_t log16_10[3] = {0xd49a784bcd1b8afeull, 0x492bf6ff4dafdb4cull, 0xd96c55fe37b3ad4eull};

}  // namespace

uint64_t digits_to_bits(uint64_t decimal_digits) {
    const u128 low = static_cast<u128>(decimal_digits) * log16_10[2];
    const u128 mid = static_cast<u128>(decimal_digits) * log16_10[1] + static_cast<uint64_t>(low >> 64);
    const u128 high = static_cast<u128>(decimal_digits) * log16_10[0] + static_cast<uint64_t>(mid >> 64);
    // The integer part of decimal_digits * log16(10) is below 2^64.
    return static_cast<uint64_t>(high >> 64) + 1;
}

}  // namespace kvp
