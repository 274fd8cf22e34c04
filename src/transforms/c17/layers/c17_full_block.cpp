/*
 * Applies the forward, squaring and multiplying operations to whole blocks by handing a shape to
 * the shared block walk. Each entry point builds the shape for its data pointer, then picks a
 * route: one block of 2^a points, n blocks in a row, a fixed radix-4 or radix-8 leaf, or a leaf
 * chosen by type. The shape type is what sets the three operations apart, and nothing is stored
 * here between calls.
 */
#include "transforms/c17/layers/c17_full_block.h"

#include "transforms/c17/layers/c17_block_walk.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN

namespace {

using namespace c17_walk;

// The full-block shapes: blocks of consecutive slots; square and product
// keep nothing.
ForwardFull fwd(const C17Plan* plan, int64_t* data) { return {data, plan->prime_stride}; }
SquareKeep sqr(const C17Plan* plan, int64_t* data) { return {data, plan->prime_stride, nullptr, 0}; }
// `other` stays a pointer to const here, so the product can only land in `data`.
MultiplyKeep mul(const C17Plan* plan, int64_t* data, const int64_t* other) {
    return {data, plan->prime_stride, other, nullptr, 0};
}

}  // namespace

// Defined outside C17Layer, as it is declared; moved inside, it would be a different function and
// its callers would no longer link.
void c17_layer_repeat(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t n, int64_t* data) {
    Walk<ForwardFull>::repeat(prime, plan, a, n, fwd(plan, data));
}

namespace C17Layer {

void forward_full(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* data) {
    Walk<ForwardFull>::one(prime, plan, a, fwd(plan, data));
}
void square_full(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* data) {
    Walk<SquareKeep>::one(prime, plan, a, sqr(plan, data));
}
void multiply_full(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* data, const int64_t* other) {
    Walk<MultiplyKeep>::one(prime, plan, a, mul(plan, data, other));
}

void square_full_repeat(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t n, int64_t* data) {
    Walk<SquareKeep>::repeat(prime, plan, a, n, sqr(plan, data));
}
// With a = 2 and n = 3 this covers 12 consecutive slots of `data` and reads the matching 12 of
// `other`.
void multiply_full_repeat(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t n, int64_t* data,
                          const int64_t* other) {
    Walk<MultiplyKeep>::repeat(prime, plan, a, n, mul(plan, data, other));
}

// The fixed forms skip the choice by `a`: four slots are two levels (a = 2), eight are three (a =
// 3), and the block must hold that many.
void forward_full_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* data) {
    leaf<4>(prime, plan, 1, fwd(plan, data));
}
void forward_full_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* data) {
    leaf<8>(prime, plan, 1, fwd(plan, data));
}
void square_full_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* data) {
    leaf<4>(prime, plan, 1, sqr(plan, data));
}
void square_full_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* data) {
    leaf<8>(prime, plan, 1, sqr(plan, data));
}
void multiply_full_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* data, const int64_t* other) {
    leaf<4>(prime, plan, 1, mul(plan, data, other));
}
void multiply_full_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* data, const int64_t* other) {
    leaf<8>(prime, plan, 1, mul(plan, data, other));
}

// The shape is built before the type is tested, so `plan` is read, and must be valid, even for a
// type that matches no leaf.
int32_t dispatch_full_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* data) {
    return Walk<ForwardFull>::choose(prime, plan, type, fwd(plan, data));
}
int32_t dispatch_square_full_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* data) {
    return Walk<SquareKeep>::choose(prime, plan, type, sqr(plan, data));
}
int32_t dispatch_multiply_full_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* data,
                                    const int64_t* other) {
    return Walk<MultiplyKeep>::choose(prime, plan, type, mul(plan, data, other));
}

}  // namespace C17Layer
KVP_C17_LIFT_STEPS_END
}  // namespace kvp
