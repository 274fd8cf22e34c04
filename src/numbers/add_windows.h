// Sums and differences of two floats over a window [lo, hi) of absolute word
// positions. Operand words outside the window are never read; an operand
// contributes zeros where it has no words. The destination's position j is
// written at its words + (j - exponent): callers set exponent = lo and check
// the capacity first.
//
// Long windows run in parallel blocks (context task count and Parallelizer);
// the words and the carry are the same for any task count.
#pragma once

#include <cstdint>

namespace kvp {

struct ComputeContext;
template <typename W> class BigFloat;

// dest[lo, hi) = (A + B + carry_in) cut to the window; returns the carry out
// of position hi - 1 (0 or 1). An empty window returns the carry-in.
template <typename W>
uint64_t uadd_window(BigFloat<W>& dest, const ComputeContext& context, uint64_t carry_in, const BigFloat<W>& a,
                     const BigFloat<W>& b, int64_t lo, int64_t hi);

// dest[lo, hi) = (A - B - borrow_in) cut to the window; returns the borrow
// out (0 or 1).
template <typename W>
uint64_t usub_window(BigFloat<W>& dest, const ComputeContext& context, uint64_t borrow_in, const BigFloat<W>& a,
                     const BigFloat<W>& b, int64_t lo, int64_t hi);

}  // namespace kvp
