#include "transforms/c17/kernels/c17_kernels_odd7.h"

#include <immintrin.h>

#include <cstdint>

#include "transforms/c17/kernels/c17_kernel_steps.h"
#include "transforms/c17/kernels/c17_kernels_odd5.h"
#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/c17/tables/c17_prime_records.h"

namespace kvp {
// Named, not anonymous: unity builds join this file with others.
namespace c17_odd7 {

// A row of 28 R points: R runs of seven vectors; vector j + 7m of the row is
// column j of run m.
inline __m256i add(__m256i a, __m256i b) { return _mm256_add_epi64(a, b); }
inline __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi64(a, b); }

// Hint offsets into the caller's next packed row (6 * 28 R bytes): before the
// seven-point pass, in run i (base + 144 i), after it. Consecutive offsets
// are at most 64 apart, so every line is touched on any 32-byte alignment.
template <int R>
struct Hints;
template <>
struct Hints<4> {
    static constexpr int64_t before[] = {0, 47};
    static constexpr int64_t during[] = {79, 143, 191};
    static constexpr int64_t after[] = {671};
};
template <>
struct Hints<8> {
    static constexpr int64_t before[] = {0, 31, 95};
    static constexpr int64_t during[] = {127, 191, 239};
    static constexpr int64_t after[] = {1279, 1343};
};

template <bool Hint, int N>
inline void hint_all(const void* prefetch, const int64_t (&offsets)[N], int64_t shift) {
    if constexpr (Hint)
        for (int64_t offset : offsets) c17_prefetch_l2(prefetch, offset + shift);
}

// Radix 4 across the row on the points n + 28m, decimation in frequency; run
// d leaves the points of frequency rev2(d) modulo 4, twiddled.
inline void forward_columns4(const C17Lanes& k, const C17Prime* prime, int64_t* row) {
    const C17Unit* f3 = prime->vec_twiddles_fwd[3];
    const C17Unit* f4 = prime->vec_twiddles_fwd[4];
    for (int j = 0; j < 7; ++j) {
        int64_t* v = row + 4 * j;
        const __m256i x0 = c17_load_vec(v), x1 = c17_load_vec(v + 28), x2 = c17_load_vec(v + 56),
                      x3 = c17_load_vec(v + 84);
        const C17Twiddle t3 = c17_load_twiddle(f3[j]);
        const __m256i a = add(x0, x2), b = add(x1, x3);
        const __m256i c = c17_odd_steps::mul(k, c17_lift(k, sub(x0, x2)), c17_load_twiddle(f4[j]));
        const __m256i d = c17_odd_steps::mul(k, c17_lift(k, sub(x1, x3)), c17_load_twiddle(f4[j + 7]));
        c17_store_vec(v, c17_reduce_lazy(k, add(a, b)));
        c17_store_vec(v + 28, c17_odd_steps::mul(k, c17_lift(k, sub(a, b)), t3));
        c17_store_vec(v + 56, c17_reduce_lazy(k, add(c, d)));
        c17_store_vec(v + 84, c17_odd_steps::mul(k, c17_lift(k, sub(c, d)), t3));
    }
}

// Radix 8 the same way: runs in the order rev3(d).
inline void forward_columns8(const C17Lanes& k, const C17Prime* prime, int64_t* row) {
    const C17Unit* f3 = prime->vec_twiddles_fwd[3];
    const C17Unit* f4 = prime->vec_twiddles_fwd[4];
    const C17Unit* f5 = prime->vec_twiddles_fwd[5];
    // Two raw residues (each within [p/2 - 2, 3p/2 + 2]) add up to at most 3p + 4,
    // so 6p lifts their sum.
    const __m256i six_p = sub(k.p_times_8, add(k.p, k.p));
    for (int j = 0; j < 7; ++j) {
        int64_t* v = row + 4 * j;
        __m256i x[8];
        for (int m = 0; m < 8; ++m) x[m] = c17_load_vec(v + 28 * m);
        const C17Twiddle t3 = c17_load_twiddle(f3[j]);
        const C17Twiddle t4a = c17_load_twiddle(f4[j]);
        const C17Twiddle t4b = c17_load_twiddle(f4[j + 7]);
        const __m256i s0 = c17_reduce(k, c17_lift(k, add(add(x[0], x[2]), add(x[4], x[6]))));
        const __m256i s1 = c17_reduce(k, c17_lift(k, add(add(x[1], x[3]), add(x[5], x[7]))));
        const __m256i f0 = c17_odd_steps::mul(k, c17_lift(k, sub(add(x[0], x[4]), add(x[2], x[6]))), t4a);
        const __m256i f1 = c17_odd_steps::mul(k, c17_lift(k, sub(add(x[1], x[5]), add(x[3], x[7]))), t4b);
        __m256i d[4];
        for (int i = 0; i < 4; ++i)
            d[i] = c17_odd_steps::mul(k, c17_lift(k, sub(x[i], x[i + 4])), c17_load_twiddle(f5[j + 7 * i]));
        const __m256i h0 = c17_odd_steps::mul(k, c17_lift(k, sub(d[0], d[2])), t4a);
        const __m256i h1 = c17_odd_steps::mul(k, c17_lift(k, sub(d[1], d[3])), t4b);
        c17_store_vec(v, c17_reduce_balanced(k, add(add(s0, s1), six_p)));
        c17_store_vec(v + 28, c17_odd_steps::mul(k, c17_lift(k, sub(s0, s1)), t3));
        c17_store_vec(v + 56, c17_reduce_lazy(k, add(f0, f1)));
        c17_store_vec(v + 84, c17_odd_steps::mul(k, c17_lift(k, sub(f0, f1)), t3));
        c17_store_vec(v + 112, c17_reduce_lazy(k, add(add(d[0], d[1]), add(d[2], d[3]))));
        c17_store_vec(v + 140, c17_odd_steps::mul(k, c17_lift(k, sub(add(d[0], d[2]), add(d[1], d[3]))), t3));
        c17_store_vec(v + 168, c17_reduce_lazy(k, add(h0, h1)));
        c17_store_vec(v + 196, c17_odd_steps::mul(k, c17_lift(k, sub(h0, h1)), t3));
    }
}

// The constants of the seven-point sums for a root theta: for k = 1..3,
// alpha_k = (theta^k + theta^-k) / 2 and beta_k = (theta^k - theta^-k) / 2.
// theta^-1 keeps alpha and negates beta.
struct SevenRoots {
    C17Twiddle alpha[3];
    C17Twiddle beta[3];
};
inline SevenRoots seven_roots(const C17Lanes& k, const C17Prime* prime) {
    const c17_odd_steps::Constants c = c17_odd_steps::constants(k);
    SevenRoots r;
    for (int i = 0; i < 3; ++i) {
        // Unit j - 1 holds theta^j.
        const __m256i w = c17_load_vec(reinterpret_cast<const int64_t*>(prime->zeta_powers[i].value));
        const __m256i v = c17_load_vec(reinterpret_cast<const int64_t*>(prime->zeta_powers[5 - i].value));
        r.alpha[i] = c17_odd_steps::half_sum(k, c, w, v);
        r.beta[i] = c17_odd_steps::half_difference(k, c, w, v);
    }
    return r;
}

// For i, t in 1..3, i t mod 7 folded onto 1..3 (stored minus one), and the
// sign of beta there: m and 7 - m share alpha_m and negate beta_m.
inline constexpr int fold7[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
inline constexpr bool flip7[3][3] = {{false, false, false}, {false, true, true}, {false, true, false}};

// out_t = sum over j of z_j theta^(j t) for t = 1..6 as z0 + A_t +- B_t, with
// A_t from the mirrored sums a_i = z_i + z_(7-i) times alpha and B_t from the
// differences d_i = z_i - z_(7-i) times beta: 18 products. Forward=false
// takes theta^-1 from the same constants (out_t and out_(7-t) swap). For z
// in [-p, p) every a_i, d_i is within 2p and an output within |z0| + 6p,
// which 8p lifts. out_0 is left to the caller.
template <bool Forward>
[[gnu::always_inline]] inline void seven_point(const C17Lanes& k, const __m256i (&z)[7], const SevenRoots& r,
                                               __m256i (&out)[7]) {
    __m256i a[3], d[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = c17_lift(k, add(z[i + 1], z[6 - i]));
        d[i] = c17_lift(k, sub(z[i + 1], z[6 - i]));
    }
#pragma GCC unroll 3
    for (int t = 0; t < 3; ++t) {
        __m256i sum = z[0], diff = _mm256_setzero_si256();
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i) {
            sum = add(sum, c17_odd_steps::mul(k, a[i], r.alpha[fold7[i][t]]));
            const __m256i m = c17_odd_steps::mul(k, d[i], r.beta[fold7[i][t]]);
            diff = flip7[i][t] ? sub(diff, m) : add(diff, m);
        }
        out[Forward ? t + 1 : 6 - t] = add(sum, diff);
        out[Forward ? 6 - t : t + 1] = sub(sum, diff);
    }
}

// The seven-point pass over every run, forward: out_0 reduced, out_t times
// the lane twiddle t (lane l: w28^(l t)).
template <int R, bool Hint>
inline void forward_sevens(const C17Lanes& k, const C17Prime* prime, int64_t* row, const void* prefetch) {
    const SevenRoots roots = seven_roots(k, prime);
    C17Twiddle lane[6];
    for (int t = 0; t < 6; ++t) lane[t] = c17_load_twiddle(prime->w4c_rows[t]);
    hint_all<Hint>(prefetch, Hints<R>::before, 0);
    for (int i = 0; i < R; ++i) {
        int64_t* v = row + 28 * i;
        __m256i z[7], out[7];
        for (int q = 0; q < 7; ++q) z[q] = c17_load_vec(v + 4 * q);
        hint_all<Hint>(prefetch, Hints<R>::during, 144 * i);
        out[0] = c17_reduce_lazy(k, add(add(add(z[0], z[1]), add(z[2], z[3])), add(add(z[4], z[5]), z[6])));
        seven_point<true>(k, z, roots, out);
        c17_store_vec(v, out[0]);
        for (int t = 1; t < 7; ++t) c17_store_vec(v + 4 * t, c17_odd_steps::mul(k, c17_lift(k, out[t]), lane[t - 1]));
    }
    hint_all<Hint>(prefetch, Hints<R>::after, 0);
}

// Its mirror: z0 reduced, z_t times the inverse lane twiddle, then the
// seven-point sums with theta = zeta^-1; nothing reduced after (out_0
// within 6.5p + 2, out_t within 6.5p + 1).
template <int R, bool Hint>
inline void inverse_sevens(const C17Lanes& k, const C17Prime* prime, int64_t* row, const void* prefetch) {
    const SevenRoots roots = seven_roots(k, prime);
    C17Twiddle lane[6];
    for (int t = 0; t < 6; ++t) lane[t] = c17_load_twiddle(prime->w4c_rows_inv[t]);
    hint_all<Hint>(prefetch, Hints<R>::before, 0);
    for (int i = 0; i < R; ++i) {
        int64_t* v = row + 28 * i;
        __m256i z[7], out[7];
        z[0] = c17_reduce_lazy(k, c17_load_vec(v));
        for (int t = 1; t < 7; ++t) z[t] = c17_odd_steps::mul(k, c17_lift(k, c17_load_vec(v + 4 * t)), lane[t - 1]);
        hint_all<Hint>(prefetch, Hints<R>::during, 144 * i);
        out[0] = add(add(add(z[0], z[1]), add(z[2], z[3])), add(add(z[4], z[5]), z[6]));
        seven_point<false>(k, z, roots, out);
        for (int t = 0; t < 7; ++t) c17_store_vec(v + 4 * t, out[t]);
    }
    hint_all<Hint>(prefetch, Hints<R>::after, 0);
}

// The four-point stage across the lanes of every group of four vectors.
template <int R>
inline void forward_lanes(const C17Lanes& k, const C17Prime* prime, int64_t* row) {
    const C17Twiddle w4 = c17_w4(prime);
    for (int g = 0; g < 7 * R / 4; ++g) {
        int64_t* v = row + 16 * g;
        __m256i a = c17_load_vec(v), b = c17_load_vec(v + 4), c = c17_load_vec(v + 8), d = c17_load_vec(v + 12);
        c17_forward_lanes4(k, a, b, c, d, w4);
        c17_store_vec(v, a);
        c17_store_vec(v + 4, b);
        c17_store_vec(v + 8, c);
        c17_store_vec(v + 12, d);
    }
}
template <int R>
inline void inverse_lanes(const C17Lanes& k, const C17Prime* prime, int64_t* row) {
    const C17Twiddle w4_inv = c17_w4_inv(prime);
    for (int g = 0; g < 7 * R / 4; ++g) {
        int64_t* v = row + 16 * g;
        __m256i a = c17_load_vec(v), b = c17_load_vec(v + 4), c = c17_load_vec(v + 8), d = c17_load_vec(v + 12);
        c17_inverse_lanes4(k, a, b, c, d, w4_inv);
        c17_store_vec(v, a);
        c17_store_vec(v + 4, b);
        c17_store_vec(v + 8, c);
        c17_store_vec(v + 12, d);
    }
}

// Radix R back across the row, decimation in time: spans of 28, 56 (and 112)
// points, the first reducing its upper operand. Each span adds one product in
// [-p, p) to a centred value: outputs within (p + 1)/2 + 2p (R = 4) or + 3p.
template <int R>
inline void inverse_columns(const C17Lanes& k, const C17Prime* prime, int64_t* row) {
    const C17Unit* f3 = prime->vec_twiddles_inv[3];
    const C17Unit* f4 = prime->vec_twiddles_inv[4];
    const C17Unit* f5 = prime->vec_twiddles_inv[5];
    for (int j = 0; j < 7; ++j) {
        int64_t* v = row + 4 * j;
        __m256i x[R];
        for (int m = 0; m < R; ++m) x[m] = c17_load_vec(v + 28 * m);
        const C17Twiddle t3 = c17_load_twiddle(f3[j]);
        for (int a = 0; a < R; a += 2) {
            x[a] = c17_reduce_lazy(k, x[a]);
            c17_inv_butterfly(k, x[a], x[a + 1], t3);
        }
        const C17Twiddle t4[2] = {c17_load_twiddle(f4[j]), c17_load_twiddle(f4[j + 7])};
        for (int a = 0; a < R; a += 4)
            for (int c = 0; c < 2; ++c) c17_inv_butterfly(k, x[a + c], x[a + c + 2], t4[c]);
        if constexpr (R == 8)
            for (int c = 0; c < 4; ++c) c17_inv_butterfly(k, x[c], x[c + 4], c17_load_twiddle(f5[j + 7 * c]));
        for (int m = 0; m < R; ++m) c17_store_vec(v + 28 * m, x[m]);
    }
}

template <int R>
inline void forward_columns(const C17Lanes& k, const C17Prime* prime, int64_t* row) {
    if constexpr (R == 4)
        forward_columns4(k, prime, row);
    else
        forward_columns8(k, prime, row);
}

// Inputs within [-2p, 2p]; the spectrum, in kept order, within (-4p, 4p).
template <int R>
inline void forward(const C17Lanes& k, const C17Prime* prime, int64_t* row, const void* prefetch) {
    forward_columns<R>(k, prime, row);
    if (prefetch == nullptr)
        forward_sevens<R, false>(k, prime, row, nullptr);
    else
        forward_sevens<R, true>(k, prime, row, prefetch);
    forward_lanes<R>(k, prime, row);
}

// Products in [-p, p) back to natural order.
template <int R>
inline void inverse(const C17Lanes& k, const C17Prime* prime, int64_t* row, const void* prefetch) {
    inverse_lanes<R>(k, prime, row);
    if (prefetch == nullptr)
        inverse_sevens<R, false>(k, prime, row, nullptr);
    else
        inverse_sevens<R, true>(k, prime, row, prefetch);
    inverse_columns<R>(k, prime, row);
}

template <int R>
inline void fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) {
    const C17Lanes k = c17_record_lanes(prime);
    forward<R>(k, prime, row, nullptr);
    c17_odd_steps::square_spectrum<7 * R>(k, row, keep);
    inverse<R>(k, prime, row, prefetch);
}

template <int R>
inline void fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                           const void* prefetch) {
    const C17Lanes k = c17_record_lanes(prime);
    forward<R>(k, prime, row_a, nullptr);
    c17_odd_steps::multiply_spectrum<7 * R>(k, row_a, row_b, keep);
    inverse<R>(k, prime, row_a, prefetch);
}

constinit const C17Kernel112 kernel_112{};
constinit const C17Kernel224 kernel_224{};

}  // namespace c17_odd7

// Each slot is one body: flatten pulls the shared steps in, which would
// otherwise be called out of line in rows this long.
[[gnu::flatten]]
void C17Kernel112::forward(const C17Prime* prime, int64_t* row, const void* prefetch) const {
    c17_odd7::forward<4>(c17_record_lanes(prime), prime, row, prefetch);
}
[[gnu::flatten]]
void C17Kernel112::fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const {
    c17_odd7::fused_square<4>(prime, row, keep, prefetch);
}
[[gnu::flatten]]
void C17Kernel112::fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                                  const void* prefetch) const {
    c17_odd7::fused_multiply<4>(prime, row_a, row_b, keep, prefetch);
}

[[gnu::flatten]]
void C17Kernel224::forward(const C17Prime* prime, int64_t* row, const void* prefetch) const {
    c17_odd7::forward<8>(c17_record_lanes(prime), prime, row, prefetch);
}
[[gnu::flatten]]
void C17Kernel224::fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const {
    c17_odd7::fused_square<8>(prime, row, keep, prefetch);
}
[[gnu::flatten]]
void C17Kernel224::fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                                  const void* prefetch) const {
    c17_odd7::fused_multiply<8>(prime, row_a, row_b, keep, prefetch);
}

const C17Kernel* c17_kernel_112() { return &c17_odd7::kernel_112; }
const C17Kernel* c17_kernel_224() { return &c17_odd7::kernel_224; }

}  // namespace kvp
