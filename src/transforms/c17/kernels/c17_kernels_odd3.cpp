#include "transforms/c17/kernels/c17_kernels_odd3.h"

#include <cstdint>

#include "platform/vector/lanes.h"
#include "transforms/c17/kernels/c17_exact_doubles.h"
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

// The values between the stages are exact doubles (c17_exact_doubles.h):
// every add below is exact, and each product and reduction gives the
// integer the lazy-word forms give, so the row ends as it did with them.
using namespace c17_exact_names;

KVP_ODD3_INLINE D entry(const X& c, const C17Unit* table, int i) { return twiddle(c, table[i]); }

// The row as doubles, vector i at v + 4 i. FromWords: the row still holds
// its lazy words (any top bits), read once here.
template <bool FromWords>
KVP_ODD3_INLINE D get(const X& c, double* v, int i) {
    if constexpr (FromWords)
        return c17_exact_from_word(c, lanes_load(v + 4 * i));
    else
        return lanes_load_doubles(v + 4 * i);
}
KVP_ODD3_INLINE void put(double* v, int i, D x) { lanes_store(v + 4 * i, x); }

// ---- forward ----

// Two radix-2 levels (distances 6 and 3 vectors) over the three columns of
// the 12 vectors at v; f_hi pairs points n and n + 24 (twiddle r^n), f_lo
// n and n + 12 (r^2n). Group g of v then holds the 12 points of the indices
// k = rev2(g) mod 4.
// Quarters blocks of 12 vectors, 12 apart, share the twiddles: each column's
// three are loaded once for all of them.
template <int Quarters = 1, bool FromWords = false>
KVP_ODD3_INLINE void forward_levels12(const X& c, double* v, const C17Unit* f_hi, const C17Unit* f_lo) {
    for (int j = 0; j < 3; ++j) {
        const D th0 = entry(c, f_hi, j), th1 = entry(c, f_hi, j + 3), t = entry(c, f_lo, j);
        for (int q = 0; q < Quarters; ++q) {
            double* u = v + 48 * q;
            const D x0 = get<FromWords>(c, u, j), x1 = get<FromWords>(c, u, j + 3);
            const D x2 = get<FromWords>(c, u, j + 6), x3 = get<FromWords>(c, u, j + 9);
            const D a = add(x0, x2), b = add(x1, x3);
            const D d0 = mul(c, sub(x0, x2), th0);
            const D d1 = mul(c, sub(x1, x3), th1);
            put(u, j, reduce(c, add(a, b)));
            put(u, j + 3, mul(c, sub(a, b), t));
            // Two products: within (-2p, 2p), which the three-point step takes.
            put(u, j + 6, add(d0, d1));
            put(u, j + 9, mul(c, sub(d0, d1), t));
        }
    }
}

// The radix-2 levels across the row: afterwards group g (vectors 3g..3g+2)
// holds the 12-point sequence of the indices k = rev(g) mod R.
template <int R>
KVP_ODD3_INLINE void forward_levels(const X& c, const C17Prime* prime, double* v);

template <>
KVP_ODD3_INLINE void forward_levels<4>(const X& c, const C17Prime* prime, double* v) {
    forward_levels12<1, true>(c, v, prime->vec_twiddles_fwd[4], prime->vec_twiddles_fwd[3]);
}

// Three levels per column, the column's eight vectors carried through all
// of them.
template <>
KVP_ODD3_INLINE void forward_levels<8>(const X& c, const C17Prime* prime, double* v) {
    const C17Unit* f5 = prime->vec_twiddles_fwd[5];
    const C17Unit* f4 = prime->vec_twiddles_fwd[4];
    const C17Unit* f3 = prime->vec_twiddles_fwd[3];
    for (int j = 0; j < 3; ++j) {
        D a[4], d[4];
        for (int h = 0; h < 4; ++h) {
            const D x = get<true>(c, v, j + 3 * h), y = get<true>(c, v, j + 3 * h + 12);
            a[h] = add(x, y);
            d[h] = mul(c, sub(x, y), entry(c, f5, j + 3 * h));
        }
        const D t4a = entry(c, f4, j), t4b = entry(c, f4, j + 3), t3 = entry(c, f3, j);
        const D A0 = reduce(c, add(a[0], a[2])), A1 = reduce(c, add(a[1], a[3]));
        const D B0 = mul(c, sub(a[0], a[2]), t4a), B1 = mul(c, sub(a[1], a[3]), t4b);
        const D C0 = add(d[0], d[2]), C1 = add(d[1], d[3]);
        const D D0 = mul(c, sub(d[0], d[2]), t4a), D1 = mul(c, sub(d[1], d[3]), t4b);
        // Sums of two residues or two products are left for the three-point
        // step, which takes (-2p, 2p).
        put(v, j, add(A0, A1));
        put(v, j + 3, mul(c, sub(A0, A1), t3));
        put(v, j + 6, add(B0, B1));
        put(v, j + 9, mul(c, sub(B0, B1), t3));
        put(v, j + 12, reduce(c, add(C0, C1)));
        put(v, j + 15, mul(c, sub(C0, C1), t3));
        put(v, j + 18, add(D0, D1));
        put(v, j + 21, mul(c, sub(D0, D1), t3));
    }
}

// Two levels over the 12 columns of the whole row, then the 48-point
// levels on each quarter.
template <>
KVP_ODD3_INLINE void forward_levels<16>(const X& c, const C17Prime* prime, double* v) {
    const C17Unit* f6 = prime->vec_twiddles_fwd[6];
    const C17Unit* f5 = prime->vec_twiddles_fwd[5];
    for (int j = 0; j < 12; ++j) {
        const D x0 = get<true>(c, v, j), x1 = get<true>(c, v, j + 12);
        const D x2 = get<true>(c, v, j + 24), x3 = get<true>(c, v, j + 36);
        const D a0 = add(x0, x2), a1 = add(x1, x3);
        const D d0 = mul(c, sub(x0, x2), entry(c, f6, j));
        const D d1 = mul(c, sub(x1, x3), entry(c, f6, j + 12));
        const D t = entry(c, f5, j);
        put(v, j, reduce(c, add(a0, a1)));
        put(v, j + 12, mul(c, sub(a0, a1), t));
        // Left unreduced: the next levels take [-2p, 2p].
        put(v, j + 24, add(d0, d1));
        put(v, j + 36, mul(c, sub(d0, d1), t));
    }
    forward_levels12<4>(c, v, prime->vec_twiddles_fwd[4], prime->vec_twiddles_fwd[3]);
}

// The three-point step of one group, forward: out_t = t_t (z0 + w^t z1 + w^2t z2)
// with w^2 = -1 - w: out_1 = t_1 (z0 - z2 + m), out_2 = t_2 (z0 - z1 - m) for
// the one product m = w (z1 - z2).
KVP_ODD3_INLINE void forward_radix3(const X& c, double* v, int g, D w, D t1, D t2) {
    const D z0 = get<false>(c, v, g), z1 = get<false>(c, v, g + 1), z2 = get<false>(c, v, g + 2);
    const D m = mul(c, sub(z1, z2), w);
    put(v, g, reduce(c, add(add(z0, z1), z2)));
    // For z within (-2p, 2p) both multiplicands lie within 5p.
    put(v, g + 1, mul(c, add(sub(z0, z2), m), t1));
    put(v, g + 2, mul(c, sub(sub(z0, z1), m), t2));
}

// The whole transform of the row in place, left in the kept order; the
// packed row at `prefetch` is hinted during the three-point step.
template <int R, bool Hints>
KVP_ODD3_INLINE void forward_row(const C17Lanes& k, const C17Prime* prime, int64_t* row, const void* prefetch) {
    const X c(k);
    double* v = reinterpret_cast<double*>(row);
    forward_levels<R>(c, prime, v);
    const D w = c17_exact_twiddle(c, prime->zeta_powers[0]);
    const D t1 = c17_exact_twiddle(c, prime->w4c_rows[0]), t2 = c17_exact_twiddle(c, prime->w4c_rows[1]);
    if constexpr (Hints) c17_prefetch_l2(prefetch, 0);
    for (int i = 0; i < R / 2; ++i) {
        if constexpr (Hints) c17_prefetch_l2(prefetch, 31 + 144 * i);
        forward_radix3(c, v, 6 * i, w, t1, t2);
        if constexpr (Hints) c17_prefetch_l2(prefetch, 95 + 144 * i);
        forward_radix3(c, v, 6 * i + 3, w, t1, t2);
        if constexpr (Hints) c17_prefetch_l2(prefetch, 143 + 144 * i);
    }
    const D w4 = c17_exact_twiddle(c, c17_w4(prime));
    for (int g = 0; g < 3 * R / 4; ++g) {
        D x0 = get<false>(c, v, 4 * g), x1 = get<false>(c, v, 4 * g + 1);
        D x2 = get<false>(c, v, 4 * g + 2), x3 = get<false>(c, v, 4 * g + 3);
        c17_exact_forward_lanes4(c, x0, x1, x2, x3, w4);
        lanes_store(row + 16 * g, c17_exact_to_word(c, x0));
        lanes_store(row + 16 * g + 4, c17_exact_to_word(c, x1));
        lanes_store(row + 16 * g + 8, c17_exact_to_word(c, x2));
        lanes_store(row + 16 * g + 12, c17_exact_to_word(c, x3));
    }
}

// ---- inverse ----

// The three-point step of one group, inverse: the lane twiddles come off
// first, then the step with w^-1 = w^2, which meets (w^2)^2 = -1 - w^2 as
// the forward step does: one product m = w^2 (f1 - f2). Nothing is reduced:
// z0 in [-4p, 4p) leaves every output in (-6p, 6p), which the radix-2
// levels after it take as they stand.
KVP_ODD3_INLINE void inverse_radix3(const X& c, double* v, int g, D w2, D t1, D t2) {
    const D f0 = get<false>(c, v, g);
    const D f1 = mul(c, get<false>(c, v, g + 1), t1), f2 = mul(c, get<false>(c, v, g + 2), t2);
    const D m = mul(c, sub(f1, f2), w2);
    put(v, g, add(add(f1, f2), f0));
    put(v, g + 1, add(sub(f0, f2), m));
    put(v, g + 2, sub(sub(f0, f1), m));
}

// The mirror of forward_levels12 (decimation in time): within (-6p, 6p),
// x2 leaves f0 +- f1 within 7p, ready for a product. ToWords: the outputs
// go back to the row as lazy words.
template <int Quarters = 1, bool ToWords = false>
KVP_ODD3_INLINE void inverse_levels12(const X& c, double* v, const C17Unit* i_hi, const C17Unit* i_lo) {
    const auto out = [&c](double* u, int i, D x) {
        if constexpr (ToWords)
            lanes_store(reinterpret_cast<int64_t*>(u) + 4 * i, c17_exact_to_word(c, x));
        else
            put(u, i, x);
    };
    for (int j = 0; j < 3; ++j) {
        const D t = entry(c, i_lo, j), th0 = entry(c, i_hi, j), th1 = entry(c, i_hi, j + 3);
        for (int q = 0; q < Quarters; ++q) {
            double* u = v + 48 * q;
            const D e0 = reduce(c, get<false>(c, u, j));
            const D e1 = mul(c, get<false>(c, u, j + 3), t);
            const D f0 = get<false>(c, u, j + 6);
            const D f1 = mul(c, get<false>(c, u, j + 9), t);
            const D g0 = mul(c, add(f0, f1), th0);
            const D g1 = mul(c, sub(f0, f1), th1);
            const D sum = add(e0, e1), dif = sub(e0, e1);
            out(u, j, add(sum, g0));
            out(u, j + 6, sub(sum, g0));
            out(u, j + 3, add(dif, g1));
            out(u, j + 9, sub(dif, g1));
        }
    }
}

template <int R>
KVP_ODD3_INLINE void inverse_levels(const X& c, const C17Prime* prime, double* v);

template <>
KVP_ODD3_INLINE void inverse_levels<4>(const X& c, const C17Prime* prime, double* v) {
    inverse_levels12<1, true>(c, v, prime->vec_twiddles_inv[4], prime->vec_twiddles_inv[3]);
}

template <>
KVP_ODD3_INLINE void inverse_levels<8>(const X& c, const C17Prime* prime, double* v) {
    const C17Unit* i5 = prime->vec_twiddles_inv[5];
    const C17Unit* i4 = prime->vec_twiddles_inv[4];
    const C17Unit* i3 = prime->vec_twiddles_inv[3];
    int64_t* row = reinterpret_cast<int64_t*>(v);
    for (int j = 0; j < 3; ++j) {
        const D t3 = entry(c, i3, j), t4a = entry(c, i4, j), t4b = entry(c, i4, j + 3);
        const D e0 = reduce(c, get<false>(c, v, j)), e1 = mul(c, get<false>(c, v, j + 3), t3);
        const D f0 = get<false>(c, v, j + 6), f1 = mul(c, get<false>(c, v, j + 9), t3);
        const D g0 = reduce(c, get<false>(c, v, j + 12)), g1 = mul(c, get<false>(c, v, j + 15), t3);
        const D h0 = get<false>(c, v, j + 18), h1 = mul(c, get<false>(c, v, j + 21), t3);
        const D S0 = add(e0, e1), S1 = sub(e0, e1);
        const D G0 = add(g0, g1), G1 = sub(g0, g1);
        // f0 and h0 within 6p: their sums and differences, within 7p, go
        // straight in.
        const D P0 = mul(c, add(f0, f1), t4a), P1 = mul(c, sub(f0, f1), t4b);
        const D Q0 = mul(c, add(h0, h1), t4a), Q1 = mul(c, sub(h0, h1), t4b);
        const D u[4] = {add(S0, P0), add(S1, P1), sub(S0, P0), sub(S1, P1)};
        const D w[4] = {add(G0, Q0), add(G1, Q1), sub(G0, Q0), sub(G1, Q1)};
        for (int i = 0; i < 4; ++i) {
            const D e = mul(c, w[i], entry(c, i5, j + 3 * i));
            lanes_store(row + 4 * (j + 3 * i), c17_exact_to_word(c, add(u[i], e)));
            lanes_store(row + 4 * (j + 3 * i + 12), c17_exact_to_word(c, sub(u[i], e)));
        }
    }
}

template <>
KVP_ODD3_INLINE void inverse_levels<16>(const X& c, const C17Prime* prime, double* v) {
    inverse_levels12<4>(c, v, prime->vec_twiddles_inv[4], prime->vec_twiddles_inv[3]);
    const C17Unit* i6 = prime->vec_twiddles_inv[6];
    const C17Unit* i5 = prime->vec_twiddles_inv[5];
    int64_t* row = reinterpret_cast<int64_t*>(v);
    for (int j = 0; j < 12; ++j) {
        const D t = entry(c, i5, j);
        const D e0 = reduce(c, get<false>(c, v, j));
        const D e1 = mul(c, get<false>(c, v, j + 12), t);
        // Within (-2.5p, 2.5p) here, so f0 +- f1 stays within the budget.
        const D f0 = get<false>(c, v, j + 24);
        const D f1 = mul(c, get<false>(c, v, j + 36), t);
        const D g0 = mul(c, add(f0, f1), entry(c, i6, j));
        const D g1 = mul(c, sub(f0, f1), entry(c, i6, j + 12));
        const D sum = add(e0, e1), dif = sub(e0, e1);
        lanes_store(row + 4 * j, c17_exact_to_word(c, add(sum, g0)));
        lanes_store(row + 4 * (j + 24), c17_exact_to_word(c, sub(sum, g0)));
        lanes_store(row + 4 * (j + 12), c17_exact_to_word(c, add(dif, g1)));
        lanes_store(row + 4 * (j + 36), c17_exact_to_word(c, sub(dif, g1)));
    }
}

template <int R, bool Hints>
KVP_ODD3_INLINE void inverse_row(const C17Lanes& k, const C17Prime* prime, int64_t* row, const void* prefetch) {
    const X c(k);
    double* v = reinterpret_cast<double*>(row);
    const D w4_inv = c17_exact_twiddle(c, c17_w4_inv(prime));
    for (int g = 0; g < 3 * R / 4; ++g) {
        D x0 = get<true>(c, v, 4 * g), x1 = get<true>(c, v, 4 * g + 1);
        D x2 = get<true>(c, v, 4 * g + 2), x3 = get<true>(c, v, 4 * g + 3);
        c17_exact_inverse_lanes4(c, x0, x1, x2, x3, w4_inv);
        put(v, 4 * g, x0);
        put(v, 4 * g + 1, x1);
        put(v, 4 * g + 2, x2);
        put(v, 4 * g + 3, x3);
    }
    const D w2 = c17_exact_twiddle(c, prime->zeta_powers[1]);
    const D t1 = c17_exact_twiddle(c, prime->w4c_rows_inv[0]), t2 = c17_exact_twiddle(c, prime->w4c_rows_inv[1]);
    if constexpr (Hints) c17_prefetch_l2(prefetch, 0);
    for (int i = 0; i < R / 2; ++i) {
        if constexpr (Hints) c17_prefetch_l2(prefetch, 31 + 144 * i);
        inverse_radix3(c, v, 6 * i, w2, t1, t2);
        if constexpr (Hints) c17_prefetch_l2(prefetch, 95 + 144 * i);
        inverse_radix3(c, v, 6 * i + 3, w2, t1, t2);
        if constexpr (Hints) c17_prefetch_l2(prefetch, 143 + 144 * i);
    }
    inverse_levels<R>(c, prime, v);
}

// The two halves of the rows of R x 3 x 4 points.
template <int R>
struct Odd3 {
    KVP_ODD3_INLINE static void forward(const C17Lanes& k, const C17Prime* prime, int64_t* row, const void* prefetch) {
        if (prefetch != nullptr)
            forward_row<R, true>(k, prime, row, prefetch);
        else
            forward_row<R, false>(k, prime, row, nullptr);
    }
    KVP_ODD3_INLINE static void inverse(const C17Lanes& k, const C17Prime* prime, int64_t* row, const void* prefetch) {
        if (prefetch != nullptr)
            inverse_row<R, true>(k, prime, row, prefetch);
        else
            inverse_row<R, false>(k, prime, row, nullptr);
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
