// Two-term leaf of the binary-splitting block whose one-term leaf for term b
// is P = 1, Q = b, R = T = 2^(2a * b): the merged values of terms b - 1 and
// b written directly, with their residues.
#pragma once

#include <cstdint>

namespace kvp {

template <typename W> class ExactFloat;

// With c = 2a, z = c * (b - 1):
//   P = 2b - 1, Q = b * (b - 1), R = (b^2 + 2^c) * 2^z,
//   T = (b^3 + (2b - 1) * 2^c) * 2^z,
// each non-negative, written from its buffer start; R and T carry the word
// part of 2^z in their exponent. The caller sizes the buffers (64-bit words:
// P 1, Q 2, R 3, T 4 words; 32-bit words the same counts); no capacity is
// checked. Needs b >= 2 and c < 2W; 64-bit words: b < 2^63, 32-bit words:
// b < 2^31.
template <typename W>
void PowerWeight_BSR_End2(uint64_t a, ExactFloat<W>& P, ExactFloat<W>& Q, ExactFloat<W>& R, ExactFloat<W>& T,
                          uint64_t b);

extern template void PowerWeight_BSR_End2<uint32_t>(uint64_t, ExactFloat<uint32_t>&, ExactFloat<uint32_t>&,
                                                    ExactFloat<uint32_t>&, ExactFloat<uint32_t>&, uint64_t);
extern template void PowerWeight_BSR_End2<uint64_t>(uint64_t, ExactFloat<uint64_t>&, ExactFloat<uint64_t>&,
                                                    ExactFloat<uint64_t>&, ExactFloat<uint64_t>&, uint64_t);

}  // namespace kvp
