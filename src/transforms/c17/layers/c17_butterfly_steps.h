// The lane steps the Code 17 layer butterflies share: twiddle registers, one
// prime's constants, the radix-4/8 schedules of both directions and the
// block loop. Private to the layers folder.
#pragma once

#include <cstdint>

#include "platform/vector/lane_doubles.h"
#include "transforms/c17/kernels/c17_kernel_steps.h"
#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_records.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN
namespace c17_butterfly_detail {

// One prime's constants a butterfly keeps in registers, and its steps on
// exact integer-valued doubles. A block's values stay doubles across its
// two or three levels (and across a column's two-row passes), so each is
// converted once on the way in and once on the way out, not at every
// product, and a reduction is one rounded quotient. Every value is the one
// the integer steps (lift, c17_reduce, c17_mul_twiddle) would form, or its
// balanced representative where they kept a reduction pattern, so each
// stays within the bound the integer form has (far below 2^51: sums exact).
struct DArith {
    using V = __m256d;
    C17Lanes k;
    __m256d round;  // 1.5 * 2^52: rounds to an integer and reads one back

    explicit DArith(const C17Lanes& lanes) : k(lanes), round(lanes_load_doubles(c17_lane_constants.round52)) {}
    explicit DArith(const C17Prime* record) : DArith(C17Lanes::load(record->prime_x4)) {}
    // A stored lane (junk above bit 51) within the 8p budget: its exact
    // double, by way of the same lift the integer product takes.
    __m256d in(__m256i e) const { return c17_lifted_to_double(k, c17_lift(k, e)); }
    // A residue in [0, p) with bits 52..63 clear.
    static __m256d in_canonical(__m256i v) { return lanes_unsigned_to_double(v); }
    // Back to a stored lane: |x| < 2^51, as a sign-extended integer.
    __m256i out(__m256d x) const { return lanes_sub64(lanes_as_ints(lanes_add(x, round)), lanes_as_ints(round)); }
    // x - round(x / p) p, |r| <= (p + 1)/2: for |x| <= 16p the rounded
    // quotient errs by under 2^-49, which moves r past p/2 by under 1/2.
    __m256d redb(__m256d x) const {
        const __m256d q = lanes_sub(lanes_fmadd(x, k.p_inverse, round), round);
        return lanes_fnmadd(q, k.p_double, x);
    }
    __m256d red(__m256d x) const { return redb(x); }
    __m256d red_sum(__m256d a, __m256d b) const { return lanes_add(a, b); }
    // |x| <= 8p times a canonical w: x w - round(x w / p) p in (-p, p), the
    // product split exactly (c17_mul_doubles without its conversion back).
    __m256d mul(__m256d x, __m256d w) const {
        const __m256d hi = lanes_mul(x, w);
        const __m256d lo = lanes_fmsub(x, w, hi);
        const __m256d q = lanes_sub(lanes_fmadd(hi, k.p_inverse, round), round);
        return lanes_add(lanes_fnmadd(q, k.p_double, hi), lo);
    }
    // The canonical residue in [0, p) as a stored lane, high bits clear.
    __m256i nm(__m256d x) const {
        __m256d r = redb(x);
        r = lanes_add(r, lanes_and(lanes_less(r, lanes_zero_doubles()), k.p_double));
        return lanes_double_to_unsigned(r);
    }
    static __m256d add(__m256d a, __m256d b) { return lanes_add(a, b); }
    static __m256d sub(__m256d a, __m256d b) { return lanes_sub(a, b); }
};

// A canonical twiddle as the exact double the product takes: the tables'
// quotients are never read, so a twiddle costs one 32-byte load.
using Tw = __m256d;

// Stored twiddles are canonical, below p < 2^48: the doubles are exact, and
// a unit's lanes need no mask (as in the row kernels).
inline Tw pair_at(const C17Pair* level, uint64_t column) {
    return lanes_set_double(static_cast<double>(level[column].value & c17_bits::mask52));
}
inline Tw unit_at(const C17Unit* unit) {
    return DArith::in_canonical(lanes_load(reinterpret_cast<const __m256i*>(unit->value)));
}

// The general schedules, in place on x[0..R-1]. Forward: decimation in
// frequency; radix 4 with A = level i - 1 at c, B = level i at c, C = level i
// at c + 2^(i-2); radix 8 with D_j = level i at c + j 2^(i-3), E_j = level
// i - 1 at c + j 2^(i-3), F = level i - 2 at c.
template <class M, class V = typename M::V>
inline void fwd4(const M& m, V (&x)[4], Tw A, Tw B, Tw C) {
    const V a0 = m.add(x[0], x[2]), a1 = m.add(x[1], x[3]);
    const V b0 = m.mul(m.sub(x[0], x[2]), B), b1 = m.mul(m.sub(x[1], x[3]), C);
    x[0] = m.redb(m.add(a0, a1));
    x[1] = m.mul(m.sub(a0, a1), A);
    x[2] = m.add(b0, b1);
    x[3] = m.mul(m.sub(b0, b1), A);
}

template <class M, class V = typename M::V>
inline void fwd8(const M& m, V (&x)[8], const Tw (&D)[4], const Tw (&E)[2], Tw F) {
    V a[4], b[4];
    for (int j = 0; j < 4; ++j) {
        a[j] = m.add(x[j], x[j + 4]);
        b[j] = m.mul(m.sub(x[j], x[j + 4]), D[j]);
    }
    // Eight inputs of 2p would overrun the bias: the sums are reduced in two halves.
    const V A0 = m.red(m.add(a[0], a[2])), A1 = m.red(m.add(a[1], a[3]));
    const V A2 = m.mul(m.sub(a[0], a[2]), E[0]), A3 = m.mul(m.sub(a[1], a[3]), E[1]);
    const V B0 = m.add(b[0], b[2]), B1 = m.add(b[1], b[3]);
    const V B2 = m.mul(m.sub(b[0], b[2]), E[0]), B3 = m.mul(m.sub(b[1], b[3]), E[1]);
    x[0] = m.red_sum(A0, A1);
    x[1] = m.mul(m.sub(A0, A1), F);
    x[2] = m.add(A2, A3);
    x[3] = m.mul(m.sub(A2, A3), F);
    x[4] = m.redb(m.add(B0, B1));
    x[5] = m.mul(m.sub(B0, B1), F);
    x[6] = m.add(B2, B3);
    x[7] = m.mul(m.sub(B2, B3), F);
}

// Inverse: decimation in time with the same twiddle names (inverse tables).
template <class M, class V = typename M::V>
inline void inv4(const M& m, V (&x)[4], Tw A, Tw B, Tw C) {
    const V t = m.mul(x[1], A), r0 = m.redb(x[0]);
    const V c0 = m.add(r0, t), c1 = m.sub(r0, t);
    const V u = m.mul(x[3], A);
    const V g0 = m.mul(m.add(x[2], u), B), g1 = m.mul(m.sub(x[2], u), C);
    x[0] = m.add(c0, g0);
    x[2] = m.sub(c0, g0);
    x[1] = m.add(c1, g1);
    x[3] = m.sub(c1, g1);
}

template <class M, class V = typename M::V>
inline void inv8(const M& m, V (&x)[8], const Tw (&D)[4], const Tw (&E)[2], Tw F) {
    const V m1 = m.mul(x[1], F), m3 = m.mul(x[3], F), m5 = m.mul(x[5], F), m7 = m.mul(x[7], F);
    const V r0 = m.redb(x[0]);
    const V c0 = m.add(r0, m1), c1 = m.sub(r0, m1);
    // x4 stays unreduced: it collects two products before its last multiply.
    const V c4 = m.add(x[4], m5), c5 = m.sub(x[4], m5);
    const V d2 = m.mul(m.add(x[2], m3), E[0]), d3 = m.mul(m.sub(x[2], m3), E[1]);
    const V d6 = m.mul(m.add(x[6], m7), E[0]), d7 = m.mul(m.sub(x[6], m7), E[1]);
    const V z[4] = {m.add(c0, d2), m.add(c1, d3), m.sub(c0, d2), m.sub(c1, d3)};
    const V f[4] = {m.mul(m.add(c4, d6), D[0]), m.mul(m.add(c5, d7), D[1]), m.mul(m.sub(c4, d6), D[2]),
                    m.mul(m.sub(c5, d7), D[3])};
    for (int j = 0; j < 4; ++j) {
        x[j] = m.add(z[j], f[j]);
        x[j + 4] = m.sub(z[j], f[j]);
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
template <bool forward, class M, class V = typename M::V>
inline void col0_rows4(const M& m, V* x, Tw r4) {
    constexpr int h = forward ? 2 : 1, o = forward ? 1 : 2;
    const V s0 = m.red(m.add(x[0], x[h])), s1 = m.red(m.add(x[o], x[3]));
    const V d0 = m.redb(m.sub(x[0], x[h])), d1 = m.mul(m.sub(x[o], x[3]), r4);
    x[0] = m.red_sum(s0, s1);
    x[o] = m.sub(s0, s1);
    x[h] = m.add(d0, d1);
    x[3] = m.sub(d0, d1);
}

template <class M, class V = typename M::V>
inline void fwd8_col0(const M& m, V (&x)[8], const Tw (&r8)[4]) {
    for (int j = 0; j < 4; ++j) {
        const V u = x[j], v = x[j + 4];
        x[j] = m.add(u, v);
        x[j + 4] = j == 0 ? m.sub(u, v) : m.mul(m.sub(u, v), r8[j]);
    }
    col0_rows4<true>(m, x, r8[2]);
    col0_rows4<true>(m, x + 4, r8[2]);
}

template <class M, class V = typename M::V>
inline void inv8_col0(const M& m, V (&x)[8], const Tw (&r8)[4]) {
    col0_rows4<false>(m, x, r8[2]);
    col0_rows4<false>(m, x + 4, r8[2]);
    const V g0 = x[0], h0 = x[4];
    x[0] = m.add(g0, h0);
    x[4] = m.sub(g0, h0);
    for (int j = 1; j < 4; ++j) {
        const V t = m.mul(x[j + 4], r8[j]);
        const V g = x[j];
        x[j] = m.add(g, t);
        x[j + 4] = m.sub(g, t);
    }
}

// One block: the R rows at row + r * s vectors, vectors v = 0 .. Q - 1 in
// steps of `per_step`, each step loading all rows, applying `op(x, v)` and
// storing all rows.
template <int R, int per_step, class Op>
inline void run_block(const DArith& m, int64_t* row, uint64_t s, uint64_t Q, Op&& op) {
    const uint64_t rs = 4 * s;
    for (uint64_t v = 0; v < Q; v += per_step) {
        __m256d x[per_step][R];
        for (int u = 0; u < per_step; ++u)
            for (int r = 0; r < R; ++r) x[u][r] = m.in(lanes_load(row + r * rs + 4 * (v + u)));
        for (int u = 0; u < per_step; ++u) op(x[u], v + u);
        for (int u = 0; u < per_step; ++u)
            for (int r = 0; r < R; ++r) lanes_store(row + r * rs + 4 * (v + u), m.out(x[u][r]));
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
KVP_C17_LIFT_STEPS_END
}  // namespace kvp
