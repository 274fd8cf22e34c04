// The stage-side outer layer of Code 17: one column of 2^c transform rows
// of every prime between the operand's words and the packed spectrum.
// forward_load fetches every row of the column from the input stage,
// transforms along the column, multiplies each result row by its running
// twiddle and writes the rows packed; inverse_store reads the packed rows,
// applies the running twiddles, transforms back and hands every row to the
// output stage, returning the OR of the stage's check words.
//
// Column row t is stage row b + t * g and packed row data + t * g *
// `packed_row` + i * `packed_prime` vectors for prime i; working row t of
// prime i is at work + t * `row_stride` + i * `prime_stride` vectors (room
// for 2^c rows). With w the root of order 2^c and psi that of 2^(c + 1):
//   X_m = sum_t x_t w^(t m)           (cyclic, `cyclic` nonzero)
//   X_m = sum_t x_t psi^t w^(t m)     (twisted, zero; only the low 8 bits
//                                      count)
// packed row r = X_bitrev_c(r) times the running twiddle of entry r
// (vector j: current * step^j), canonical. The inverse takes packed row r
// as Y_r, times its running twiddle, and gives the stage as row b + t g
// y_t = sum_r Y_r w^(-t bitrev_c(r)) (twisted: times psi^(-t)), unscaled.
// Both leave `current` of the column's entries at current * step^Q.
//
// c = 2 and 3 are the outer leaves (R stage calls and one radix-R step with
// the running twiddles); larger columns split c = h + (c - h), h =
// `load_split`(c) the packing layer's bits: the recursive step takes the
// c - h, the outer row layer the h. Prime i's entries start at
// context.entries + (i << log_entries), log_entries >= c. The stage rows
// must lie within (p - 1)/2, and the recursive step's forward results within
// 2p, the row layer's inputs (beyond that its sums lose exactness). Nothing
// is checked; nothing fences.
#pragma once

#include <cstdint>

#include "transforms/c17/tables/c17_lift_scope.h"

namespace kvp {

struct C17Tables;
struct C17Plan;
struct C17TwiddleContext;
class InputStage;
class OutputStage;

KVP_C17_LIFT_STEPS_BEGIN

namespace C17Outer {

// h of a column of 2^c rows (c >= 4): min(c - 2, 3) up to 6, then 3
// floor(floor(c / 2) / 3).
uint32_t load_split(uint32_t c);

void forward_load(const C17Tables* tables, const C17Plan* plan, uint8_t cyclic, InputStage& stage, uint64_t b,
                  uint32_t c, int64_t* work, int64_t* scratch, int64_t* data, uint64_t g,
                  const C17TwiddleContext& context);
uint64_t inverse_store(const C17Tables* tables, const C17Plan* plan, uint8_t cyclic, OutputStage& stage, uint64_t b,
                       uint32_t c, int64_t* work, int64_t* scratch, const int64_t* data, uint64_t g,
                       const C17TwiddleContext& context);

// The outer leaf of c = 2 or 3 of their kind, reporting true; false,
// touching nothing, otherwise. The inverse ones OR into *result.
bool try_leaf_forward(const C17Tables* tables, const C17Plan* plan, InputStage& stage, uint64_t b, uint32_t c,
                      int64_t* work, int64_t* scratch, int64_t* data, uint64_t g, const C17TwiddleContext& context);
bool try_leaf_forward_twisted(const C17Tables* tables, const C17Plan* plan, InputStage& stage, uint64_t b,
                              uint32_t c, int64_t* work, int64_t* scratch, int64_t* data, uint64_t g,
                              const C17TwiddleContext& context);
bool try_leaf_inverse(const C17Tables* tables, const C17Plan* plan, uint64_t* result, OutputStage& stage, uint64_t b,
                      uint32_t c, int64_t* work, int64_t* scratch, const int64_t* data, uint64_t g,
                      const C17TwiddleContext& context);
bool try_leaf_inverse_twisted(const C17Tables* tables, const C17Plan* plan, uint64_t* result, OutputStage& stage,
                              uint64_t b, uint32_t c, int64_t* work, int64_t* scratch, const int64_t* data,
                              uint64_t g, const C17TwiddleContext& context);

}  // namespace C17Outer

// The outer leaves of 4 and 8 rows.
using C17OuterLeafForward = void(const C17Tables* tables, const C17Plan* plan, InputStage& stage, uint64_t b,
                                 int64_t* work, int64_t* scratch, int64_t* data, uint64_t g,
                                 const C17TwiddleContext& context);
using C17OuterLeafInverse = void(const C17Tables* tables, const C17Plan* plan, uint64_t* result, OutputStage& stage,
                                 uint64_t b, int64_t* work, int64_t* scratch, const int64_t* data, uint64_t g,
                                 const C17TwiddleContext& context);
C17OuterLeafForward c17_outer_leaf4_fwd, c17_outer_leaf4_fwd_twisted, c17_outer_leaf8_fwd,
    c17_outer_leaf8_fwd_twisted;
C17OuterLeafInverse c17_outer_leaf4_inv, c17_outer_leaf4_inv_twisted, c17_outer_leaf8_inv,
    c17_outer_leaf8_inv_twisted;

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
