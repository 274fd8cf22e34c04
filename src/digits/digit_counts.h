// Conversions between digit counts of different radixes.
#pragma once

#include <cstdint>

namespace kvp {

// The hexadecimal digit count matching a decimal one:
// floor(decimal_digits * log16(10)) + 1, exact for every 64-bit count.
uint64_t digits_to_bits(uint64_t decimal_digits);

}  // namespace kvp
