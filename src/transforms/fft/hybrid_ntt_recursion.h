// The Hybrid NTT's sequential transforms on vectors of ring elements (e value
// words and a top word each, `element_stride` words apart), the element
// products, and the output of the inverse's coefficients as product words.
//
// With K_a = 2^a elements, ω_a = √2^(128e / K_a) (a primitive K_a-th root of
// unity) and a twist θ = √2^b (b in half-bits, below 128e / K_a), and
// rev_a(j) the a low bits of j reversed:
//   F_a(b): natural-order input x_n; position rev_a(j) receives
//           θ^j · Σ_n x_n ω_a^(nj).
//   G_a(b): input Y_j at position rev_a(j); position n receives
//           Σ_j θ^(−j) Y_j ω_a^(−nj).
// So G_a(b)(F_a(b)(x)) = K_a · x: the inverse does not divide; the output
// step does (by 2^k).
//
// A transform of 2, 3 levels, or 4 when 8 | e, is a leaf; any other splits
// into columns of split_levels(a) levels (in cache) and rows of the rest.
// Positions and strides count elements; `data` points at position 0.
// Every function uses only its `scratch` (context.task_scratch_bytes): the
// leaves' two spare elements, or the element product's own scratch; nothing
// is allocated.
#pragma once

#include <cstdint>

#include "transforms/fft/hybrid_ntt_lengths.h"

namespace kvp {

// The operand as the forward transform reads it: piece j is words
// [j·M, j·M + M) of `words`, cut at `length`.
struct HybridNttInput {
    const uint32_t* words = nullptr;
    uint64_t length = 0;         // words
    uint64_t piece_words = 0;    // M
    uint64_t element_words = 0;  // e

    // element (e + 1 words) ← piece j, zero-padded up to and including the
    // top word; a piece wholly beyond `length` gives 0.
    void fetch(uint32_t* element, uint64_t j) const;
};

// Where the inverse's coefficients go. Coefficient j (the element divided by
// 2^k, below 2^(32(e − 1))) belongs at product word j·M and spans e − 1
// words; written in increasing order, each emits its low M words (with the
// tail its predecessor left) and keeps the upper T = e − M words, its tail,
// in its own element's first T words for its successor. A run is a sequence
// of consecutive coefficients one pass writes; the tail of each run's last
// coefficient is added afterwards by `add_run_tails`.
struct HybridNttOutput {
    uint32_t* out = nullptr;      // product word `start` goes to out[0]
    uint64_t end = 0;             // one past the last product word wanted
    uint64_t start = 0;           // always 0: windows above word 0 are cut from a whole one
    uint64_t piece_words = 0;     // M
    uint32_t levels = 0;          // k
    uint64_t element_words = 0;   // e
    uint64_t element_stride = 0;  // e + 1

    // Writes coefficient j from `element` (inverse output, not yet divided);
    // with has_prev the element one stride below holds the predecessor's
    // tail. tmp: e + 1 words. Returns 1 when the coefficient is too large
    // for a product (word e − 1 or the top non-zero), 0 otherwise; nothing
    // is done for coefficients at or beyond `end`.
    uint32_t put(uint32_t* element, uint64_t j, bool has_prev, uint32_t* tmp) const;
    // data: the whole vector after the inverse whose coefficients were
    // written in 2^a runs of 2^(k − a) each. Adds each run's last tail where
    // the next run starts, the carry rippling up to word end − 1.
    void add_run_tails(uint32_t* data, uint32_t a) const;
};

// One coefficient into product words: sum = tmp (e words) + prev_tail (its
// first T = e − M words; null for none); out[0 .. min(out_words, M)) ←
// sum's low words; when `tail` is not null (then out_words = M), tail[0 .. T)
// ← sum's words M .. e − 1. tail may be prev_tail. Returns the carry out of
// the last word formed, which callers drop.
uint32_t hnt_emit_coefficient(const uint32_t* tmp, const uint32_t* prev_tail, uint32_t* out, uint64_t out_words,
                              uint32_t* tail, uint64_t M, uint64_t e);

// work ← source² mod 2^N + 1 (source copied into work first when they
// differ). A top word means −1: its square is 1.
void hnt_square_element(const HybridNttContext& ctx, void* scratch, uint32_t* work, const uint32_t* source);
// work ← work · source mod 2^N + 1; a −1 factor negates the other.
void hnt_multiply_element(const HybridNttContext& ctx, void* scratch, uint32_t* work, const uint32_t* source);

// F_a(0) on 2^a contiguous elements.
void hnt_forward(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data);
// F_a(b) on 2^a elements `stride` apart.
void hnt_forward_twisted(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data, uint64_t stride,
                         uint64_t b);
// G_a(b) on 2^a elements `stride` apart.
void hnt_inverse_twisted(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data, uint64_t stride,
                         uint64_t b);

// Pieces 0 .. 2^a − 1 into 2^a contiguous elements, then F_a(0).
void hnt_forward_input(const HybridNttContext& ctx, const HybridNttInput& input, uint32_t a, void* scratch,
                       uint32_t* data);
// Element n (at data + n·stride elements) ← piece j0 + n·stride, then F_a(b).
void hnt_forward_input_twisted(const HybridNttContext& ctx, const HybridNttInput& input, uint64_t j0, uint32_t a,
                               void* scratch, uint32_t* data, uint64_t stride, uint64_t b);

// 2^a contiguous element squares (work from source; work may be source) or
// products (work by source), then G_a(0) on work.
void hnt_square_inverse(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* work,
                        const uint32_t* source);
void hnt_multiply_inverse(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* work,
                          const uint32_t* source);

// G_a(b) on 2^a elements `stride` apart, then element n written as
// coefficient j0 + n·stride, in increasing order, each with has_prev (its
// predecessor, one element below, was written before). The OR of the puts.
uint32_t hnt_inverse_output_twisted(const HybridNttContext& ctx, const HybridNttOutput& output, uint64_t j0,
                                    bool has_prev, uint32_t a, void* scratch, uint32_t* data, uint64_t stride,
                                    uint64_t b);

}  // namespace kvp
