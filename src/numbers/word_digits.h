// Decimal digits held by a length in words, for the sizes shown in progress
// and status texts. Exact to the nearest digit far beyond what a double
// holds: lengths from 2^48 words on are multiplied in double-double.
#pragma once

#include <cstdint>

namespace kvp {

// round(n * W * log10(2)), ties to even; W is 32 for uint32_t, 64 for
// uint64_t. n <= 0 and small n take one double product. Results must stay
// below 2^63 (n below about 9.57e17 words for 32-bit words, 4.78e17 for
// 64-bit words).
template <typename W>
int64_t digits_in_words(int64_t n);

extern template int64_t digits_in_words<uint32_t>(int64_t);
extern template int64_t digits_in_words<uint64_t>(int64_t);

}  // namespace kvp
