// Arithmetic on the Hybrid NTT's ring elements: e 32-bit value words and a top
// word, a number modulo 2^N + 1 (N = 32e) kept in [0, 2^N]; the fold of a
// double-length product into one.
#pragma once

#include <cstdint>

namespace kvp {

// z = P mod 2^N + 1 for a 2e-word product P (no top word); z has e + 1 words.
// z may be P's low half.
void ring_reduce(const uint32_t* P, uint32_t* z, uint64_t e);

}  // namespace kvp
