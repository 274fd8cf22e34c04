// The power-of-two stages of the block kernels, shared by every length that
// has them: the radix-2 levels across vectors (forward: decimation in
// frequency, levels top..3; inverse: decimation in time, levels 3..top) and
// the four-point step across lanes, done on transposed groups of four vectors
// so that it needs whole-vector operations only. The forward side leaves the
// group transposed, which is why the spectrum order has its 4x4 tiles turned;
// the inverse side starts from that order and ends in natural order.
//
// Forward stages keep every value in [0, p); inverse stages take values
// below 2p and leave them below 2p.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "platform/vector/lane_transposes.h"
#include "platform/vector/lanes.h"
#include "transforms/ntt64/ntt64_arithmetic.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp::ntt64_kernels {

// Second-level-cache touches of lines [first, end) of an area, at the last
// byte of each 64-byte line.
[[gnu::always_inline]] inline void prefetch_lines(const void* area, uint32_t first, uint32_t end) {
    const char* base = static_cast<const char*>(area);
    for (uint32_t i = first; i < end; i++) _mm_prefetch(base + 63 + 64 * uint64_t(i), _MM_HINT_T1);
}

[[gnu::always_inline]] inline __m256i broadcast_lane(const uint64_t (&values)[4], int lane) {
    return lanes_set64(int64_t(values[lane]));
}

// One radix-2 level over `Vectors` vectors: groups of 2 * half vectors,
// vector j paired with j + half under entry j of the level table; forward
// levels take the Gentleman-Sande butterfly, inverse ones (the inverse up to
// the factor 2, with the inverse table) the Cooley-Tukey one. An entry is
// loaded once for all groups that use it.
template <uint32_t Vectors, bool Forward>
[[gnu::always_inline]] inline void radix2_level(uint64_t* block, uint32_t half, const Ntt64ShoupLanes* table,
                                                __m256i p, __m256i n) {
    for (uint32_t j = 0; j < half; j++) {
        const __m256i w = lanes_load(table[j].value);
        const __m256i wq = lanes_load(table[j].quotient);
#pragma GCC unroll 4
        for (uint32_t g = 0; g < Vectors; g += 2 * half) {
            __m256i u = lanes_load(block + 4 * (g + j));
            __m256i v = lanes_load(block + 4 * (g + j + half));
            if constexpr (Forward) {
                butterfly_dif(u, v, w, wq, p, n);
            } else {
                butterfly_dit(u, v, w, wq, p, n);
            }
            lanes_store(block + 4 * (g + j), u);
            lanes_store(block + 4 * (g + j + half), v);
        }
    }
}

// Forward levels Top down to 3 over b * 2^(Top - 2) vectors (level s pairs
// vectors b * 2^(s - 3) apart, so an odd base leaves runs of b vectors for
// its radix-b step). With Prefetch, the L / 8 lines of `next` are touched
// during the first two levels (all in the first when there are only four).
template <uint32_t Top, bool Prefetch, uint32_t Base = 1>
inline void dif_levels(const Ntt64PrimeRecord& record, uint64_t* block, const void* next) {
    constexpr uint32_t vectors = Base << (Top - 2);
    constexpr uint32_t lines = vectors / 2;
    const __m256i p = lanes_load(record.header.p);
    const __m256i n = lanes_load(record.header.neg_p_hi);
    for (uint32_t s = Top; s >= 3; s--) {
        if constexpr (Prefetch) {
            if (s == Top) prefetch_lines(next, 0, lines <= 4 ? lines : lines / 2);
            if (s == Top - 1 && lines > 4) prefetch_lines(next, lines / 2, lines);
        }
        radix2_level<vectors, true>(block, Base << (s - 3), record.vec_twiddles[s], p, n);
    }
}

// The last two forward levels on transposed groups of four vectors; group g
// goes to out + 16 g, streamed when Stream (no fence here: the caller's).
template <uint32_t Vectors, bool Stream>
inline void fwd_radix4(const Ntt64PrimeRecord& record, const uint64_t* block, uint64_t* out) {
    const __m256i p = lanes_load(record.header.p);
    const __m256i n = lanes_load(record.header.neg_p_hi);
    const __m256i w4 = broadcast_lane(record.lane_roots[0].value, 1);
    const __m256i w4q = broadcast_lane(record.lane_roots[0].quotient, 1);
    for (uint32_t g = 0; g < Vectors / 4; g++) {
        const uint64_t* in = block + 16 * g;
        __m256i t0 = lanes_load(in), t1 = lanes_load(in + 4), t2 = lanes_load(in + 8), t3 = lanes_load(in + 12);
        lanes_transpose4x4(t0, t1, t2, t3);
        const __m256i b0 = ntt64_add(t0, t2, p);
        const __m256i b2 = ntt64_sub(t0, t2, p);
        const __m256i b1 = ntt64_add(t1, t3, p);
        const __m256i b3 = ntt64_mul_pre(ntt64_sub_lazy(t1, t3, p), w4, w4q, p, n);
        const __m256i c[4] = {ntt64_add(b0, b1, p), ntt64_sub(b0, b1, p), ntt64_add(b2, b3, p),
                              ntt64_sub(b2, b3, p)};
        for (int k = 0; k < 4; k++) {
            auto* to = reinterpret_cast<__m256i*>(out + 16 * g + 4 * k);
            if constexpr (Stream) {
                lanes_stream(to, c[k]);
            } else {
                lanes_store(to, c[k]);
            }
        }
    }
}

// The first inverse pass: the four-point inverse of every lane of a group,
// then the transpose that puts the group in natural order. Inputs below 2p.
template <uint32_t Vectors>
inline void inv_radix4(const Ntt64PrimeRecord& record, uint64_t* block) {
    const __m256i p = lanes_load(record.header.p);
    const __m256i n = lanes_load(record.header.neg_p_hi);
    const __m256i r4 = broadcast_lane(record.lane_roots[2].value, 1);
    const __m256i r4q = broadcast_lane(record.lane_roots[2].quotient, 1);
    for (uint32_t g = 0; g < Vectors / 4; g++) {
        uint64_t* at = block + 16 * g;
        const __m256i a0 = ntt64_reduce(lanes_load(at), p);
        const __m256i a1 = ntt64_reduce(lanes_load(at + 4), p);
        const __m256i a2 = ntt64_reduce(lanes_load(at + 8), p);
        const __m256i a3 = ntt64_reduce(lanes_load(at + 12), p);
        const __m256i s0 = ntt64_add(a0, a1, p);
        const __m256i t0 = ntt64_sub(a0, a1, p);
        const __m256i s1 = ntt64_add(a2, a3, p);
        const __m256i m = ntt64_mul_pre(ntt64_sub_lazy(a2, a3, p), r4, r4q, p, n);
        __m256i y0 = ntt64_add_lazy(s0, s1);
        __m256i y1 = ntt64_add_lazy(t0, m);
        __m256i y2 = ntt64_sub_lazy(s0, s1, p);
        __m256i y3 = ntt64_sub_lazy(t0, m, p);
        lanes_transpose4x4(y0, y1, y2, y3);
        lanes_store(at, y0);
        lanes_store(at + 4, y1);
        lanes_store(at + 8, y2);
        lanes_store(at + 12, y3);
    }
}

// Where an inverse network touches the next call's operands: lines of
// `first` during levels 3 and 4, lines of `second` (when not null) during the
// last two levels, or at the start for the shortest length.
struct InversePrefetch {
    const void* first;
    const void* second;
};

// Inverse levels 3 up to Top over b * 2^(Top - 2) vectors.
template <uint32_t Top, bool Prefetch, uint32_t Base = 1>
inline void dit_levels(const Ntt64PrimeRecord& record, uint64_t* block, InversePrefetch next) {
    constexpr uint32_t vectors = Base << (Top - 2);
    constexpr uint32_t lines = vectors / 2;
    const __m256i p = lanes_load(record.header.p);
    const __m256i n = lanes_load(record.header.neg_p_hi);
    for (uint32_t s = 3; s <= Top; s++) {
        if constexpr (Prefetch) {
            if (s == 3) prefetch_lines(next.first, 0, lines / 2);
            if (s == 4) prefetch_lines(next.first, lines / 2, lines);
            if (next.second != nullptr) {
                if (Top <= 5 && s == 3) prefetch_lines(next.second, 0, lines);
                if (Top > 5 && s == Top - 1) prefetch_lines(next.second, 0, lines / 2);
                if (Top > 5 && s == Top) prefetch_lines(next.second, lines / 2, lines);
            }
        }
        radix2_level<vectors, false>(block, Base << (s - 3), record.vec_twiddles_inv[s], p, n);
    }
}

// The whole power-of-two forward transform of 2^K residues; the last level
// goes to `out` (the block itself, or a stored spectrum when Stream).
template <uint32_t K, bool Stream>
inline void pow2_forward(const Ntt64PrimeRecord& record, uint64_t* block, uint64_t* out, const void* next) {
    if (next != nullptr) {
        dif_levels<K, true>(record, block, next);
    } else {
        dif_levels<K, false>(record, block, nullptr);
    }
    fwd_radix4<(uint32_t(1) << (K - 2)), Stream>(record, block, out);
}

// The whole power-of-two inverse network over a block holding a pointwise
// result in spectrum order; the null test of the hint is made once, after the
// first pass.
template <uint32_t K>
inline void pow2_inverse(const Ntt64PrimeRecord& record, uint64_t* block, InversePrefetch next) {
    inv_radix4<(uint32_t(1) << (K - 2))>(record, block);
    if (next.first != nullptr) {
        dit_levels<K, true>(record, block, next);
    } else {
        dit_levels<K, false>(record, block, next);
    }
}

}  // namespace kvp::ntt64_kernels
