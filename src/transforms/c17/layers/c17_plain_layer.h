// The plain layer of the Code 17 transform: the power-of-two levels of one
// prime across points with one twiddle per point pair, the same for every
// position of the points. It is a transform of length 2^a run on each
// position on its own; the outer path applies the position twiddles in
// steps of its own.
//
// Points, slots, strides, rows and columns, the split and the point orders
// are the twiddled layer's (c17_twiddled_layer.h); only the tables differ:
// column t of row m is the single pair t of the record's pair level m
// (w_(2^m)^t), broadcast over the point. With point t standing for point
// col + t * 2^(row - a) of a transform of 2^row points, the forward leaves
// in point s, position e,
//   sum_t x_t[e] * w^((col + t * 2^(row - a)) * bitrev_a(s)),  w = w_(2^row);
// the inverse takes that order back with w^-1 and returns 2^a times the
// forward's input. Of the plan only `row_vecs` and `row_vecs_pad` are read.
//
// Leaves at column 0 need no product by 1: they read only the fixed fourth
// and eighth roots (pair levels 2 and 3), whatever the row; every transform
// and block at column 0 ends in them. Bounds, as stored signed values:
//   forward: inputs |x| <= 2p, outputs |y| <= 2p; the column-0 radix-4 leaf
//     takes 4p, both column-0 leaves write (3p + 1)/2;
//   inverse: inputs |x| <= 6p (a lone radix-4 column leaf 7p; 4p wherever
//     column 0 is reached first, so for any transform at column 0), outputs
//     |y| <= (7p + 1)/2; the column-0 leaves write (3p + 1)/2 (radix 4) and
//     (5p + 1)/2 (radix 8).
// Needs row >= a >= 2, col < 2^(row - a) and the pair levels up to row.
// Nothing is checked.
#pragma once

#include <cstdint>

#include "transforms/c17/tables/c17_lift_scope.h"

namespace kvp {

struct C17Prime;
struct C17Plan;

KVP_C17_LIFT_STEPS_BEGIN

namespace C17Layer {

// The 2^a points at data + t * s slots.
void forward_plain(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t s, int64_t* data, uint32_t row,
                   uint64_t col);
void inverse_plain(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t s, int64_t* data, uint32_t row,
                   uint64_t col);

// `count` transforms of 2^d points: transform i starts i * step slots after
// data, its points stride slots apart, its column col + i * 2^shift.
void forward_plain_strided(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                           uint64_t stride, uint64_t step, uint32_t row, uint64_t col, uint32_t shift);
void inverse_plain_strided(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                           uint64_t stride, uint64_t step, uint32_t row, uint64_t col, uint32_t shift);

// `count` transforms of 2^d points at stride s, transform i starting
// i * s * 2^d slots after data, all at the same row and column; each is a
// whole transform of its own, so at column 0 each ends in column-0 leaves.
void forward_plain_blocks(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                          uint64_t s, uint32_t row, uint64_t col);
void inverse_plain_blocks(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                          uint64_t s, uint32_t row, uint64_t col);

// The column-0 leaves: 4 or 8 points at data + t * s slots.
void forward_plain_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s);
void forward_plain_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s);
void inverse_plain_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s);
void inverse_plain_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s);

// The leaves at any column (column 0 included, with its pair 1 as the root).
void forward_plain_radix4_col(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s, uint32_t row,
                              uint64_t col);
void forward_plain_radix8_col(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s, uint32_t row,
                              uint64_t col);
void inverse_plain_radix4_col(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s, uint32_t row,
                              uint64_t col);
void inverse_plain_radix8_col(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s, uint32_t row,
                              uint64_t col);

// Type 2 (radix 4) or 3 (radix 8) runs the matching leaf (the column-0 one
// when col is 0) or batch of leaves (strides and steps in slots) and
// reports 1; any other type touches nothing and reports 0. Nothing calls
// them: the routines above decide inline.
int32_t dispatch_plain_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* data, uint64_t s,
                            uint32_t row, uint64_t col);
int32_t dispatch_inverse_plain_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* data,
                                    uint64_t s, uint32_t row, uint64_t col);
int32_t dispatch_plain_batch(const C17Prime* prime, const C17Plan* plan, int32_t type, uint64_t count, int64_t* data,
                             uint64_t stride, uint64_t step, uint32_t row, uint64_t col, uint64_t col_step);
int32_t dispatch_inverse_plain_batch(const C17Prime* prime, const C17Plan* plan, int32_t type, uint64_t count,
                                     int64_t* data, uint64_t stride, uint64_t step, uint32_t row, uint64_t col,
                                     uint64_t col_step);

}  // namespace C17Layer

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
