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

#include "transforms/c17/layers/c17_twiddled_layer.h"

namespace kvp {

KVP_C17_LIFT_STEPS_BEGIN

namespace C17Layer {

using PlainForward = AcrossLayer<LayerForms::plain_forward>;
using PlainInverse = AcrossLayer<LayerForms::plain_inverse>;

// The 2^a points at data + t * s slots; `count` transforms strided or in
// blocks as in the twiddled layer. Each block is a whole transform of its
// own, so at column 0 each ends in column-0 leaves.
inline constexpr auto& forward_plain = PlainForward::whole;
inline constexpr auto& inverse_plain = PlainInverse::whole;
inline constexpr auto& forward_plain_strided = PlainForward::strided;
inline constexpr auto& inverse_plain_strided = PlainInverse::strided;
inline constexpr auto& forward_plain_blocks = PlainForward::blocks;
inline constexpr auto& inverse_plain_blocks = PlainInverse::blocks;

// The column-0 leaves: 4 or 8 points at data + t * s slots; at column 0 the
// row only names tables that block never reads.
template <class Layer, uint32_t Bits>
void plain_column0_leaf(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s);
inline constexpr auto& forward_plain_radix4 = plain_column0_leaf<PlainForward, 2>;
inline constexpr auto& forward_plain_radix8 = plain_column0_leaf<PlainForward, 3>;
inline constexpr auto& inverse_plain_radix4 = plain_column0_leaf<PlainInverse, 2>;
inline constexpr auto& inverse_plain_radix8 = plain_column0_leaf<PlainInverse, 3>;

// The leaves at any column (column 0 included, with its pair 1 as the root).
inline constexpr auto& forward_plain_radix4_col = PlainForward::radix4;
inline constexpr auto& forward_plain_radix8_col = PlainForward::radix8;
inline constexpr auto& inverse_plain_radix4_col = PlainInverse::radix4;
inline constexpr auto& inverse_plain_radix8_col = PlainInverse::radix8;

// The matching leaf (the column-0 one when col is 0) or batch of leaves.
// Nothing calls them: the routines above decide inline.
inline constexpr auto& dispatch_plain_leaf = PlainForward::dispatch_leaf;
inline constexpr auto& dispatch_inverse_plain_leaf = PlainInverse::dispatch_leaf;
inline constexpr auto& dispatch_plain_batch = PlainForward::dispatch_batch;
inline constexpr auto& dispatch_inverse_plain_batch = PlainInverse::dispatch_batch;

}  // namespace C17Layer

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
