// The inner layer of the Code 17 in-cache operations: the outermost levels of
// a block of 2^a points of one prime, between the packed block and the work
// area. The forward reads the packed points once (streaming loads) and
// leaves everything in the work area; the inverse writes them once,
// canonical (streaming stores). Levels below the first two or three of a
// stage run in the twiddled layer.
//
// Work point m at work + m * `prime_stride` vectors (stride W), packed point
// m of the prime at data + m * `packed_row` vectors (stride P; the caller
// passes data at its prime). Distances and steps count points.
//
// For a block at row L and column e, with tau = w_N^(e L' + pos) (N = L' 2^L,
// L' the row length, pos the position in the point) and w = w_N^(L' 2^(L-a)),
// the forward block leaves in work point bitrev_a(k) a value congruent to
// tau^k sum_m x_m w^(m k), |y| <= 2p; the inverse block writes into packed
// point m the canonical residue of sum_k y_k tau^-k w^(-m k) = 2^a x_m.
// Inverse inputs as the inverse stores accept (c17_packed_butterflies.h).
//
// C17Layer is the namespace of c17_twiddled_layer.h.
#pragma once

#include <cstdint>

#include "transforms/c17/layers/c17_twiddled_layer.h"

namespace kvp {

KVP_C17_LIFT_STEPS_BEGIN

namespace C17Layer {

// count sub-blocks of 2^f points: sub-block j is the points work + (j t +
// m s) W and data + (j t2 + m s2) P, m < 2^f, at column col + j * 2^shift.
// A caller's first stage of a block passes count = 2^(a - f), s = s2 =
// count, t = t2 = 1, row a, column 0, shift 0.
void forward_inner(const C17Prime* prime, const C17Plan* plan, int32_t f, uint64_t count, int64_t* work, uint64_t s,
                   uint64_t t, const int64_t* data, uint64_t s2, uint64_t t2, int32_t row, uint64_t col,
                   uint32_t shift);
void inverse_inner(const C17Prime* prime, const C17Plan* plan, int32_t f, uint64_t count, int64_t* work, uint64_t s,
                   uint64_t t, int64_t* data, uint64_t s2, uint64_t t2, int32_t row, uint64_t col, uint32_t shift);

// One block of 2^a points (a >= 2) at distances s (work) and s2 (packed).
void forward_inner_block(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, uint64_t s,
                         const int64_t* data, uint64_t s2, int32_t row, uint64_t col);
void inverse_inner_block(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, uint64_t s,
                         int64_t* data, uint64_t s2, int32_t row, uint64_t col);

// Blocks of 4 and 8 points: the packed-input steps and their mirrors.
void forward_inner_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s,
                          const int64_t* data, uint64_t s2, int32_t row, uint64_t col);
void forward_inner_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s,
                          const int64_t* data, uint64_t s2, int32_t row, uint64_t col);
void inverse_inner_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, int64_t* data,
                          uint64_t s2, int32_t row, uint64_t col);
void inverse_inner_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, int64_t* data,
                          uint64_t s2, int32_t row, uint64_t col);

// The levels the first part of an inner block takes (a >= 4): 2 at 4, 3 at
// 5, else 3 * floor(a / 6).
constexpr uint32_t inner_split(uint32_t a) { return a == 4 ? 2 : a == 5 ? 3 : 3 * (a / 6); }

}  // namespace C17Layer

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
