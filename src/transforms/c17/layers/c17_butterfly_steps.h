// The lane steps the Code 17 layer butterflies share: twiddle registers, one
// prime's constants, the radix-4/8 schedules of both directions and the
// block loop. Private to the layers folder.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "transforms/c17/kernels/c17_kernel_steps.h"
#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_records.h"

namespace kvp {
namespace c17_butterfly_detail {

// A canonical twiddle as the exact double the product takes: the tables'
// quotients are never read, so a twiddle costs one 32-byte load.
struct Tw {
    __m256d w;
};

// The one prime's constants a butterfly keeps in registers.
struct Arith {
    C17Lanes k;
    __m256i p2;

    explicit Arith(const C17Prime* record) : k(C17Lanes::load(record->prime_x4)) {
        p2 = _mm256_add_epi64(k.p, k.p);
    }
    // The reduction pattern 0x433... + r of a combination within the 8p budget.
    __m256i red(__m256i e) const { return c17_reduce(k, c17_lift(k, e)); }
    // The same as a stored value, |r| <= (p + 1)/2.
    __m256i redb(__m256i e) const { return c17_reduce_balanced(k, c17_lift(k, e)); }
    // Two patterns added: their values' sum.
    __m256i red_sum(__m256i ra, __m256i rb) const { return _mm256_sub_epi64(_mm256_add_epi64(ra, rb), p2); }
    // e within the 8p budget times w: in (-p, p), formed in doubles.
    __m256i mul(__m256i e, Tw t) const { return c17_mul_doubles(k, c17_lifted_to_double(k, c17_lift(k, e)), t.w); }
    // The canonical residue in [0, p), high bits clear: what packed rows hold.
    __m256i nm(__m256i e) const { return c17_normalize(k, redb(e)); }
};

inline __m256i add(__m256i a, __m256i b) { return _mm256_add_epi64(a, b); }
inline __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi64(a, b); }

// Stored twiddles are canonical, below p < 2^48: the doubles are exact, and
// a unit's lanes need no mask (as in the row kernels).
inline Tw pair_at(const C17Pair* level, uint64_t column) {
    return {_mm256_set1_pd(static_cast<double>(level[column].value & c17_bits::mask52))};
}
inline Tw unit_at(const C17Unit* unit) {
    const __m256d two52 = c17_detail::dload(c17_lane_constants.two52);
    const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(unit->value));
    return {_mm256_sub_pd(_mm256_or_pd(_mm256_castsi256_pd(w), two52), two52)};
}

inline __m256i load(const int64_t* at) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(at)); }
inline void store(int64_t* at, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(at), v); }

// The general schedules, in place on x[0..R-1]. Forward: decimation in
// frequency; radix 4 with A = level i - 1 at c, B = level i at c, C = level i
// at c + 2^(i-2); radix 8 with D_j = level i at c + j 2^(i-3), E_j = level
// i - 1 at c + j 2^(i-3), F = level i - 2 at c.
inline void fwd4(const Arith& m, __m256i (&x)[4], Tw A, Tw B, Tw C) {
    const __m256i a0 = add(x[0], x[2]), a1 = add(x[1], x[3]);
    const __m256i b0 = m.mul(sub(x[0], x[2]), B), b1 = m.mul(sub(x[1], x[3]), C);
    x[0] = m.redb(add(a0, a1));
    x[1] = m.mul(sub(a0, a1), A);
    x[2] = add(b0, b1);
    x[3] = m.mul(sub(b0, b1), A);
}

inline void fwd8(const Arith& m, __m256i (&x)[8], const Tw (&D)[4], const Tw (&E)[2], Tw F) {
    __m256i a[4], b[4];
    for (int j = 0; j < 4; ++j) {
        a[j] = add(x[j], x[j + 4]);
        b[j] = m.mul(sub(x[j], x[j + 4]), D[j]);
    }
    // Eight inputs of 2p would overrun the bias: the sums are reduced in two halves.
    const __m256i A0 = m.red(add(a[0], a[2])), A1 = m.red(add(a[1], a[3]));
    const __m256i A2 = m.mul(sub(a[0], a[2]), E[0]), A3 = m.mul(sub(a[1], a[3]), E[1]);
    const __m256i B0 = add(b[0], b[2]), B1 = add(b[1], b[3]);
    const __m256i B2 = m.mul(sub(b[0], b[2]), E[0]), B3 = m.mul(sub(b[1], b[3]), E[1]);
    x[0] = m.red_sum(A0, A1);
    x[1] = m.mul(sub(A0, A1), F);
    x[2] = add(A2, A3);
    x[3] = m.mul(sub(A2, A3), F);
    x[4] = m.redb(add(B0, B1));
    x[5] = m.mul(sub(B0, B1), F);
    x[6] = add(B2, B3);
    x[7] = m.mul(sub(B2, B3), F);
}

// Inverse: decimation in time with the same twiddle names (inverse tables).
inline void inv4(const Arith& m, __m256i (&x)[4], Tw A, Tw B, Tw C) {
    const __m256i t = m.mul(x[1], A), r0 = m.redb(x[0]);
    const __m256i c0 = add(r0, t), c1 = sub(r0, t);
    const __m256i u = m.mul(x[3], A);
    const __m256i g0 = m.mul(add(x[2], u), B), g1 = m.mul(sub(x[2], u), C);
    x[0] = add(c0, g0);
    x[2] = sub(c0, g0);
    x[1] = add(c1, g1);
    x[3] = sub(c1, g1);
}

inline void inv8(const Arith& m, __m256i (&x)[8], const Tw (&D)[4], const Tw (&E)[2], Tw F) {
    const __m256i m1 = m.mul(x[1], F), m3 = m.mul(x[3], F), m5 = m.mul(x[5], F), m7 = m.mul(x[7], F);
    const __m256i r0 = m.redb(x[0]);
    const __m256i c0 = add(r0, m1), c1 = sub(r0, m1);
    // x4 stays unreduced: it collects two products before its last multiply.
    const __m256i c4 = add(x[4], m5), c5 = sub(x[4], m5);
    const __m256i d2 = m.mul(add(x[2], m3), E[0]), d3 = m.mul(sub(x[2], m3), E[1]);
    const __m256i d6 = m.mul(add(x[6], m7), E[0]), d7 = m.mul(sub(x[6], m7), E[1]);
    const __m256i z[4] = {add(c0, d2), add(c1, d3), sub(c0, d2), sub(c1, d3)};
    const __m256i f[4] = {m.mul(add(c4, d6), D[0]), m.mul(add(c5, d7), D[1]), m.mul(sub(c4, d6), D[2]),
                          m.mul(sub(c5, d7), D[3])};
    for (int j = 0; j < 4; ++j) {
        x[j] = add(z[j], f[j]);
        x[j + 4] = sub(z[j], f[j]);
    }
}

// Column-0 schedules: every twiddle 1 except the fixed fourth and eighth
// roots r4 = r8[2] and r8[1], r8[3].
//
// The radix-4 one works on four rows x[0..3] of x, in place. The forward
// pairs row r with r + 2 and keeps its outputs in order; the inverse is its
// transpose, pairing r with r + 1 and swapping outputs 1 and 2. The radix-8
// ones run it on both halves, the forward after its first stage, the inverse
// before its last.
template <bool forward>
inline void col0_rows4(const Arith& m, __m256i* x, Tw r4) {
    constexpr int h = forward ? 2 : 1, o = forward ? 1 : 2;
    const __m256i s0 = m.red(add(x[0], x[h])), s1 = m.red(add(x[o], x[3]));
    const __m256i d0 = m.redb(sub(x[0], x[h])), d1 = m.mul(sub(x[o], x[3]), r4);
    x[0] = m.red_sum(s0, s1);
    x[o] = sub(s0, s1);
    x[h] = add(d0, d1);
    x[3] = sub(d0, d1);
}

inline void fwd8_col0(const Arith& m, __m256i (&x)[8], const Tw (&r8)[4]) {
    for (int j = 0; j < 4; ++j) {
        const __m256i u = x[j], v = x[j + 4];
        x[j] = add(u, v);
        x[j + 4] = j == 0 ? sub(u, v) : m.mul(sub(u, v), r8[j]);
    }
    col0_rows4<true>(m, x, r8[2]);
    col0_rows4<true>(m, x + 4, r8[2]);
}

inline void inv8_col0(const Arith& m, __m256i (&x)[8], const Tw (&r8)[4]) {
    col0_rows4<false>(m, x, r8[2]);
    col0_rows4<false>(m, x + 4, r8[2]);
    const __m256i g0 = x[0], h0 = x[4];
    x[0] = add(g0, h0);
    x[4] = sub(g0, h0);
    for (int j = 1; j < 4; ++j) {
        const __m256i t = m.mul(x[j + 4], r8[j]);
        const __m256i g = x[j];
        x[j] = add(g, t);
        x[j + 4] = sub(g, t);
    }
}

// One block: the R rows at row + r * s vectors, vectors v = 0 .. Q - 1 in
// steps of `per_step`, each step loading all rows, applying `op(x, v)` and
// storing all rows.
template <int R, int per_step, class Op>
inline void run_block(int64_t* row, uint64_t s, uint64_t Q, Op&& op) {
    const uint64_t rs = 4 * s;
    for (uint64_t v = 0; v < Q; v += per_step) {
        __m256i x[per_step][R];
        for (int u = 0; u < per_step; ++u)
            for (int r = 0; r < R; ++r) x[u][r] = load(row + r * rs + 4 * (v + u));
        for (int u = 0; u < per_step; ++u) op(x[u], v + u);
        for (int u = 0; u < per_step; ++u)
            for (int r = 0; r < R; ++r) store(row + r * rs + 4 * (v + u), x[u][r]);
    }
}

// Radix 4 takes two vectors per step (row_vecs is even), radix 8 one.
template <int R>
inline constexpr int per_step = R == 4 ? 2 : 1;

template <bool forward>
inline const C17Pair* const* pair_levels(const C17Prime* record) {
    return forward ? record->pair_twiddles_fwd : record->pair_twiddles_inv;
}
template <bool forward>
inline const C17Unit* const* vec_levels(const C17Prime* record) {
    return forward ? record->vec_twiddles_fwd : record->vec_twiddles_inv;
}

}  // namespace c17_butterfly_detail
}  // namespace kvp
