// The twiddled layer of the Code 17 transform: the power-of-two levels of one
// prime across points, each residue twiddled by its point and its position in
// the point, so that the fixed-length kernel run on every point afterwards
// completes a transform of length L * 2^a (L the plan's row length).
//
// A point is the plan's `row_vecs` vectors (lane i of vector v is position
// 4v + i) in a slot of `prime_stride` vectors; strides and offsets below
// count slots. Only the first `row_vecs` vectors of a slot are read or
// written.
//
// With M = L * 2^row, w the root of order M of the record's vector tables and
// point t standing for point col + t * 2^(row - a) of a transform of length M,
// the forward layer leaves in point s, position e,
//   sum_t x_t[e] * w^(((col + t * 2^(row - a)) * L + e) * bitrev_a(s));
// the inverse layer takes that order back with w^-1 and returns 2^a times
// the forward's input. Forward inputs |x| <= 2p, outputs |y| <= 2p; inverse
// inputs |x| <= 6p (a lone radix-4 leaf takes 7p), outputs |y| <= (7p + 1)/2.
// Needs row >= a >= 2, col < 2^(row - a) and the vector tables up to level
// row_log + row. Nothing is checked.
//
// C17Layer is a namespace: the plain, full-block and inner layers add their
// routines to it from their own headers; the plain layer's are this layer's
// routines over the column forms.
#pragma once

#include <cstdint>

#include "transforms/c17/tables/c17_lift_scope.h"

namespace kvp {

struct C17Prime;
struct C17Plan;

KVP_C17_LIFT_STEPS_BEGIN

namespace C17Layer {

// The four directions of the two across-point layers: the twiddled forms or
// the column forms of the butterflies (c17_butterflies.h).
enum class LayerForms { twiddled_forward, twiddled_inverse, plain_forward, plain_inverse };

// One body for both layers in one direction (c17_layer_recursion.h); the
// layers' names below and in c17_plain_layer.h stand for its routines.
template <LayerForms Forms>
struct AcrossLayer {
    // The 2^a points at data + t * s slots.
    static void whole(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t s, int64_t* data, uint32_t row,
                      uint64_t col);
    // `count` transforms of 2^d points: transform i starts i * step slots
    // after data, its points stride slots apart, its column col + i * 2^shift.
    static void strided(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                        uint64_t stride, uint64_t step, uint32_t row, uint64_t col, uint32_t shift);
    // `count` transforms of 2^d points at stride s, transform i starting
    // i * s * 2^d slots after data, all at the same row and column.
    static void blocks(const C17Prime* prime, const C17Plan* plan, uint32_t d, uint64_t count, int64_t* data,
                       uint64_t s, uint32_t row, uint64_t col);
    // The leaves: one transform of 4 or 8 points at data + t * s slots.
    static void radix4(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s, uint32_t row,
                       uint64_t col) {
        whole(prime, plan, 2, s, data, row, col);
    }
    static void radix8(const C17Prime* prime, const C17Plan* plan, int64_t* data, uint64_t s, uint32_t row,
                       uint64_t col) {
        whole(prime, plan, 3, s, data, row, col);
    }
    // Type 2 (radix 4) or 3 (radix 8) runs the matching leaf or batch of
    // leaves (strides and steps in slots) and reports 1; any other type
    // touches nothing and reports 0.
    static int32_t dispatch_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* data, uint64_t s,
                                 uint32_t row, uint64_t col);
    static int32_t dispatch_batch(const C17Prime* prime, const C17Plan* plan, int32_t type, uint64_t count,
                                  int64_t* data, uint64_t stride, uint64_t step, uint32_t row, uint64_t col,
                                  uint64_t col_step);
};

using TwiddledForward = AcrossLayer<LayerForms::twiddled_forward>;
using TwiddledInverse = AcrossLayer<LayerForms::twiddled_inverse>;

inline constexpr auto& forward_twiddled = TwiddledForward::whole;
inline constexpr auto& inverse_twiddled = TwiddledInverse::whole;
inline constexpr auto& forward_twiddled_strided = TwiddledForward::strided;
inline constexpr auto& inverse_twiddled_strided = TwiddledInverse::strided;
inline constexpr auto& forward_twiddled_blocks = TwiddledForward::blocks;
inline constexpr auto& inverse_twiddled_blocks = TwiddledInverse::blocks;
inline constexpr auto& forward_twiddled_radix4 = TwiddledForward::radix4;
inline constexpr auto& forward_twiddled_radix8 = TwiddledForward::radix8;
inline constexpr auto& inverse_twiddled_radix4 = TwiddledInverse::radix4;
inline constexpr auto& inverse_twiddled_radix8 = TwiddledInverse::radix8;

// The levels the first half of a transform of 2^a points takes (a >= 4):
// 3 * floor(a / 6) from 6 on, else floor(a / 2).
constexpr uint32_t twiddled_split(uint32_t a) { return a >= 6 ? 3 * (a / 6) : a / 2; }

}  // namespace C17Layer

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
