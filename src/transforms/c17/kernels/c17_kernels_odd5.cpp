#include "transforms/c17/kernels/c17_kernels_odd5.h"

#include <immintrin.h>

#include <cstdint>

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

inline __m256i add(__m256i a, __m256i b) { return _mm256_add_epi64(a, b); }
inline __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi64(a, b); }
inline __m256i load(const int64_t* row, int v) { return c17_load_vec(row + 4 * v); }
inline void store(int64_t* row, int v, __m256i x) { c17_store_vec(row + 4 * v, x); }
// (a - b) times t, the difference lifted by 8p.
inline __m256i mul_diff(const C17Lanes& k, __m256i a, __m256i b, const C17Twiddle& t) {
    return c17_mul_tw(k, c17_lift(k, sub(a, b)), t);
}

// The constants of the five-point stage and its lane twiddles, formed once
// a call and kept for every block.
struct OddStage {
    C17FiveRoots roots;
    C17Twiddle lanes[4];
};
inline __m256i zeta_power(const C17Prime& r, int j) {
    return c17_load_vec(reinterpret_cast<const int64_t*>(r.zeta_powers[j - 1].value));
}
inline OddStage forward_odd_stage(const C17Lanes& k, const C17Prime& r) {
    OddStage s;
    s.roots = c17_five_roots(k, zeta_power(r, 1), zeta_power(r, 2), zeta_power(r, 3), zeta_power(r, 4));
    for (int t = 0; t < 4; ++t) s.lanes[t] = c17_load_twiddle(r.w4c_rows[t]);
    return s;
}
// tau = theta^4, whose powers 1 to 4 are theta^4, theta^3, theta^2, theta.
inline OddStage inverse_odd_stage(const C17Lanes& k, const C17Prime& r) {
    OddStage s;
    s.roots = c17_five_roots(k, zeta_power(r, 4), zeta_power(r, 3), zeta_power(r, 2), zeta_power(r, 1));
    for (int t = 0; t < 4; ++t) s.lanes[t] = c17_load_twiddle(r.w4c_rows_inv[t]);
    return s;
}

// Block g is vectors 5g .. 5g + 4: the five points of the odd stage, lane by
// lane. Forward: the stage, its sum centred, the others times their lane
// twiddles.
[[gnu::always_inline]] inline void forward_odd_block(const C17Lanes& k, const OddStage& s, int64_t* row, int g) {
    __m256i z[5];
    for (int q = 0; q < 5; ++q) z[q] = load(row, 5 * g + q);
    c17_radix5<true>(k, s.roots, z);
    store(row, 5 * g, c17_reduce_lazy(k, z[0]));
    for (int t = 1; t < 5; ++t) store(row, 5 * g + t, c17_mul_tw(k, z[t], s.lanes[t - 1]));
}
// Inverse: z0 centred, the others times their lane twiddles, then the stage
// with tau = theta^4; no output is reduced.
[[gnu::always_inline]] inline void inverse_odd_block(const C17Lanes& k, const OddStage& s, int64_t* row, int g) {
    __m256i z[5];
    z[0] = c17_reduce_lazy(k, load(row, 5 * g));
    for (int t = 1; t < 5; ++t) z[t] = c17_mul_tw(k, c17_lift(k, load(row, 5 * g + t)), s.lanes[t - 1]);
    c17_radix5<false>(k, s.roots, z);
    for (int q = 0; q < 5; ++q) store(row, 5 * g + q, z[q]);
}

// The odd stage over the R blocks. With Hint, the caller's next packed row
// (6L bytes) is brought into the second-level cache meanwhile: offsets at
// most 64 apart from 0 to 6L - 1, so every line is touched whatever its
// alignment.
template <int R, bool Hint, bool Forward>
void odd_stage(const C17Lanes& k, const OddStage& s, int64_t* row, const void* prefetch) {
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
        if constexpr (Forward) forward_odd_block(k, s, row, g);
        else inverse_odd_block(k, s, row, g);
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
void forward_rows_80(const C17Lanes& k, const C17Prime& r, int64_t* row) {
    const C17Unit* f3 = r.vec_twiddles_fwd[3];
    const C17Unit* f4 = r.vec_twiddles_fwd[4];
    for (int j = 0; j < 5; ++j) {
        const __m256i x0 = load(row, j), x1 = load(row, j + 5), x2 = load(row, j + 10), x3 = load(row, j + 15);
        const C17Twiddle t3 = c17_load_twiddle(f3[j]);
        const __m256i s02 = add(x0, x2), s13 = add(x1, x3);
        const __m256i c = mul_diff(k, x0, x2, c17_load_twiddle(f4[j]));
        const __m256i d = mul_diff(k, x1, x3, c17_load_twiddle(f4[j + 5]));
        store(row, j, c17_reduce_lazy(k, add(s02, s13)));
        store(row, j + 5, mul_diff(k, s02, s13, t3));
        store(row, j + 10, c17_reduce_lazy(k, add(c, d)));
        store(row, j + 15, mul_diff(k, c, d, t3));
    }
}

// Radix 8 across the row over the five columns, as spans of 80, 40 and 20
// points; every sum that is stored is centred.
void forward_rows_160(const C17Lanes& k, const C17Prime& r, int64_t* row) {
    const C17Unit* f3 = r.vec_twiddles_fwd[3];
    const C17Unit* f4 = r.vec_twiddles_fwd[4];
    const C17Unit* f5 = r.vec_twiddles_fwd[5];
    for (int j = 0; j < 5; ++j) {
        __m256i x[8];
        for (int i = 0; i < 8; ++i) x[i] = load(row, j + 5 * i);
        __m256i s[4], d[4];
        for (int i = 0; i < 4; ++i) {
            s[i] = add(x[i], x[i + 4]);
            d[i] = mul_diff(k, x[i], x[i + 4], c17_load_twiddle(f5[j + 5 * i]));
        }
        const C17Twiddle t4a = c17_load_twiddle(f4[j]), t4b = c17_load_twiddle(f4[j + 5]);
        const C17Twiddle t3 = c17_load_twiddle(f3[j]);
        const __m256i p0 = c17_reduce_lazy(k, add(s[0], s[2])), p1 = c17_reduce_lazy(k, add(s[1], s[3]));
        const __m256i q0 = mul_diff(k, s[0], s[2], t4a), q1 = mul_diff(k, s[1], s[3], t4b);
        const __m256i r0 = add(d[0], d[2]), r1 = add(d[1], d[3]);
        const __m256i q2 = mul_diff(k, d[0], d[2], t4a), q3 = mul_diff(k, d[1], d[3], t4b);
        store(row, j, c17_reduce_lazy(k, add(p0, p1)));
        store(row, j + 5, mul_diff(k, p0, p1, t3));
        store(row, j + 10, c17_reduce_lazy(k, add(q0, q1)));
        store(row, j + 15, mul_diff(k, q0, q1, t3));
        store(row, j + 20, c17_reduce_lazy(k, add(r0, r1)));
        store(row, j + 25, mul_diff(k, r0, r1, t3));
        store(row, j + 30, c17_reduce_lazy(k, add(q2, q3)));
        store(row, j + 35, mul_diff(k, q2, q3, t3));
    }
}

// The four-point stage in every batch of four vectors; the batches cut
// across the blocks of the odd stage.
template <int Batches>
void forward_lanes(const C17Lanes& k, const C17Prime& r, int64_t* row) {
    const C17Twiddle w4 = c17_w4(&r);
    for (int b = 0; b < Batches; ++b) {
        __m256i v0 = load(row, 4 * b), v1 = load(row, 4 * b + 1), v2 = load(row, 4 * b + 2), v3 = load(row, 4 * b + 3);
        c17_forward_lanes4(k, v0, v1, v2, v3, w4);
        store(row, 4 * b, v0);
        store(row, 4 * b + 1, v1);
        store(row, 4 * b + 2, v2);
        store(row, 4 * b + 3, v3);
    }
}

template <int R>
void forward_row(const C17Lanes& k, const C17Prime& r, int64_t* row, const void* prefetch) {
    if constexpr (R == 4) forward_rows_80(k, r, row);
    else forward_rows_160(k, r, row);
    const OddStage s = forward_odd_stage(k, r);
    if (prefetch != nullptr) odd_stage<R, true, true>(k, s, row, prefetch);
    else odd_stage<R, false, true>(k, s, row, nullptr);
    forward_lanes<5 * R / 4>(k, r, row);
}

// ---- inverse ----

template <int Batches>
void inverse_lanes(const C17Lanes& k, const C17Prime& r, int64_t* row) {
    const C17Twiddle w4 = c17_w4_inv(&r);
    for (int b = 0; b < Batches; ++b) {
        __m256i v0 = load(row, 4 * b), v1 = load(row, 4 * b + 1), v2 = load(row, 4 * b + 2), v3 = load(row, 4 * b + 3);
        c17_inverse_lanes4(k, v0, v1, v2, v3, w4);
        store(row, 4 * b, v0);
        store(row, 4 * b + 1, v1);
        store(row, 4 * b + 2, v2);
        store(row, 4 * b + 3, v3);
    }
}

// Spans 20 and 40 of decimation in time; y_m = V_(j + 5m).
void inverse_rows_80(const C17Lanes& k, const C17Prime& r, int64_t* row) {
    const C17Unit* i3 = r.vec_twiddles_inv[3];
    const C17Unit* i4 = r.vec_twiddles_inv[4];
    for (int j = 0; j < 5; ++j) {
        const C17Twiddle t3 = c17_load_twiddle(i3[j]);
        const __m256i e0 = c17_reduce_lazy(k, load(row, j));
        const __m256i e1 = c17_mul_tw(k, c17_lift(k, load(row, j + 5)), t3);
        // f0 keeps 8p so that f0 + f1 and f0 - f1 go to their products as they are.
        const __m256i f0 = c17_reduce_lifted(k, c17_lift(k, load(row, j + 10)));
        const __m256i f1 = c17_mul_tw(k, c17_lift(k, load(row, j + 15)), t3);
        const __m256i g0 = c17_mul_tw(k, add(f0, f1), c17_load_twiddle(i4[j]));
        const __m256i g1 = c17_mul_tw(k, sub(f0, f1), c17_load_twiddle(i4[j + 5]));
        const __m256i s = add(e0, e1), d = sub(e0, e1);
        store(row, j, add(s, g0));
        store(row, j + 10, sub(s, g0));
        store(row, j + 5, add(d, g1));
        store(row, j + 15, sub(d, g1));
    }
}

// Spans 20, 40 and 80 of decimation in time; y_m = V_(j + 5m).
void inverse_rows_160(const C17Lanes& k, const C17Prime& r, int64_t* row) {
    const C17Unit* i3 = r.vec_twiddles_inv[3];
    const C17Unit* i4 = r.vec_twiddles_inv[4];
    const C17Unit* i5 = r.vec_twiddles_inv[5];
    for (int j = 0; j < 5; ++j) {
        __m256i y[8];
        for (int i = 0; i < 8; ++i) y[i] = load(row, j + 5 * i);
        const C17Twiddle t3 = c17_load_twiddle(i3[j]);
        const C17Twiddle t4a = c17_load_twiddle(i4[j]), t4b = c17_load_twiddle(i4[j + 5]);
        __m256i s[8];
        for (int i = 0; i < 8; i += 2) {
            const __m256i t = c17_mul_tw(k, c17_lift(k, y[i + 1]), t3);
            // Pairs 2 and 6 enter products next: their even input keeps 8p.
            const __m256i e = (i == 2 || i == 6) ? c17_reduce_lifted(k, c17_lift(k, y[i])) : c17_reduce_lazy(k, y[i]);
            s[i] = add(e, t);
            s[i + 1] = sub(e, t);
        }
        __m256i l[8];
        for (int h = 0; h < 8; h += 4) {
            const __m256i m2 = c17_mul_tw(k, s[h + 2], t4a), m3 = c17_mul_tw(k, s[h + 3], t4b);
            l[h] = add(s[h], m2);
            l[h + 2] = sub(s[h], m2);
            l[h + 1] = add(s[h + 1], m3);
            l[h + 3] = sub(s[h + 1], m3);
        }
        for (int i = 0; i < 4; ++i) {
            const __m256i n = c17_mul_tw(k, c17_lift(k, l[4 + i]), c17_load_twiddle(i5[j + 5 * i]));
            store(row, j + 5 * i, add(l[i], n));
            store(row, j + 5 * (i + 4), sub(l[i], n));
        }
    }
}

template <int R, bool Hint>
void inverse_row(const C17Lanes& k, const C17Prime& r, int64_t* row, const void* prefetch) {
    inverse_lanes<5 * R / 4>(k, r, row);
    const OddStage s = inverse_odd_stage(k, r);
    odd_stage<R, Hint, false>(k, s, row, prefetch);
    if constexpr (R == 4) inverse_rows_80(k, r, row);
    else inverse_rows_160(k, r, row);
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
