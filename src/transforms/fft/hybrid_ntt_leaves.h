// The Hybrid NTT's fixed transforms of 4, 8 or 16 elements (a = 2, 3, 4;
// 16 only when 8 | e, as its roots are rotations by multiples of e/8 words),
// the ends of every recursion in hybrid_ntt_recursion.h and with the same
// definitions of F_a(b) and G_a(b). Forward leaves are decimation in
// frequency with the twist in their last stage, inverse ones decimation in
// time with the inverse twist in their first. Each uses the two spare
// elements at the start of `scratch`.
#pragma once

#include <cstdint>

#include "transforms/fft/hybrid_ntt_recursion.h"

namespace kvp {

// True when a transform of a levels is a leaf for e-word elements.
constexpr bool hnt_is_leaf(uint32_t a, uint64_t e) { return a == 2 || a == 3 || (a == 4 && e % 8 == 0); }

// F_a(0) / G_a(0) on 2^a contiguous elements.
void hnt_leaf_forward(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data);
void hnt_leaf_inverse(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data);
// F_a(b) / G_a(b) on 2^a elements `stride` apart.
void hnt_leaf_forward_twisted(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data,
                              uint64_t stride, uint64_t b);
void hnt_leaf_inverse_twisted(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data,
                              uint64_t stride, uint64_t b);
// The forward leaves fetching pieces as they start: pieces 0 .. 2^a − 1
// contiguous, or piece j0 + n·stride into position n.
void hnt_leaf_forward_input(const HybridNttContext& ctx, const HybridNttInput& input, uint32_t a, void* scratch,
                            uint32_t* data);
void hnt_leaf_forward_input_twisted(const HybridNttContext& ctx, const HybridNttInput& input, uint64_t j0,
                                    uint32_t a, void* scratch, uint32_t* data, uint64_t stride, uint64_t b);
// The inverse leaves writing every element as a coefficient, in increasing
// order: the whole product's (coefficients 0 .. 2^a − 1, one run), or
// coefficient j0 + n·stride from position n, each with has_prev. The OR of
// the puts.
uint32_t hnt_leaf_inverse_output(const HybridNttContext& ctx, const HybridNttOutput& output, uint32_t a,
                                 void* scratch, uint32_t* data);
uint32_t hnt_leaf_inverse_output_twisted(const HybridNttContext& ctx, const HybridNttOutput& output, uint64_t j0,
                                         bool has_prev, uint32_t a, void* scratch, uint32_t* data, uint64_t stride,
                                         uint64_t b);

}  // namespace kvp
