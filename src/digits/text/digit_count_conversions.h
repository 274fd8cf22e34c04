// Conversions between digit counts of different radixes, exact for every
// 64-bit count: requested sizes reach 10^15 digits, and one digit more or
// less changes what is computed and printed.
#pragma once

#include <cstdint>

namespace kvp {

// The hexadecimal digit count matching a decimal one:
// floor(decimal_digits * log16(10)) + 1.
uint64_t digits_to_bits(uint64_t decimal_digits);

// The decimal digits that hexadecimal digits carry: floor(hex_digits *
// log10(16)); counts whose result passes 2^64 - 1 give 2^64 - 1.
uint64_t hex_digits_to_dec(uint64_t hex_digits);

// The decimal digits of a bit count: the integer nearest to bits * log10(2)
// (never a tie); negative counts give the negated result.
int64_t bits_to_dec_digits(int64_t bits);

}  // namespace kvp
