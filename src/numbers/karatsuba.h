// Karatsuba products and squares of word arrays, their windowed forms (only
// the product words [s, e) are written) and the scratch each one needs.
//
// Operands are least significant word first; high zero words are allowed.
// A full product of a- and b-word operands writes exactly a + b words. Out
// never overlaps an operand or the scratch; the kernels never allocate and
// check nothing: scratch must hold what the matching *_scratch function says.
//
// 32-bit words compute as pairs through the 64-bit kernels (the same words
// as any exact product); their scratch formulas keep the 32-bit thresholds.
#pragma once

#include <cstdint>

#include "numbers/mul_cutoffs.h"

namespace kvp {

// Sum over the recursion levels of the length rounded up to even: start with
// m; while m >= threshold add m rounded up to even, then m = ceil(m / 2).
uint64_t karatsuba_level_sum(uint64_t m, uint64_t threshold);

// Scratch in words (W) of karatsuba_sqr / sqr_dispatch of n words.
template <typename W>
uint64_t karatsuba_sqr_scratch(uint64_t n);
// Scratch in words (W) of karatsuba_mul_rec of two n-word operands.
template <typename W>
uint64_t karatsuba_mul_rec_scratch(uint64_t n);
// Scratch in words (W) of karatsuba_mul whose shorter operand has m words;
// 0 below the multiply threshold.
template <typename W>
uint64_t karatsuba_mul_scratch(uint64_t m);
// Scratch in bytes of the windowed forms, given the same arguments (the
// operand cuts are applied first).
template <typename W>
uint64_t sqr_window_scratch(uint64_t s, uint64_t e, uint64_t n);
template <typename W>
uint64_t mul_window_equal_scratch(uint64_t s, uint64_t e, uint64_t n);
template <typename W>
uint64_t mul_window_scratch(uint64_t s, uint64_t e, uint64_t na, uint64_t nb);
// Work area in bytes (unrounded) of a basecase/Karatsuba multiplier for a
// product of n words of W.
template <typename W>
uint64_t bkt_work_bytes(uint64_t n);

// out[0 .. 2n) = in^2 by one or more Karatsuba levels; n >= 2. The scratch
// formula holds from the square threshold up (below it sqr_dispatch takes
// the schoolbook square and needs none).
template <typename W>
void karatsuba_sqr(W* out, const W* in, uint64_t n, W* scratch);
// Basecase or Karatsuba square by the square threshold; n >= 1.
template <typename W>
void sqr_dispatch(W* out, const W* in, uint64_t n, W* scratch);
// out[0 .. 2n) = a * b for two n-word operands; n >= 1 (the schoolbook
// product below the multiply threshold).
template <typename W>
void karatsuba_mul_rec(W* out, const W* a, const W* b, uint64_t n, W* scratch);
// Basecase or karatsuba_mul_rec by the multiply threshold; n >= 1.
template <typename W>
void mul_equal_dispatch(W* out, const W* a, const W* b, uint64_t n, W* scratch);
// out[0 .. na + nb) = a * b for any lengths >= 1, basecase or Karatsuba.
template <typename W>
void karatsuba_mul(W* out, const W* a, uint64_t na, const W* b, uint64_t nb, W* scratch);

// Windows [s, e) of a square / product, 0 <= s < e <= product length.
// Operand words that reach only below s or at e and above are dropped first,
// so carries from dropped low words are not included.
template <typename W>
void sqr_window(W* out, uint64_t s, uint64_t e, const W* in, uint64_t n, W* scratch);
template <typename W>
void mul_window_equal(W* out, uint64_t s, uint64_t e, const W* a, const W* b, uint64_t n, W* scratch);
template <typename W>
void mul_window(W* out, uint64_t s, uint64_t e, const W* a, uint64_t na, const W* b, uint64_t nb, W* scratch);

}  // namespace kvp
