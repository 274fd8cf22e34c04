// The inverse half of the 32-bit NTT's fixed-length kernels: the pointwise
// square or product of kept spectra, and the inner inverse levels of one
// block (the inverse 8-point step that also undoes the spectrum order, the
// inverse radix-B step, the radix-2 levels smallest first). One template over
// the block's shape serves every length and every slot that ends in an
// inverse; where its vectors come from is the caller's `source`.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/vector/lane_products.h"
#include "platform/vector/lane_transposes.h"
#include "transforms/ntt32/kernels/ntt32_kernel_shape.h"
#include "transforms/ntt32/ntt32_arithmetic.h"
#include "transforms/ntt32/ntt32_records.h"

namespace kvp::ntt32_kernels {

// a * b in [0, 2p) for reduced b and any a below 2^32: the Shoup product by b
// without its last correction, b's quotient rebuilt from the reciprocal since
// kept spectra store no quotients.
inline __m256i product_lazy(__m256i a, __m256i b, const Lanes& c) {
    using namespace ntt32_lanes;
    __m256i q = quotient_rt(b, c.m_lo, c.m_lo_sw, c.m_hi, c.p);
    return lanes_sub32(lanes_mullo32(a, b), lanes_mullo32(mul_hi(a, q, lanes_swap_halves(q)), c.p));
}

// v * v, v reduced, left in [0, 2p): the same product of v by itself. The
// square of p - 1 comes out as p + 1.
inline __m256i square_lazy(__m256i v, const Lanes& c) { return product_lazy(v, v, c); }

// Vector Shoup products of one call of the inner inverse levels: five per
// full group and four for the tail in the 8-point step, (B - 1)^2 per chunk
// in the radix-B step (the B - 1 twiddles and the products by the B - 2
// powers a chunk cannot do without), L / 16 per radix-2 level.
template <uint32_t B, uint32_t K>
constexpr uint32_t inverse_products() {
    using S = Shape<B, K>;
    return 5 * S::groups + (S::tail ? 4 : 0) + (B == 1 ? 0 : S::chunks * (B - 1) * (B - 1)) +
           S::radix2_levels * S::length / 16;
}

namespace inverse_detail {

using namespace ntt32_lanes;

inline __m256i lazy_add(__m256i a, __m256i b) { return lanes_add32(a, b); }

// f(0) .. f(N - 1) written out, each index a constant.
template <class F, uint32_t... I>
inline void unrolled_seq(F& f, std::integer_sequence<uint32_t, I...>) {
    (f(std::integral_constant<uint32_t, I>{}), ...);
}
template <uint32_t N, class F>
inline void unrolled(F&& f) {
    unrolled_seq(f, std::make_integer_sequence<uint32_t, N>{});
}

// Issues a hint's lines in address order, a share at a time.
struct HintRun {
    Hint hint;
    uint32_t done = 0;

    void upto(uint32_t n) {
        for (; done < n && done < hint.lines; done++) hint.line(done);
    }
    void rest() { upto(hint.lines); }
};

// The 8-point step's roots r_8^-j, j = 1 .. 3 (index 0 unused).
struct EightRoots {
    Broadcast rho[4];
    explicit EightRoots(const Ntt32PrimeRecord& r) {
        for (uint32_t j = 1; j < 4; j++) rho[j] = broadcast(scalar_root_inv(r, j));
        rho[0] = rho[1];
    }
};

// One full group: vector v0 + i holds input i of eight transforms, one per
// lane; the outputs, transposed, go to vectors v0 .. v0 + 7.
template <class Source>
inline void inverse8_group(uint32_t* block, Source& source, uint32_t v0, const EightRoots& e, __m256i p) {
    __m256i u[8];
    for (uint32_t i = 0; i < 8; i++) u[i] = reduce(source(v0 + i), p);
    __m256i a0 = add(u[0], u[1], p), b0 = sub(u[0], u[1], p);
    __m256i a1 = add(u[2], u[3], p), b1 = mul(diff(u[2], u[3], p), e.rho[2], p);
    __m256i a2 = add(u[4], u[5], p), b2 = sub(u[4], u[5], p);
    __m256i a3 = add(u[6], u[7], p), b3 = mul(diff(u[6], u[7], p), e.rho[2], p);
    __m256i A[4] = {add(a0, a1, p), add(b0, b1, p), sub(a0, a1, p), sub(b0, b1, p)};
    // The level-3 roots ride on the second half's level-2 results.
    __m256i Bv[4] = {add(a2, a3, p), mul(lazy_add(b2, b3), e.rho[1], p), mul(diff(a2, a3, p), e.rho[2], p),
                     mul(diff(b2, b3, p), e.rho[3], p)};
    __m256i o[8];
    for (uint32_t j = 0; j < 4; j++) {
        o[j] = lazy_add(A[j], Bv[j]);
        o[j + 4] = diff(A[j], Bv[j], p);
    }
    lanes_transpose8x8(o);
    for (uint32_t c = 0; c < 8; c++) lanes_store(block + 8 * (v0 + c), o[c]);
}

// One tail pair (vectors v0, v0 + 1): each 128-bit half of the pair is one
// transform, the even inputs in the first vector and the odd ones in the
// second; lane patterns replace the broadcast roots.
template <class Source>
inline void inverse8_tail_pair(uint32_t* block, Source& source, uint32_t v0, const Twiddle& t0, const Twiddle& t1,
                               __m256i p) {
    __m256i x = reduce(source(v0), p), y = reduce(source(v0 + 1), p);
    __m256i s = lazy_add(x, y), d = diff(x, y, p);
    __m256i lo = lanes_unpacklo32(s, d), hi = lanes_unpackhi32(s, d);
    // (a0, b0, a2, b2) and (a1, b1, a3, b3) of both halves.
    __m256i v0s = reduce(lanes_unpacklo64(lo, hi), p);
    __m256i v1s = mul(lanes_unpackhi64(lo, hi), t0, p);
    __m256i sum = lazy_add(v0s, v1s), dif = diff(v0s, v1s, p);
    __m256i A = reduce(lanes_unpacklo64(sum, dif), p);
    __m256i Bv = mul(lanes_unpackhi64(sum, dif), t1, p);
    __m256i olo = lazy_add(A, Bv), ohi = diff(A, Bv, p);
    lanes_store(block + 8 * v0, lanes_permute128<0x20>(olo, ohi));
    lanes_store(block + 8 * (v0 + 1), lanes_permute128<0x31>(olo, ohi));
}

// The inverse radix-B step of one chunk of B vectors in place: twiddles on
// inputs 1 .. B - 1, then the sums with the powers sigma^m of sigma = r_B^-1.
// sigma^(B-1) is never formed: F_j = z_j (1 + sigma + .. + sigma^(B-2)) is
// -z_j sigma^(B-1), so each output subtracts one F instead.
template <uint32_t B>
struct RadixStep {
    Twiddle tw[B];      // chunk twiddles, [1 .. B - 1]
    Broadcast sigma[B];  // sigma^m = r_B^(B - m), [1 .. B - 2]

    explicit RadixStep(const Ntt32PrimeRecord& r) {
        for (uint32_t j = 1; j < B; j++) tw[j] = twiddle(chunk_twiddles_inv(r, j));
        for (uint32_t m = 1; m + 1 < B; m++) sigma[m] = broadcast(radix_root(r, B - m));
        tw[0] = tw[1];
        sigma[0] = sigma[B - 1] = sigma[1];
    }

    static constexpr uint32_t inverse_mod(uint32_t t) {
        for (uint32_t j = 1; j < B; j++)
            if (j * t % B == 1) return j;
        return 0;
    }

    void chunk(uint32_t* x, __m256i p) const {
        __m256i z[B], P[B][B], F[B];
        z[0] = reduce(lanes_load(x), p);
        for (uint32_t j = 1; j < B; j++) z[j] = mul(lanes_load(x + 8 * j), tw[j], p);
        for (uint32_t j = 1; j < B; j++) {
            F[j] = z[j];
            for (uint32_t m = 1; m + 1 < B; m++) {
                P[j][m] = mul(z[j], sigma[m], p);
                F[j] = add(F[j], P[j][m], p);
            }
        }
        __m256i y0;
        if constexpr (B == 3) {
            y0 = lazy_add(add(z[0], z[1], p), z[2]);
        } else {
            y0 = z[0];
            for (uint32_t j = 1; j < B; j++) y0 = add(y0, z[j], p);
        }
        lanes_store(x, y0);
        for (uint32_t t = 1; t < B; t++) {
            // Output t takes z_j sigma^(j t); the j with j t = m picks P(j, m),
            // the one with j t = B - 1 subtracts F_j.
            const uint32_t ti = inverse_mod(t);
            __m256i a = z[0];
            for (uint32_t m = 1; m + 1 < B; m++) a = add(a, P[m * ti % B][m], p);
            lanes_store(x + 8 * t, diff(a, F[(B - 1) * ti % B], p));
        }
    }
};

}  // namespace inverse_detail

// The inner inverse levels of one block in place: source(v) gives
// spectrum-order vector v (below 2^32 where the pointwise step allows, below
// 2p as the pointwise steps leave them); within a full group or tail pair
// every vector is read before any of them is written, so a source may read
// the block itself. Leaves [0, 2p), natural order, unscaled. hint_a's lines
// are hinted after the 8-point step (from its tail on for B = 5, 7), hint_b's
// during the radix-2 levels; a null hint_a hints nothing at all.
template <uint32_t B, uint32_t K, class Source>
void inverse_steps(const Ntt32PrimeRecord& r, uint32_t* block, Source&& source, Hint hint_a = {}, Hint hint_b = {}) {
    using namespace inverse_detail;
    using S = Shape<B, K>;
    const __m256i p = lanes_load(r.constants.p);
    HintRun ha{hint_a}, hb{hint_a ? hint_b : Hint{}};
    constexpr uint32_t lead = K - 4;  // B = 5, 7: lines hinted before the first chunk, and after the last

    {
        const EightRoots roots(r);
        for (uint32_t g = 0; g < S::groups; g++) inverse8_group(block, source, 8 * g, roots, p);
    }
    if constexpr (S::tail) {
        if constexpr (B >= 5) ha.upto(lead);
        const Twiddle t0 = twiddle(tail_roots_inv(r, 0)), t1 = twiddle(tail_roots_inv(r, 1));
        inverse8_tail_pair(block, source, S::vectors - 4, t0, t1, p);
        inverse8_tail_pair(block, source, S::vectors - 2, t0, t1, p);
    } else if constexpr (B >= 5) {
        ha.upto(lead);
    }

    if constexpr (B > 1) {
        const RadixStep<B> step(r);
        for (uint32_t c = 0; c < S::chunks; c++) {
            step.chunk(block + 8 * B * c, p);
            if constexpr (B >= 5)
                ha.upto(lead + (c + 1) * ((B - 1) / 2));
            else
                ha.upto((c + 1) * ha.hint.lines / S::chunks);
        }
        ha.rest();
    }

    unrolled<S::radix2_levels>([&](auto level) {
        constexpr uint32_t m = level;
        constexpr uint32_t h = B << m;  // half-distance in vectors
        const Ntt32ShoupRow* table = level_table_inv(r, m);
        for (uint32_t j = 0; j < h; j++) {
            const Twiddle w = twiddle(table[j]);
            unrolled<S::vectors / (2 * h)>([&](auto span) {
                uint32_t* x = block + 8 * (2 * h * span + j);
                __m256i a = lanes_load(x), d = lanes_load(x + 8 * h);
                butterfly_dit(a, d, w.w, w.wq, w.wq_sw, p);
                lanes_store(x, a);
                lanes_store(x + 8 * h, d);
            });
        }
        if constexpr (B == 1) ha.upto((m + 1) * ha.hint.lines / S::radix2_levels);
        hb.upto((m + 1) * hb.hint.lines / S::radix2_levels);
    });
}

}  // namespace kvp::ntt32_kernels
