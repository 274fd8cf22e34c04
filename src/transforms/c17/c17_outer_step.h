// The recursive step of Code 17's stage-side outer layer: a sub-column of
// 2^c transform rows of every prime, transformed in place in the task's
// working rows, each row fetched from the input stage right before the
// first butterfly that needs it (forward) or handed to the output stage
// right after its last one (inverse).
//
// Working row t of the sub-column (t = 0 .. 2^c - 1) is prime i's row at
// work + t * work_step * `row_stride` + i * `prime_stride` vectors; the
// stage row of t is b + t * row_step. The sub-column sits at `column` of a
// whole column of 2^total_log rows: its row t is row column + t *
// 2^(total_log - c) there (n_t). With w the root of order 2^total_log and
// psi that of twice the order:
//   forward, cyclic:  working row s = sum_t x_t w^(k n_t), k = bitrev_c(s);
//   forward, twisted: working row s = sum_t x_t psi^((2k + 1) n_t);
//   inverse: the mirror, the output stage getting y_t = sum_k Y_k w^(-k n_t)
//   (twisted psi^(-(2k + 1) n_t)) for working row bitrev_c(k) = Y_k,
// unscaled, and the call returning the OR of the stage's check words. The
// forward leaves leave values within 2p from stage rows within (p - 1)/2;
// the output stage gets values within 6.5p.
//
// c = 2 and 3 are leaves: R stage calls fused with one radix-R butterfly
// across the rows (the twist in the leaves alone); larger sub-columns
// recurse on interleaved sub-columns of h = `step_split`(c) rows bits and
// combine them with the plain layer on groups of 2^(c - h) rows. The input
// stage's hint is the next row of the same leaf, all ones on a leaf's last.
//
// Needs c >= 2, total_log >= c, column < 2^(total_log - c), pair levels up
// to total_log (twisted total_log + 1) both ways, aligned rows. Nothing is
// checked; nothing fences.
#pragma once

#include <cstdint>

#include "transforms/c17/tables/c17_lift_scope.h"

namespace kvp {

struct C17Tables;
struct C17Plan;
class InputStage;
class OutputStage;

KVP_C17_LIFT_STEPS_BEGIN

namespace C17Outer {

// h, the recursion's row bits of a sub-column of 2^c rows (c >= 4):
// 3 floor(c / 6), or floor(c / 2) where that is 0.
uint32_t step_split(uint32_t c);

// `cyclic`: only its low 8 bits count; zero is the twisted transform.
void step_forward(const C17Tables* tables, const C17Plan* plan, uint8_t cyclic, InputStage& stage, uint64_t b,
                  uint64_t row_step, uint32_t c, int64_t* work, uint64_t work_step, uint32_t total_log,
                  uint64_t column, int64_t* scratch);
uint64_t step_inverse(const C17Tables* tables, const C17Plan* plan, uint8_t cyclic, OutputStage& stage, uint64_t b,
                      uint64_t row_step, uint32_t c, int64_t* work, uint64_t work_step, uint32_t total_log,
                      uint64_t column, int64_t* scratch);

// count sub-columns in turn: sub-column i from stage row b + i *
// first_step, working rows from work + i * work_next * `row_stride`
// vectors, at column column_base + (i << column_shift).
void step_forward_columns(const C17Tables* tables, const C17Plan* plan, uint8_t cyclic, InputStage& stage,
                          uint64_t b, uint64_t row_step, uint64_t first_step, uint32_t c, uint64_t count,
                          int64_t* work, uint64_t work_step, uint64_t work_next, uint32_t total_log,
                          uint64_t column_base, uint32_t column_shift, int64_t* scratch);
uint64_t step_inverse_columns(const C17Tables* tables, const C17Plan* plan, uint8_t cyclic, OutputStage& stage,
                              uint64_t b, uint64_t row_step, uint64_t first_step, uint32_t c, uint64_t count,
                              int64_t* work, uint64_t work_step, uint64_t work_next, uint32_t total_log,
                              uint64_t column_base, uint32_t column_shift, int64_t* scratch);

// The leaf of c = 2 or 3 of their kind, reporting true; false, touching
// nothing, for any other c. The steps make the same test inline.
bool try_step_leaf_forward(const C17Tables* tables, const C17Plan* plan, InputStage& stage, uint64_t b,
                           uint64_t row_step, uint32_t c, int64_t* work, uint64_t work_step, uint32_t total_log,
                           uint64_t column, int64_t* scratch);
bool try_step_leaf_forward_twisted(const C17Tables* tables, const C17Plan* plan, InputStage& stage, uint64_t b,
                                   uint64_t row_step, uint32_t c, int64_t* work, uint64_t work_step,
                                   uint32_t total_log, uint64_t column, int64_t* scratch);
bool try_step_leaf_inverse(const C17Tables* tables, const C17Plan* plan, OutputStage& stage, uint64_t b,
                           uint64_t row_step, uint32_t c, int64_t* work, uint64_t work_step, uint32_t total_log,
                           uint64_t column, int64_t* scratch, uint64_t* result);
bool try_step_leaf_inverse_twisted(const C17Tables* tables, const C17Plan* plan, OutputStage& stage, uint64_t b,
                                   uint64_t row_step, uint32_t c, int64_t* work, uint64_t work_step,
                                   uint32_t total_log, uint64_t column, int64_t* scratch, uint64_t* result);

}  // namespace C17Outer

// The step leaves of 4 and 8 rows; the inverse ones OR the stage's check
// words into *result, which they never clear.
using C17StepLeafForward = void(const C17Tables* tables, const C17Plan* plan, InputStage& stage, uint64_t b,
                                uint64_t row_step, int64_t* work, uint64_t work_step, uint32_t total_log,
                                uint64_t column, int64_t* scratch);
using C17StepLeafInverse = void(const C17Tables* tables, const C17Plan* plan, OutputStage& stage, uint64_t b,
                                uint64_t row_step, int64_t* work, uint64_t work_step, uint32_t total_log,
                                uint64_t column, int64_t* scratch, uint64_t* result);
C17StepLeafForward c17_step_leaf4_fwd, c17_step_leaf8_fwd, c17_step_leaf4_fwd_twisted, c17_step_leaf8_fwd_twisted;
C17StepLeafInverse c17_step_leaf4_inv, c17_step_leaf8_inv, c17_step_leaf4_inv_twisted, c17_step_leaf8_inv_twisted;

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
