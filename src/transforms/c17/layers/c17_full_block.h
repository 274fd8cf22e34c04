// The full-block operations of Code 17: a block of 2^a consecutive point
// slots of one prime (a >= 2; slot size `prime_stride`) taken, depth first,
// to its spectrum (the twiddled layer at row a, column 0, then slot 0 on
// every point), squared in place (slot 4 between the forward and inverse
// levels of every leaf) or multiplied by a second block's spectrum (slot 5;
// the other block is only read). No scaling: forward then inverse across
// points gives 2^a, the slots their own factor.
//
// The `dispatch_` copies take type 2 (radix 4) or 3 (radix 8) and report 1,
// any other type touches nothing and reports 0; nothing calls them.
#pragma once

#include <cstdint>

#include "transforms/c17/layers/c17_twiddled_layer.h"

namespace kvp {

KVP_C17_LIFT_STEPS_BEGIN

namespace C17Layer {

void forward_full(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* data);
void square_full(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* data);
void multiply_full(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* data, const int64_t* other);

// n consecutive blocks of 2^a points (data and other advancing together).
void square_full_repeat(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t n, int64_t* data);
void multiply_full_repeat(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t n, int64_t* data,
                          const int64_t* other);

void forward_full_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* data);
void forward_full_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* data);
void square_full_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* data);
void square_full_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* data);
void multiply_full_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* data, const int64_t* other);
void multiply_full_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* data, const int64_t* other);

int32_t dispatch_full_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* data);
int32_t dispatch_square_full_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* data);
int32_t dispatch_multiply_full_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* data,
                                    const int64_t* other);

}  // namespace C17Layer

// forward_full on n consecutive blocks of 2^a points.
void c17_layer_repeat(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t n, int64_t* data);

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
