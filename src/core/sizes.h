// Byte counts rounded to whole 64-byte cache lines: every scratch, spectrum
// and table figure of the arithmetic is one. Word counts in whole lines, and
// figures that saturate rather than wrap.
#pragma once

#include <bit>
#include <cstdint>

#include "core/raise.h"

namespace kvp {

constexpr uint64_t kLineBytes = 64;

constexpr uint64_t round_up_64(uint64_t bytes) { return (bytes + 63) & ~uint64_t(63); }

// Bits of a word of W.
template <typename W>
constexpr uint64_t word_bits = 8 * sizeof(W);

// Bits of `length` words of W. A length whose bits do not fit 64 bits is
// beyond every size row anyway: LimitExceededException with UINT64_MAX.
template <typename W>
uint64_t words_to_bits(uint64_t length) {
    if (length > UINT64_MAX / word_bits<W>) throw_limit_exceeded(UINT64_MAX);
    return length * word_bits<W>;
}

// Words of W in one line, and a count of W words rounded up to whole lines.
template <typename W>
constexpr uint64_t line_words = kLineBytes / sizeof(W);
template <typename W>
constexpr uint64_t round_up_lines(uint64_t words) {
    return (words + line_words<W> - 1) / line_words<W> * line_words<W>;
}
// 64-bit words rounded up to whole lines.
constexpr uint64_t round_up_8(uint64_t words) { return (words + 7) & ~uint64_t(7); }

// UINT64_MAX where the exact figure would not fit.
constexpr uint64_t saturating_add(uint64_t a, uint64_t b) {
    uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}
constexpr uint64_t saturating_multiply(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

// The smallest k with 2^k >= x; 0 and 1 give 0.
constexpr uint32_t ceil_log2(uint64_t x) { return x <= 1 ? 0 : uint32_t(std::bit_width(x - 1)); }

// |x|; INT64_MIN gives 2^63 without overflow.
constexpr uint64_t magnitude_of(int64_t x) { return x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x); }

}  // namespace kvp
