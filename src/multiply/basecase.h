// Schoolbook product of word arrays.
//
// Stand-in: a plain quadratic loop until the tuned multiply kernels exist.
#pragma once

#include <cstdint>

namespace kvp {

// out[0 .. na + nb) = a * b; the lengths may come in either order and either
// may be 0 (then out gets na + nb zero words). out must not overlap a or b.
template <typename W>
void basecase_mul(W* out, const W* a, uint64_t na, const W* b, uint64_t nb);

}  // namespace kvp
