#include "transforms/c17/kernels/c17_kernels_odd5.h"

#include <cstdint>

#include "platform/vector/lanes.h"
#include "transforms/c17/kernels/c17_exact_doubles.h"
#include "transforms/c17/kernels/c17_kernel_steps.h"
#include "transforms/c17/kernels/c17_row_slots.h"
#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/c17/tables/c17_prime_records.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN

// Named within the anonymous namespace: batched builds put other kernels'
// helpers in the same translation unit.
namespace {
namespace odd5 {

// The values between the stages are exact doubles (c17_exact_doubles.h):
// every add is exact and each product and reduction gives the integer the
// lazy-word forms give, so the row ends as it did with them.
using namespace c17_exact_names;

// Vector v of the row: as a lazy word read once, or as a double.
inline D load_word(const X& c, const int64_t* row, int v) { return c17_exact_from_word(c, lanes_load(row + 4 * v)); }
inline D load(const int64_t* row, int v) { return lanes_load_doubles(row + 4 * v); }
inline void store(int64_t* row, int v, D x) { lanes_store(row + 4 * v, x); }
inline void store_word(const X& c, int64_t* row, int v, D x) { lanes_store(row + 4 * v, c17_exact_to_word(c, x)); }
// (a - b) times t.
inline D mul_diff(const X& c, D a, D b, D t) { return mul(c, sub(a, b), t); }

// The constants of the five-point stage (see C17FiveRoots) and its lane
// twiddles, formed once a call and kept for every block.
struct OddStage {
    D alpha_sum, alpha_difference, beta1, beta_difference, beta_sum;
    D lanes[4];
};
inline __m256i zeta_power(const C17Prime& r, int j) {
    return lanes_load(reinterpret_cast<const int64_t*>(r.zeta_powers[j - 1].value));
}
inline OddStage odd_stage_of(const X& c, const C17FiveRoots& f, const C17Unit* lanes) {
    OddStage s;
    s.alpha_sum = c17_exact_twiddle(c, f.alpha_sum);
    s.alpha_difference = c17_exact_twiddle(c, f.alpha_difference);
    s.beta1 = c17_exact_twiddle(c, f.beta1);
    s.beta_difference = c17_exact_twiddle(c, f.beta_difference);
    s.beta_sum = c17_exact_twiddle(c, f.beta_sum);
    for (int t = 0; t < 4; ++t) s.lanes[t] = twiddle(c, lanes[t]);
    return s;
}
inline OddStage forward_odd_stage(const C17Lanes& k, const X& c, const C17Prime& r) {
    return odd_stage_of(c, c17_five_roots(k, zeta_power(r, 1), zeta_power(r, 2), zeta_power(r, 3), zeta_power(r, 4)),
                        r.w4c_rows);
}
// tau = theta^4, whose powers 1 to 4 are theta^4, theta^3, theta^2, theta.
inline OddStage inverse_odd_stage(const C17Lanes& k, const X& c, const C17Prime& r) {
    return odd_stage_of(c, c17_five_roots(k, zeta_power(r, 4), zeta_power(r, 3), zeta_power(r, 2), zeta_power(r, 1)),
                        r.w4c_rows_inv);
}

// The five-point stage of c17_radix5 on exact doubles: 5 products, z0
// becomes the plain sum. For inputs within p every multiplicand is within
// 4p and the other outputs lie within |z0| + 4p.
[[gnu::always_inline]] inline void radix5(const X& c, const OddStage& r, D (&z)[5]) {
    const D a1 = add(z[1], z[4]), d1 = sub(z[1], z[4]);
    const D a2 = add(z[2], z[3]), d2 = sub(z[2], z[3]);
    const D m_sum = mul(c, add(a1, a2), r.alpha_sum), m_difference = mul(c, sub(a1, a2), r.alpha_difference);
    const D k1 = mul(c, sub(d1, d2), r.beta1);
    const D b1 = add(k1, mul(c, d2, r.beta_sum)), b2 = add(k1, mul(c, d1, r.beta_difference));
    const D s1 = add(z[0], add(m_sum, m_difference)), s2 = add(z[0], sub(m_sum, m_difference));
    const D o1 = add(s1, b1), o4 = sub(s1, b1), o2 = add(s2, b2), o3 = sub(s2, b2);
    z[0] = add(add(add(z[0], z[1]), add(z[2], z[3])), z[4]);
    z[1] = o1;
    z[2] = o2;
    z[3] = o3;
    z[4] = o4;
}

// Block g is vectors 5g .. 5g + 4: the five points of the odd stage, lane by
// lane. Forward: the stage, its sum centred, the others times their lane
// twiddles.
[[gnu::always_inline]] inline void forward_odd_block(const X& c, const OddStage& s, int64_t* row, int g) {
    D z[5];
    for (int q = 0; q < 5; ++q) z[q] = load(row, 5 * g + q);
    radix5(c, s, z);
    store(row, 5 * g, reduce(c, z[0]));
    for (int t = 1; t < 5; ++t) store(row, 5 * g + t, mul(c, z[t], s.lanes[t - 1]));
}
// Inverse: z0 centred, the others times their lane twiddles, then the stage
// with tau = theta^4; no output is reduced.
[[gnu::always_inline]] inline void inverse_odd_block(const X& c, const OddStage& s, int64_t* row, int g) {
    D z[5];
    z[0] = reduce(c, load(row, 5 * g));
    for (int t = 1; t < 5; ++t) z[t] = mul(c, load(row, 5 * g + t), s.lanes[t - 1]);
    radix5(c, s, z);
    for (int q = 0; q < 5; ++q) store(row, 5 * g + q, z[q]);
}

// The odd stage over the R blocks. With Hint, the caller's next packed row
// (6L bytes) is brought into the second-level cache meanwhile: offsets at
// most 64 apart from 0 to 6L - 1, so every line is touched whatever its
// alignment.
template <int R, bool Hint, bool Forward>
void odd_stage(const X& c, const OddStage& s, int64_t* row, const void* prefetch) {
    static_assert(R == 4 || R == 8);
    constexpr int first = R == 4 ? 79 : 127;
    if constexpr (Hint) {
        c17_prefetch_l2(prefetch, 0);
        if constexpr (R == 4) {
            c17_prefetch_l2(prefetch, 47);
        } else {
            c17_prefetch_l2(prefetch, 31);
            c17_prefetch_l2(prefetch, 95);
        }
    }
    for (int g = 0; g < R; ++g) {
        if constexpr (Hint) {
            c17_prefetch_l2(prefetch, first + 96 * g);
            c17_prefetch_l2(prefetch, first + 64 + 96 * g);
        }
        if constexpr (Forward) forward_odd_block(c, s, row, g);
        else inverse_odd_block(c, s, row, g);
    }
    if constexpr (Hint) {
        if constexpr (R == 4) {
            c17_prefetch_l2(prefetch, 479);
        } else {
            c17_prefetch_l2(prefetch, 895);
            c17_prefetch_l2(prefetch, 959);
        }
    }
}

// ---- forward ----

// Radix 4 across the row over the five columns j, x_m = V_(j + 5m); both
// sums are centred.
void forward_rows_80(const X& c, const C17Prime& r, int64_t* row) {
    const C17Unit* f3 = r.vec_twiddles_fwd[3];
    const C17Unit* f4 = r.vec_twiddles_fwd[4];
    for (int j = 0; j < 5; ++j) {
        const D x0 = load_word(c, row, j), x1 = load_word(c, row, j + 5);
        const D x2 = load_word(c, row, j + 10), x3 = load_word(c, row, j + 15);
        const D t3 = twiddle(c, f3[j]);
        const D s02 = add(x0, x2), s13 = add(x1, x3);
        const D e = mul_diff(c, x0, x2, twiddle(c, f4[j]));
        const D d = mul_diff(c, x1, x3, twiddle(c, f4[j + 5]));
        store(row, j, reduce(c, add(s02, s13)));
        store(row, j + 5, mul_diff(c, s02, s13, t3));
        store(row, j + 10, reduce(c, add(e, d)));
        store(row, j + 15, mul_diff(c, e, d, t3));
    }
}

// Radix 8 across the row over the five columns, as spans of 80, 40 and 20
// points; every sum that is stored is centred.
void forward_rows_160(const X& c, const C17Prime& r, int64_t* row) {
    const C17Unit* f3 = r.vec_twiddles_fwd[3];
    const C17Unit* f4 = r.vec_twiddles_fwd[4];
    const C17Unit* f5 = r.vec_twiddles_fwd[5];
    for (int j = 0; j < 5; ++j) {
        D x[8];
        for (int i = 0; i < 8; ++i) x[i] = load_word(c, row, j + 5 * i);
        D s[4], d[4];
        for (int i = 0; i < 4; ++i) {
            s[i] = add(x[i], x[i + 4]);
            d[i] = mul_diff(c, x[i], x[i + 4], twiddle(c, f5[j + 5 * i]));
        }
        const D t4a = twiddle(c, f4[j]), t4b = twiddle(c, f4[j + 5]);
        const D t3 = twiddle(c, f3[j]);
        const D p0 = reduce(c, add(s[0], s[2])), p1 = reduce(c, add(s[1], s[3]));
        const D q0 = mul_diff(c, s[0], s[2], t4a), q1 = mul_diff(c, s[1], s[3], t4b);
        const D r0 = add(d[0], d[2]), r1 = add(d[1], d[3]);
        const D q2 = mul_diff(c, d[0], d[2], t4a), q3 = mul_diff(c, d[1], d[3], t4b);
        store(row, j, reduce(c, add(p0, p1)));
        store(row, j + 5, mul_diff(c, p0, p1, t3));
        store(row, j + 10, reduce(c, add(q0, q1)));
        store(row, j + 15, mul_diff(c, q0, q1, t3));
        store(row, j + 20, reduce(c, add(r0, r1)));
        store(row, j + 25, mul_diff(c, r0, r1, t3));
        store(row, j + 30, reduce(c, add(q2, q3)));
        store(row, j + 35, mul_diff(c, q2, q3, t3));
    }
}

// The four-point stage in every batch of four vectors; the batches cut
// across the blocks of the odd stage. The row leaves as lazy words.
template <int Batches>
void forward_lanes(const X& c, const C17Prime& r, int64_t* row) {
    const D w4 = c17_exact_twiddle(c, c17_w4(&r));
    for (int b = 0; b < Batches; ++b) {
        D v0 = load(row, 4 * b), v1 = load(row, 4 * b + 1), v2 = load(row, 4 * b + 2), v3 = load(row, 4 * b + 3);
        c17_exact_forward_lanes4(c, v0, v1, v2, v3, w4);
        store_word(c, row, 4 * b, v0);
        store_word(c, row, 4 * b + 1, v1);
        store_word(c, row, 4 * b + 2, v2);
        store_word(c, row, 4 * b + 3, v3);
    }
}

template <int R>
void forward_row(const C17Lanes& k, const C17Prime& r, int64_t* row, const void* prefetch) {
    const X c(k);
    if constexpr (R == 4) forward_rows_80(c, r, row);
    else forward_rows_160(c, r, row);
    const OddStage s = forward_odd_stage(k, c, r);
    if (prefetch != nullptr) odd_stage<R, true, true>(c, s, row, prefetch);
    else odd_stage<R, false, true>(c, s, row, nullptr);
    forward_lanes<5 * R / 4>(c, r, row);
}

// ---- inverse ----

// The row's lazy words read once here.
template <int Batches>
void inverse_lanes(const X& c, const C17Prime& r, int64_t* row) {
    const D w4 = c17_exact_twiddle(c, c17_w4_inv(&r));
    for (int b = 0; b < Batches; ++b) {
        D v0 = load_word(c, row, 4 * b), v1 = load_word(c, row, 4 * b + 1);
        D v2 = load_word(c, row, 4 * b + 2), v3 = load_word(c, row, 4 * b + 3);
        c17_exact_inverse_lanes4(c, v0, v1, v2, v3, w4);
        store(row, 4 * b, v0);
        store(row, 4 * b + 1, v1);
        store(row, 4 * b + 2, v2);
        store(row, 4 * b + 3, v3);
    }
}

// Spans 20 and 40 of decimation in time; y_m = V_(j + 5m). The row leaves as
// lazy words.
void inverse_rows_80(const X& c, const C17Prime& r, int64_t* row) {
    const C17Unit* i3 = r.vec_twiddles_inv[3];
    const C17Unit* i4 = r.vec_twiddles_inv[4];
    for (int j = 0; j < 5; ++j) {
        const D t3 = twiddle(c, i3[j]);
        const D e0 = reduce(c, load(row, j));
        const D e1 = mul(c, load(row, j + 5), t3);
        // f0 is centred so that f0 + f1 and f0 - f1 go to their products as they are.
        const D f0 = reduce(c, load(row, j + 10));
        const D f1 = mul(c, load(row, j + 15), t3);
        const D g0 = mul(c, add(f0, f1), twiddle(c, i4[j]));
        const D g1 = mul(c, sub(f0, f1), twiddle(c, i4[j + 5]));
        const D s = add(e0, e1), d = sub(e0, e1);
        store_word(c, row, j, add(s, g0));
        store_word(c, row, j + 10, sub(s, g0));
        store_word(c, row, j + 5, add(d, g1));
        store_word(c, row, j + 15, sub(d, g1));
    }
}

// Spans 20, 40 and 80 of decimation in time; y_m = V_(j + 5m). The row
// leaves as lazy words.
void inverse_rows_160(const X& c, const C17Prime& r, int64_t* row) {
    const C17Unit* i3 = r.vec_twiddles_inv[3];
    const C17Unit* i4 = r.vec_twiddles_inv[4];
    const C17Unit* i5 = r.vec_twiddles_inv[5];
    for (int j = 0; j < 5; ++j) {
        D y[8];
        for (int i = 0; i < 8; ++i) y[i] = load(row, j + 5 * i);
        const D t3 = twiddle(c, i3[j]);
        const D t4a = twiddle(c, i4[j]), t4b = twiddle(c, i4[j + 5]);
        D s[8];
        for (int i = 0; i < 8; i += 2) {
            const D t = mul(c, y[i + 1], t3);
            // Every even input is centred: pairs 2 and 6 enter products next.
            const D e = reduce(c, y[i]);
            s[i] = add(e, t);
            s[i + 1] = sub(e, t);
        }
        D l[8];
        for (int h = 0; h < 8; h += 4) {
            const D m2 = mul(c, s[h + 2], t4a), m3 = mul(c, s[h + 3], t4b);
            l[h] = add(s[h], m2);
            l[h + 2] = sub(s[h], m2);
            l[h + 1] = add(s[h + 1], m3);
            l[h + 3] = sub(s[h + 1], m3);
        }
        for (int i = 0; i < 4; ++i) {
            const D n = mul(c, l[4 + i], twiddle(c, i5[j + 5 * i]));
            store_word(c, row, j + 5 * i, add(l[i], n));
            store_word(c, row, j + 5 * (i + 4), sub(l[i], n));
        }
    }
}

template <int R, bool Hint>
void inverse_row(const C17Lanes& k, const C17Prime& r, int64_t* row, const void* prefetch) {
    const X c(k);
    inverse_lanes<5 * R / 4>(c, r, row);
    const OddStage s = inverse_odd_stage(k, c, r);
    odd_stage<R, Hint, false>(c, s, row, prefetch);
    if constexpr (R == 4) inverse_rows_80(c, r, row);
    else inverse_rows_160(c, r, row);
}

template <int R>
void inverse_row(const C17Lanes& k, const C17Prime& r, int64_t* row, const void* prefetch) {
    if (prefetch != nullptr) inverse_row<R, true>(k, r, row, prefetch);
    else inverse_row<R, false>(k, r, row, nullptr);
}

constinit const C17Kernel80 kernel_80{};
constinit const C17Kernel160 kernel_160{};

}  // namespace odd5
}  // namespace

template <uint32_t L>
    requires(L == 80 || L == 160)
struct C17RowHalves<L> {
    static void forward(const C17Lanes& k, const C17Prime* prime, int64_t* row, const void* prefetch) {
        odd5::forward_row<L / 20>(k, *prime, row, prefetch);
    }
    static void inverse(const C17Lanes& k, const C17Prime* prime, int64_t* row, const void* prefetch) {
        odd5::inverse_row<L / 20>(k, *prime, row, prefetch);
    }
};
template class C17LengthRowKernel<80>;
template class C17LengthRowKernel<160>;

const C17Kernel* c17_kernel_80() { return &odd5::kernel_80; }
const C17Kernel* c17_kernel_160() { return &odd5::kernel_160; }

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
