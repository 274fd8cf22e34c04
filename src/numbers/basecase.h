// Schoolbook products and squares of word arrays, for the short operands
// below the Karatsuba thresholds and for callers that multiply a few words.
#pragma once

#include <cstdint>

namespace kvp {

// out[0 .. na + nb) = a * b; the lengths may come in either order. A zero
// length gives na + nb zero words; a square (a == b, na == nb) runs as
// basecase_sqr. out must not overlap a or b. 32-bit words run as pairs
// through the 64-bit loops.
template <typename W>
void basecase_mul(W* out, const W* a, uint64_t na, const W* b, uint64_t nb);

// out[0 .. 2n) = in^2, each cross product computed once, doubled, and the
// squares of the words added; n >= 1.
template <typename W>
void basecase_sqr(W* out, const W* in, uint64_t n);

// out[0 .. 2n) = a * b for two n-word operands. 32-bit words only; n >= 1.
template <typename W>
void basecase_mul_equal(W* out, const W* a, const W* b, uint64_t n);

}  // namespace kvp
