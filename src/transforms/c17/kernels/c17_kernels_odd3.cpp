#include "transforms/c17/kernels/c17_kernels_odd3.h"

#include <immintrin.h>

#include <cstdint>

#include "transforms/c17/kernels/c17_kernel_steps.h"
#include "transforms/c17/kernels/c17_row_slots.h"
#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/c17/tables/c17_prime_records.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN

// A namespace of its own: the layer's files are compiled in batches, so no
// helper name here may meet another file's.
namespace c17_odd3 {
namespace {

#define KVP_ODD3_INLINE [[gnu::always_inline]] inline

using V = __m256i;

KVP_ODD3_INLINE V add(V a, V b) { return _mm256_add_epi64(a, b); }
KVP_ODD3_INLINE V sub(V a, V b) { return _mm256_sub_epi64(a, b); }
// x + 8p - y: non-negative for x - y within 8p, ready for a product.
KVP_ODD3_INLINE V lift(const C17Lanes& k, V x, V y) { return c17_lift(k, sub(x, y)); }
KVP_ODD3_INLINE V mul(const C17Lanes& k, V u, const C17Twiddle& t) { return c17_mul_tw(k, u, t); }
KVP_ODD3_INLINE C17Twiddle entry(const C17Unit* table, int i) { return c17_load_twiddle(table[i]); }

// ---- forward ----

// Two radix-2 levels (distances 6 and 3 vectors) over the three columns of
// the 12 vectors at v; f_hi pairs points n and n + 24 (twiddle r^n), f_lo
// n and n + 12 (r^2n). Group g of v then holds the 12 points of the indices
// k = rev2(g) mod 4.
// Quarters blocks of 12 vectors, 12 apart, share the twiddles: each column's
// three are loaded once for all of them.
template <int Quarters = 1>
KVP_ODD3_INLINE void forward_levels12(const C17Lanes& k, V* v, const C17Unit* f_hi, const C17Unit* f_lo) {
    for (int j = 0; j < 3; ++j) {
        const C17Twiddle th0 = entry(f_hi, j), th1 = entry(f_hi, j + 3), t = entry(f_lo, j);
        for (int q = 0; q < Quarters; ++q) {
            V* u = v + 12 * q;
            const V x0 = u[j], x1 = u[j + 3], x2 = u[j + 6], x3 = u[j + 9];
            const V a = add(x0, x2), b = add(x1, x3);
            const V d0 = mul(k, lift(k, x0, x2), th0);
            const V d1 = mul(k, lift(k, x1, x3), th1);
            u[j] = c17_reduce_lazy(k, add(a, b));
            u[j + 3] = mul(k, lift(k, a, b), t);
            // Two products: within (-2p, 2p), which the three-point step takes.
            u[j + 6] = add(d0, d1);
            u[j + 9] = mul(k, lift(k, d0, d1), t);
        }
    }
}

// The radix-2 levels across the row: afterwards group g (vectors 3g..3g+2)
// holds the 12-point sequence of the indices k = rev(g) mod R.
template <int R>
KVP_ODD3_INLINE void forward_levels(const C17Lanes& k, const C17Prime* prime, V* v);

template <>
KVP_ODD3_INLINE void forward_levels<4>(const C17Lanes& k, const C17Prime* prime, V* v) {
    forward_levels12(k, v, prime->vec_twiddles_fwd[4], prime->vec_twiddles_fwd[3]);
}

// Three levels per column, the column's eight vectors carried through all
// of them.
template <>
KVP_ODD3_INLINE void forward_levels<8>(const C17Lanes& k, const C17Prime* prime, V* v) {
    const C17Unit* f5 = prime->vec_twiddles_fwd[5];
    const C17Unit* f4 = prime->vec_twiddles_fwd[4];
    const C17Unit* f3 = prime->vec_twiddles_fwd[3];
    for (int j = 0; j < 3; ++j) {
        V a[4], d[4];
        for (int h = 0; h < 4; ++h) {
            const V x = v[j + 3 * h], y = v[j + 3 * h + 12];
            a[h] = add(x, y);
            d[h] = mul(k, lift(k, x, y), entry(f5, j + 3 * h));
        }
        const C17Twiddle t4a = entry(f4, j), t4b = entry(f4, j + 3), t3 = entry(f3, j);
        const V A0 = c17_reduce_lazy(k, add(a[0], a[2])), A1 = c17_reduce_lazy(k, add(a[1], a[3]));
        const V B0 = mul(k, lift(k, a[0], a[2]), t4a), B1 = mul(k, lift(k, a[1], a[3]), t4b);
        const V C0 = add(d[0], d[2]), C1 = add(d[1], d[3]);
        const V D0 = mul(k, lift(k, d[0], d[2]), t4a), D1 = mul(k, lift(k, d[1], d[3]), t4b);
        // Sums of two residues or two products are left for the three-point
        // step, which takes (-2p, 2p).
        v[j] = add(A0, A1);
        v[j + 3] = mul(k, lift(k, A0, A1), t3);
        v[j + 6] = add(B0, B1);
        v[j + 9] = mul(k, lift(k, B0, B1), t3);
        v[j + 12] = c17_reduce_lazy(k, add(C0, C1));
        v[j + 15] = mul(k, lift(k, C0, C1), t3);
        v[j + 18] = add(D0, D1);
        v[j + 21] = mul(k, lift(k, D0, D1), t3);
    }
}

// Two levels over the 12 columns of the whole row, then the 48-point
// levels on each quarter.
template <>
KVP_ODD3_INLINE void forward_levels<16>(const C17Lanes& k, const C17Prime* prime, V* v) {
    const C17Unit* f6 = prime->vec_twiddles_fwd[6];
    const C17Unit* f5 = prime->vec_twiddles_fwd[5];
    for (int c = 0; c < 12; ++c) {
        const V x0 = v[c], x1 = v[c + 12], x2 = v[c + 24], x3 = v[c + 36];
        const V a0 = add(x0, x2), a1 = add(x1, x3);
        const V d0 = mul(k, lift(k, x0, x2), entry(f6, c));
        const V d1 = mul(k, lift(k, x1, x3), entry(f6, c + 12));
        const C17Twiddle t = entry(f5, c);
        v[c] = c17_reduce_lazy(k, add(a0, a1));
        v[c + 12] = mul(k, lift(k, a0, a1), t);
        // Left unreduced: the next levels take [-2p, 2p].
        v[c + 24] = add(d0, d1);
        v[c + 36] = mul(k, lift(k, d0, d1), t);
    }
    forward_levels12<4>(k, v, prime->vec_twiddles_fwd[4], prime->vec_twiddles_fwd[3]);
}

// The three-point step of one group, forward: out_t = t_t (z0 + w^t z1 + w^2t z2)
// with w^2 = -1 - w: out_1 = t_1 (z0 - z2 + m), out_2 = t_2 (z0 - z1 - m) for
// the one product m = w (z1 - z2).
KVP_ODD3_INLINE void forward_radix3(const C17Lanes& k, V* z, const C17Twiddle& w, const C17Twiddle& t1,
                                    const C17Twiddle& t2) {
    const V z0 = z[0], z1 = z[1], z2 = z[2];
    const V m = mul(k, lift(k, z1, z2), w);
    z[0] = c17_reduce_lazy(k, add(add(z0, z1), z2));
    // For z within (-2p, 2p) both sums lie in (3p, 13p): lifted once
    // through z0 + 8p.
    z[1] = mul(k, add(lift(k, z0, z2), m), t1);
    z[2] = mul(k, sub(lift(k, z0, z1), m), t2);
}

// The whole transform of the row in place, left in the kept order; the
// packed row at `prefetch` is hinted during the three-point step.
template <int R, bool Hints>
KVP_ODD3_INLINE void forward_row(const C17Lanes& k, const C17Prime* prime, V* v, const void* prefetch) {
    forward_levels<R>(k, prime, v);
    const C17Twiddle w = c17_load_twiddle(prime->zeta_powers[0]);
    const C17Twiddle t1 = c17_load_twiddle(prime->w4c_rows[0]), t2 = c17_load_twiddle(prime->w4c_rows[1]);
    if constexpr (Hints) c17_prefetch_l2(prefetch, 0);
    for (int i = 0; i < R / 2; ++i) {
        if constexpr (Hints) c17_prefetch_l2(prefetch, 31 + 144 * i);
        forward_radix3(k, v + 6 * i, w, t1, t2);
        if constexpr (Hints) c17_prefetch_l2(prefetch, 95 + 144 * i);
        forward_radix3(k, v + 6 * i + 3, w, t1, t2);
        if constexpr (Hints) c17_prefetch_l2(prefetch, 143 + 144 * i);
    }
    const C17Twiddle w4 = c17_w4(prime);
    for (int g = 0; g < 3 * R / 4; ++g) c17_forward_lanes4(k, v[4 * g], v[4 * g + 1], v[4 * g + 2], v[4 * g + 3], w4);
}

// ---- inverse ----

// The three-point step of one group, inverse: the lane twiddles come off
// first, then the step with w^-1 = w^2, which meets (w^2)^2 = -1 - w^2 as
// the forward step does: one product m = w^2 (f1 - f2). Nothing is reduced:
// z0 in [-4p, 4p) leaves every output in (-6p, 6p), which the radix-2
// levels after it take as they stand.
KVP_ODD3_INLINE void inverse_radix3(const C17Lanes& k, V* z, const C17Twiddle& w2, const C17Twiddle& t1,
                                    const C17Twiddle& t2) {
    const V f0 = z[0];
    const V f1 = mul(k, c17_lift(k, z[1]), t1), f2 = mul(k, c17_lift(k, z[2]), t2);
    const V m = mul(k, lift(k, f1, f2), w2);
    z[0] = add(add(f1, f2), f0);
    z[1] = add(sub(f0, f2), m);
    z[2] = sub(sub(f0, f1), m);
}

// The mirror of forward_levels12 (decimation in time); x2 is lifted only:
// within (-6p, 6p) it leaves f0 +- f1 in (p, 15p), ready for a product.
template <int Quarters = 1>
KVP_ODD3_INLINE void inverse_levels12(const C17Lanes& k, V* v, const C17Unit* i_hi, const C17Unit* i_lo) {
    for (int j = 0; j < 3; ++j) {
        const C17Twiddle t = entry(i_lo, j), th0 = entry(i_hi, j), th1 = entry(i_hi, j + 3);
        for (int q = 0; q < Quarters; ++q) {
            V* u = v + 12 * q;
            const V e0 = c17_reduce_lazy(k, u[j]);
            const V e1 = mul(k, c17_lift(k, u[j + 3]), t);
            const V f0 = c17_lift(k, u[j + 6]);
            const V f1 = mul(k, c17_lift(k, u[j + 9]), t);
            const V g0 = mul(k, add(f0, f1), th0);
            const V g1 = mul(k, sub(f0, f1), th1);
            const V sum = add(e0, e1), dif = sub(e0, e1);
            u[j] = add(sum, g0);
            u[j + 6] = sub(sum, g0);
            u[j + 3] = add(dif, g1);
            u[j + 9] = sub(dif, g1);
        }
    }
}

template <int R>
KVP_ODD3_INLINE void inverse_levels(const C17Lanes& k, const C17Prime* prime, V* v);

template <>
KVP_ODD3_INLINE void inverse_levels<4>(const C17Lanes& k, const C17Prime* prime, V* v) {
    inverse_levels12(k, v, prime->vec_twiddles_inv[4], prime->vec_twiddles_inv[3]);
}

template <>
KVP_ODD3_INLINE void inverse_levels<8>(const C17Lanes& k, const C17Prime* prime, V* v) {
    const C17Unit* i5 = prime->vec_twiddles_inv[5];
    const C17Unit* i4 = prime->vec_twiddles_inv[4];
    const C17Unit* i3 = prime->vec_twiddles_inv[3];
    for (int j = 0; j < 3; ++j) {
        const C17Twiddle t3 = entry(i3, j), t4a = entry(i4, j), t4b = entry(i4, j + 3);
        const V e0 = c17_reduce_lazy(k, v[j]), e1 = mul(k, c17_lift(k, v[j + 3]), t3);
        const V f0 = c17_lift(k, v[j + 6]), f1 = mul(k, c17_lift(k, v[j + 9]), t3);
        const V g0 = c17_reduce_lazy(k, v[j + 12]), g1 = mul(k, c17_lift(k, v[j + 15]), t3);
        const V h0 = c17_lift(k, v[j + 18]), h1 = mul(k, c17_lift(k, v[j + 21]), t3);
        const V S0 = add(e0, e1), S1 = sub(e0, e1);
        const V G0 = add(g0, g1), G1 = sub(g0, g1);
        // f0 and h0 carry 8p already: their sums and differences, in (p, 15p),
        // go straight in.
        const V P0 = mul(k, add(f0, f1), t4a), P1 = mul(k, sub(f0, f1), t4b);
        const V Q0 = mul(k, add(h0, h1), t4a), Q1 = mul(k, sub(h0, h1), t4b);
        const V u[4] = {add(S0, P0), add(S1, P1), sub(S0, P0), sub(S1, P1)};
        const V w[4] = {add(c17_lift(k, G0), Q0), add(c17_lift(k, G1), Q1), lift(k, G0, Q0), lift(k, G1, Q1)};
        for (int i = 0; i < 4; ++i) {
            const V e = mul(k, w[i], entry(i5, j + 3 * i));
            v[j + 3 * i] = add(u[i], e);
            v[j + 3 * i + 12] = sub(u[i], e);
        }
    }
}

template <>
KVP_ODD3_INLINE void inverse_levels<16>(const C17Lanes& k, const C17Prime* prime, V* v) {
    inverse_levels12<4>(k, v, prime->vec_twiddles_inv[4], prime->vec_twiddles_inv[3]);
    const C17Unit* i6 = prime->vec_twiddles_inv[6];
    const C17Unit* i5 = prime->vec_twiddles_inv[5];
    for (int c = 0; c < 12; ++c) {
        const C17Twiddle t = entry(i5, c);
        const V e0 = c17_reduce_lazy(k, v[c]);
        const V e1 = mul(k, c17_lift(k, v[c + 12]), t);
        // Within (-2.5p, 2.5p) here, so lifting alone keeps f0 +- f1 non-negative.
        const V f0 = c17_lift(k, v[c + 24]);
        const V f1 = mul(k, c17_lift(k, v[c + 36]), t);
        const V g0 = mul(k, add(f0, f1), entry(i6, c));
        const V g1 = mul(k, sub(f0, f1), entry(i6, c + 12));
        const V sum = add(e0, e1), dif = sub(e0, e1);
        v[c] = add(sum, g0);
        v[c + 24] = sub(sum, g0);
        v[c + 12] = add(dif, g1);
        v[c + 36] = sub(dif, g1);
    }
}

template <int R, bool Hints>
KVP_ODD3_INLINE void inverse_row(const C17Lanes& k, const C17Prime* prime, V* v, const void* prefetch) {
    const C17Twiddle w4_inv = c17_w4_inv(prime);
    for (int g = 0; g < 3 * R / 4; ++g)
        c17_inverse_lanes4(k, v[4 * g], v[4 * g + 1], v[4 * g + 2], v[4 * g + 3], w4_inv);
    const C17Twiddle w2 = c17_load_twiddle(prime->zeta_powers[1]);
    const C17Twiddle t1 = c17_load_twiddle(prime->w4c_rows_inv[0]), t2 = c17_load_twiddle(prime->w4c_rows_inv[1]);
    if constexpr (Hints) c17_prefetch_l2(prefetch, 0);
    for (int i = 0; i < R / 2; ++i) {
        if constexpr (Hints) c17_prefetch_l2(prefetch, 31 + 144 * i);
        inverse_radix3(k, v + 6 * i, w2, t1, t2);
        if constexpr (Hints) c17_prefetch_l2(prefetch, 95 + 144 * i);
        inverse_radix3(k, v + 6 * i + 3, w2, t1, t2);
        if constexpr (Hints) c17_prefetch_l2(prefetch, 143 + 144 * i);
    }
    inverse_levels<R>(k, prime, v);
}

// The two halves of the rows of R x 3 x 4 points.
template <int R>
struct Odd3 {
    KVP_ODD3_INLINE static void forward(const C17Lanes& k, const C17Prime* prime, int64_t* row, const void* prefetch) {
        V* v = reinterpret_cast<V*>(row);
        if (prefetch != nullptr)
            forward_row<R, true>(k, prime, v, prefetch);
        else
            forward_row<R, false>(k, prime, v, nullptr);
    }
    KVP_ODD3_INLINE static void inverse(const C17Lanes& k, const C17Prime* prime, int64_t* row, const void* prefetch) {
        V* v = reinterpret_cast<V*>(row);
        if (prefetch != nullptr)
            inverse_row<R, true>(k, prime, v, prefetch);
        else
            inverse_row<R, false>(k, prime, v, nullptr);
    }
};

constinit const C17Kernel48 kernel48;
constinit const C17Kernel96 kernel96;
constinit const C17Kernel192 kernel192;

#undef KVP_ODD3_INLINE

}  // namespace
}  // namespace c17_odd3

template <uint32_t L>
    requires(L == 48 || L == 96 || L == 192)
struct C17RowHalves<L> {
    static void forward(const C17Lanes& k, const C17Prime* prime, int64_t* row, const void* prefetch) {
        c17_odd3::Odd3<L / 12>::forward(k, prime, row, prefetch);
    }
    static void inverse(const C17Lanes& k, const C17Prime* prime, int64_t* row, const void* prefetch) {
        c17_odd3::Odd3<L / 12>::inverse(k, prime, row, prefetch);
    }
};
template class C17LengthRowKernel<48>;
template class C17LengthRowKernel<96>;
template class C17LengthRowKernel<192>;

const C17Kernel* c17_kernel_48() { return &c17_odd3::kernel48; }
const C17Kernel* c17_kernel_96() { return &c17_odd3::kernel96; }
const C17Kernel* c17_kernel_192() { return &c17_odd3::kernel192; }

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
