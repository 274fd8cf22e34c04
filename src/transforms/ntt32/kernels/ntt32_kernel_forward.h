// The forward steps of every fixed-length kernel of the 32-bit NTT: the block's
// radix-2 levels (largest distance first), the radix-B step on each chunk of B
// vectors, then the 8-point transforms on the lanes of every vector, handed to
// a sink in spectrum order. One template serves the ten lengths; what the sink
// does with each spectrum vector (store in place, stream out, square, ...) is
// the slot's.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "platform/vector/lane_integers.h"
#include "platform/vector/lane_transposes.h"
#include "transforms/ntt32/kernels/ntt32_kernel_shape.h"

namespace kvp::ntt32_kernels {

// Vector Shoup products of one forward: n/2 a radix-2 level, (B - 1)^2 a
// chunk, five a full group of the 8-point step, two a tail pair.
template <uint32_t B, uint32_t K>
constexpr uint32_t forward_products() {
    using S = Shape<B, K>;
    return S::radix2_levels * (S::vectors / 2) + S::chunks * (B - 1) * (B - 1) + 5 * S::groups + (S::tail ? 4 : 0);
}

namespace forward_detail {

using ntt32_lanes::add;
using ntt32_lanes::sub;

// Level m: vector v of each half pairs with v + B 2^m, twiddle row v. Every
// butterfly takes its product, the rows' ones included. The first level
// issues the hint's prefetches, one a butterfly.
template <uint32_t B, uint32_t K, uint32_t M, bool Prefetch>
inline void radix2_level(const Ntt32PrimeRecord& r, uint32_t* x, __m256i p, const Hint& hint) {
    constexpr uint32_t half = B << M, span = 2 * half, vectors = Shape<B, K>::vectors;
    const Ntt32ShoupRow* table = level_table_fwd(r, M);
    for (uint32_t v = 0; v < half; v++) {
        if constexpr (Prefetch)
            if (v < hint.lines) hint.line(v);
        const Twiddle w = twiddle(table[v]);
#pragma GCC unroll 16
        for (uint32_t g = 0; g < vectors; g += span) {
            uint32_t* lo = x + 8 * (g + v);
            uint32_t* hi = lo + 8 * half;
            __m256i a = lanes_load(lo), c = lanes_load(hi);
            lanes_store(lo, add(a, c, p));
            lanes_store(hi, mul(diff(a, c, p), w, p));
        }
    }
}

template <uint32_t B, uint32_t K, bool Prefetch, uint32_t M = K - 4>
inline void radix2_levels(const Ntt32PrimeRecord& r, uint32_t* x, __m256i p, const Hint& hint) {
    radix2_level<B, K, M, Prefetch>(r, x, p, hint);
    if constexpr (M > 0) radix2_levels<B, K, false, M - 1>(r, x, p, hint);
}

// The t in 1 .. B - 1 with q t = j (mod B): the output whose sum takes
// x_q rho^j.
template <uint32_t B>
constexpr uint32_t output_of(uint32_t q, uint32_t j) {
    for (uint32_t t = 1; t < B; t++)
        if (q * t % B == j) return t;
    return 0;
}

// y_t = sum_q x_q rho^(q t), rho = r_B, then times r_(8B)^(t l) in lane l.
// rho^(B - 1) is never multiplied: x_q rho^(B - 1) = -(x_q + x_q rho + ...
// + x_q rho^(B - 2)), so y_t takes that sum's negation for the q with
// q t = B - 1. Each product goes straight into the two sums that take it,
// so that no more than the sums are live at once.
template <uint32_t B, uint32_t K>
inline void radix_b_step(const Ntt32PrimeRecord& r, uint32_t* x, __m256i p) {
    Broadcast rho[B - 1];
    Twiddle out[B];
#pragma GCC unroll 8
    for (uint32_t j = 1; j + 1 < B; j++) rho[j] = broadcast(radix_root(r, j));
#pragma GCC unroll 8
    for (uint32_t t = 1; t < B; t++) out[t] = twiddle(chunk_twiddles_fwd(r, t));
    for (uint32_t s = 0; s < Shape<B, K>::chunks; s++) {
        uint32_t* chunk = x + 8 * B * s;
        const __m256i x0 = lanes_load(chunk);
        __m256i y0 = x0, sum[B], top[B];
#pragma GCC unroll 8
        for (uint32_t t = 1; t < B; t++) sum[t] = x0;
#pragma GCC unroll 8
        for (uint32_t q = 1; q < B; q++) {
            const __m256i xq = lanes_load(chunk + 8 * q);
            y0 = add(y0, xq, p);
            top[q] = xq;
#pragma GCC unroll 8
            for (uint32_t j = 1; j + 1 < B; j++) {
                const __m256i product = mul(xq, rho[j], p);
                top[q] = add(top[q], product, p);
                sum[output_of<B>(q, j)] = add(sum[output_of<B>(q, j)], product, p);
            }
        }
        lanes_store(chunk, y0);
#pragma GCC unroll 8
        for (uint32_t t = 1; t < B; t++) {
            const uint32_t q_top = output_of<B>(t, B - 1);  // q t = B - 1, and q, t swap roles
            lanes_store(chunk + 8 * t, mul(diff(sum[t], top[q_top], p), out[t], p));
        }
    }
}

// The 8-point transform with root r_8 across eight registers; register c
// ends holding frequency bitrev_3(c).
inline void eight_point(__m256i (&u)[8], const Broadcast (&r8)[4], __m256i p) {
#pragma GCC unroll 8
    for (uint32_t n = 0; n < 4; n++) {
        __m256i a = u[n], c = u[n + 4];
        u[n] = add(a, c, p);
        u[n + 4] = n == 0 ? sub(a, c, p) : mul(diff(a, c, p), r8[n], p);
    }
#pragma GCC unroll 8
    for (uint32_t h = 0; h < 8; h += 4) {
        __m256i a = u[h], c = u[h + 2];
        u[h] = add(a, c, p);
        u[h + 2] = sub(a, c, p);
        a = u[h + 1];
        c = u[h + 3];
        u[h + 1] = add(a, c, p);
        u[h + 3] = mul(diff(a, c, p), r8[2], p);
    }
#pragma GCC unroll 8
    for (uint32_t i = 0; i < 8; i += 2) {
        __m256i a = u[i], c = u[i + 1];
        u[i] = add(a, c, p);
        u[i + 1] = sub(a, c, p);
    }
}

// Two tail vectors' 8-point transforms on 128-bit halves: the low halves of
// both against their high halves, then lanes 0-1 against 2-3 of each half,
// then neighbours. Result e holds positions 2j + e, the first vector's in its
// low half, the second's in its high half.
inline void tail_pair(__m256i v0, __m256i v1, const Twiddle& pattern8, const Twiddle& pattern4, __m256i p,
                      __m256i& even, __m256i& odd) {
    __m256i a = lanes_permute128<0x20>(v0, v1), c = lanes_permute128<0x31>(v0, v1);
    __m256i a1 = add(a, c, p), c1 = mul(diff(a, c, p), pattern8, p);
    // (u0, u1, u4, u5) against (u2, u3, u6, u7).
    __m256i x = lanes_unpacklo64(a1, c1), y = lanes_unpackhi64(a1, c1);
    __m256i x1 = add(x, y, p), y1 = mul(diff(x, y, p), pattern4, p);
    // (u0, u4, u2, u6) against (u1, u5, u3, u7).
    __m256i e = lanes_pick32<_MM_SHUFFLE(2, 0, 2, 0)>(x1, y1);
    __m256i o = lanes_pick32<_MM_SHUFFLE(3, 1, 3, 1)>(x1, y1);
    even = lanes_shuffle32<_MM_SHUFFLE(3, 1, 2, 0)>(add(e, o, p));
    odd = lanes_shuffle32<_MM_SHUFFLE(3, 1, 2, 0)>(sub(e, o, p));
}

template <uint32_t B, uint32_t K, class Sink>
inline void eight_point_steps(const Ntt32PrimeRecord& r, const uint32_t* x, __m256i p, Sink& sink) {
    using S = Shape<B, K>;
    Broadcast r8[4];
#pragma GCC unroll 8
    for (uint32_t j = 1; j < 4; j++) r8[j] = broadcast(scalar_root_fwd(r, j));
    for (uint32_t g = 0; g < S::groups; g++) {
        __m256i u[8];
#pragma GCC unroll 8
        for (uint32_t i = 0; i < 8; i++) u[i] = lanes_load(x + 64 * g + 8 * i);
        lanes_transpose8x8(u);
        eight_point(u, r8, p);
#pragma GCC unroll 8
        for (uint32_t c = 0; c < 8; c++) sink(8 * g + c, u[c]);
    }
    if constexpr (S::tail) {
        const Twiddle pattern4 = twiddle(tail_roots_fwd(r, 0)), pattern8 = twiddle(tail_roots_fwd(r, 1));
        for (uint32_t v = 8 * S::groups; v < S::vectors; v += 2) {
            __m256i even, odd;
            tail_pair(lanes_load(x + 8 * v), lanes_load(x + 8 * v + 8), pattern8, pattern4, p, even, odd);
            sink(v, even);
            sink(v + 1, odd);
        }
    }
}

}  // namespace forward_detail

// Stages 1-3 of the forward of one block (natural order, reduced). Calls
// sink(v, x) once for every spectrum vector v = 0 .. n-1 with its reduced
// value x in spectrum order. Within a full group of eight vectors or a tail
// pair, sink is called only after every vector of that group or pair has been
// read, so a sink may store into the block at v. Otherwise the block keeps
// the stage-1/2 values. `hint`'s lines are prefetched during stage 1.
template <uint32_t B, uint32_t K, class Sink>
inline void forward_steps(const Ntt32PrimeRecord& r, uint32_t* block, Sink&& sink, Hint hint = {}) {
    const __m256i p = lanes_load(r.constants.p);
    // Two paths, so that the path without a hint never looks at one.
    if (hint)
        forward_detail::radix2_levels<B, K, true>(r, block, p, hint);
    else
        forward_detail::radix2_levels<B, K, false>(r, block, p, hint);
    if constexpr (B > 1) forward_detail::radix_b_step<B, K>(r, block, p);
    forward_detail::eight_point_steps<B, K>(r, block, p, sink);
}

}  // namespace kvp::ntt32_kernels
