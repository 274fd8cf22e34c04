// The outer boundary layer of Code 17: the first levels of one prime's
// transform of 2^row points across the main packed array, and the last
// levels of its inverse. The forward's first radix-4 or radix-8 step reads
// the prime's packed points (streaming loads) into the work area; the levels
// below run in place there through the plain layer. The inverse mirrors it:
// the plain layer first, then a step that streams canonical residues back.
// One twiddle pair per point pair (the record's pair levels), broadcast over
// the point; nothing scales.
//
// Work point m of a column at distance s starts at work + m * s *
// `prime_stride` vectors (its spare vector is never touched); packed point m
// at packed + m * s2 * `packed_row` vectors, packed already at its prime.
// Distances and steps count points.
//
// For a column of 2^a points at row r and column col, with w = w_(2^r) and
// x_m the column's packed points in order of distance, the forward leaves in
// work point bitrev_a(k) a value congruent to
//   sum_m x_m w^((col + m 2^(r - a)) k);
// the inverse, from such values, writes into packed point m the canonical
// residue of 2^a x_m and leaves intermediate values in the work area.
// Forward outputs are within 2p; inverse inputs as the top-level butterflies
// and the plain layer's inverse accept (4p wherever column 0 is reached).
// Needs row >= a >= 2, col < 2^(row - a), c a multiple of 16, aligned points
// and the pair levels up to row. Nothing is checked; nothing fences.
#pragma once

#include <cstdint>

#include "transforms/c17/tables/c17_lift_scope.h"

namespace kvp {

struct C17Prime;
struct C17Plan;

KVP_C17_LIFT_STEPS_BEGIN

namespace C17Boundary {

// count columns of 2^f points: column i is the work points work + (i t +
// m s) W and the packed points packed + (i t2 + m s2) P, at column col +
// i * 2^shift. f = 2 and 3 need count >= 2 when col is 0 (the top-level
// butterflies' rule); the layer's own calls pass at least 4.
void forward_columns(const C17Prime* prime, const C17Plan* plan, uint32_t f, uint64_t count, int64_t* work,
                     uint64_t s, uint64_t t, const int64_t* packed, uint64_t s2, uint64_t t2, uint32_t row,
                     uint64_t col, uint32_t shift);
void inverse_columns(const C17Prime* prime, const C17Plan* plan, uint32_t f, uint64_t count, int64_t* work,
                     uint64_t s, uint64_t t, int64_t* packed, uint64_t s2, uint64_t t2, uint32_t row, uint64_t col,
                     uint32_t shift);

// One column of 2^a points (a >= 2).
void forward(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, uint64_t s,
             const int64_t* packed, uint64_t s2, uint32_t row, uint64_t col);
void inverse(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, uint64_t s, int64_t* packed,
             uint64_t s2, uint32_t row, uint64_t col);

// Lone columns of 4 and 8 points: at column 0, and at any column (column 0
// there is the column-0 step, the same residues).
void radix4_forward(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, const int64_t* packed,
                    uint64_t s2);
void radix8_forward(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, const int64_t* packed,
                    uint64_t s2);
void radix4_forward_twiddled(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s,
                             const int64_t* packed, uint64_t s2, uint32_t row, uint64_t col);
void radix8_forward_twiddled(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s,
                             const int64_t* packed, uint64_t s2, uint32_t row, uint64_t col);
void radix4_inverse(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, int64_t* packed,
                    uint64_t s2);
void radix8_inverse(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, int64_t* packed,
                    uint64_t s2);
void radix4_inverse_twiddled(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s,
                             int64_t* packed, uint64_t s2, uint32_t row, uint64_t col);
void radix8_inverse_twiddled(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s,
                             int64_t* packed, uint64_t s2, uint32_t row, uint64_t col);

// The levels the first part of a column takes (a >= 4): 2 at 4, 3 at 5 to
// 11, else 3 * floor(a / 6); the inner layer's rule.
constexpr uint32_t split(uint32_t a) {
    if (a <= 6) return a - 2 < 3 ? a - 2 : 3;
    const uint32_t h = a / 2;
    return h == 3 ? 3 : 3 * ((h - 3) / 3) + 3;
}

}  // namespace C17Boundary

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
