#include "transforms/c17/kernels/c17_kernels_odd7.h"

#include <immintrin.h>

#include <cstdint>

#include "transforms/c17/kernels/c17_kernel_steps.h"
#include "transforms/c17/kernels/c17_row_slots.h"
#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/c17/tables/c17_prime_records.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN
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
        const __m256i c = c17_mul_tw(k, c17_lift(k, sub(x0, x2)), c17_load_twiddle(f4[j]));
        const __m256i d = c17_mul_tw(k, c17_lift(k, sub(x1, x3)), c17_load_twiddle(f4[j + 7]));
        c17_store_vec(v, c17_reduce_lazy(k, add(a, b)));
        c17_store_vec(v + 28, c17_mul_tw(k, c17_lift(k, sub(a, b)), t3));
        c17_store_vec(v + 56, c17_reduce_lazy(k, add(c, d)));
        c17_store_vec(v + 84, c17_mul_tw(k, c17_lift(k, sub(c, d)), t3));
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
        const __m256i f0 = c17_mul_tw(k, c17_lift(k, sub(add(x[0], x[4]), add(x[2], x[6]))), t4a);
        const __m256i f1 = c17_mul_tw(k, c17_lift(k, sub(add(x[1], x[5]), add(x[3], x[7]))), t4b);
        __m256i d[4];
        for (int i = 0; i < 4; ++i)
            d[i] = c17_mul_tw(k, c17_lift(k, sub(x[i], x[i + 4])), c17_load_twiddle(f5[j + 7 * i]));
        const __m256i h0 = c17_mul_tw(k, c17_lift(k, sub(d[0], d[2])), t4a);
        const __m256i h1 = c17_mul_tw(k, c17_lift(k, sub(d[1], d[3])), t4b);
        const __m256i s = add(add(s0, s1), six_p);
        KVP_C17_CHECK_LIFTED(k, s);
        c17_store_vec(v, c17_reduce_balanced(k, s));
        c17_store_vec(v + 28, c17_mul_tw(k, c17_lift(k, sub(s0, s1)), t3));
        c17_store_vec(v + 56, c17_reduce_lazy(k, add(f0, f1)));
        c17_store_vec(v + 84, c17_mul_tw(k, c17_lift(k, sub(f0, f1)), t3));
        c17_store_vec(v + 112, c17_reduce_lazy(k, add(add(d[0], d[1]), add(d[2], d[3]))));
        c17_store_vec(v + 140, c17_mul_tw(k, c17_lift(k, sub(add(d[0], d[2]), add(d[1], d[3]))), t3));
        c17_store_vec(v + 168, c17_reduce_lazy(k, add(h0, h1)));
        c17_store_vec(v + 196, c17_mul_tw(k, c17_lift(k, sub(h0, h1)), t3));
    }
}

// The constants of the seven-point sums for a root theta, from alpha_k =
// (theta^k + theta^-k) / 2 and beta_k = (theta^k - theta^-k) / 2 (k = 1..3):
// theta^-1 keeps alpha and negates beta. Taken in the order 1, 3, 2 of the
// powers of 3 folded by +-1, the alpha sums are a cyclic and the beta sums a
// negacyclic convolution of three points; each is split into its component
// on (1, 1, 1) or (1, -1, 1), `mean`, and the rest, `rest` (h_j minus its
// share of the mean).
struct SevenRoots {
    C17Twiddle alpha_mean;
    C17Twiddle alpha_rest[3];
    C17Twiddle beta_mean;
    C17Twiddle beta_rest[3];
};
inline SevenRoots seven_roots(const C17Lanes& k, const C17Prime* prime) {
    __m256i alpha[3], beta[3];
    for (int i = 0; i < 3; ++i) {
        // Unit j - 1 holds theta^j.
        const __m256i w = c17_load_vec(reinterpret_cast<const int64_t*>(prime->zeta_powers[i].value));
        const __m256i v = c17_load_vec(reinterpret_cast<const int64_t*>(prime->zeta_powers[5 - i].value));
        alpha[i] = c17_half_mod(k, c17_add_mod(k, w, v));
        beta[i] = c17_half_mod(k, c17_sub_mod(k, w, v));
    }
    // 1/3 mod p: (p + 1) / 3 or (2p + 1) / 3.
    alignas(32) uint64_t primes[4], thirds[4];
    c17_store_vec(reinterpret_cast<int64_t*>(primes), k.p);
    for (int l = 0; l < 4; ++l) thirds[l] = (primes[l] % 3 == 2 ? primes[l] + 1 : 2 * primes[l] + 1) / 3;
    const __m256i third = c17_load_vec(reinterpret_cast<const int64_t*>(thirds));
    const auto times_third = [&](__m256i x) {
        return c17_normalize(k, c17_mul_doubles(k, c17_to_double(x), c17_to_double(third)));
    };
    // h = (alpha_1, alpha_3, alpha_2), mean (h0 + h1 + h2) / 3.
    const __m256i am = times_third(c17_add_mod(k, c17_add_mod(k, alpha[0], alpha[1]), alpha[2]));
    // h = (beta_1, beta_3, beta_2), mean (h0 - h1 + h2) / 3.
    const __m256i bm = times_third(c17_sub_mod(k, c17_add_mod(k, beta[0], beta[1]), beta[2]));
    SevenRoots r;
    r.alpha_mean = c17_make_twiddle(k, am);
    r.alpha_rest[0] = c17_make_twiddle(k, c17_sub_mod(k, alpha[0], am));
    r.alpha_rest[1] = c17_make_twiddle(k, c17_sub_mod(k, alpha[2], am));
    r.alpha_rest[2] = c17_make_twiddle(k, c17_sub_mod(k, alpha[1], am));
    r.beta_mean = c17_make_twiddle(k, bm);
    r.beta_rest[0] = c17_make_twiddle(k, c17_sub_mod(k, beta[0], bm));
    r.beta_rest[1] = c17_make_twiddle(k, c17_add_mod(k, beta[2], bm));
    r.beta_rest[2] = c17_make_twiddle(k, c17_sub_mod(k, beta[1], bm));
    return r;
}

// out_t = sum over j of z_j theta^(j t) for t = 1..6 as z0 + A_t +- B_t:
// A_t from the mirrored sums a_i = z_i + z_(7-i) and alpha, B_t from the
// differences d_i = z_i - z_(7-i) and beta. Each convolution of three takes
// its mean's product and six more, and leaves every output as three
// products: 14 in all. Forward=false takes theta^-1 from the same constants
// (out_t and out_(7-t) swap). For z in [-p, p) every multiplicand is within
// 6p and an output within |z0| + 6p, which 8p lifts. out_0 is left to the
// caller.
template <bool Forward>
[[gnu::always_inline]] inline void seven_point(const C17Lanes& k, const __m256i (&z)[7], const SevenRoots& r,
                                               __m256i (&out)[7]) {
    const auto mul = [&k](__m256i a, const C17Twiddle& t) { return c17_mul_tw(k, c17_lift(k, a), t); };
    const __m256i a1 = add(z[1], z[6]), a2 = add(z[2], z[5]), a3 = add(z[3], z[4]);
    const __m256i d1 = sub(z[1], z[6]), d2 = sub(z[2], z[5]), d3 = sub(z[3], z[4]);
    // Cyclic, b = (a1, a2, a3): y_n = mean S + u0 rest_n + u1 rest_(n-1).
    const __m256i am = mul(add(add(a1, a2), a3), r.alpha_mean);
    const __m256i au0 = sub(a1, a3), au1 = sub(a2, a3);
    const __m256i p00 = mul(au0, r.alpha_rest[0]), p01 = mul(au0, r.alpha_rest[1]), p02 = mul(au0, r.alpha_rest[2]);
    const __m256i p10 = mul(au1, r.alpha_rest[0]), p11 = mul(au1, r.alpha_rest[1]), p12 = mul(au1, r.alpha_rest[2]);
    const __m256i A1 = add(am, add(p00, p12)), A3 = add(am, add(p01, p10)), A2 = add(am, add(p02, p11));
    // Negacyclic, b = (d1, -d2, -d3): y_n = (-1)^n mean T + u0 rest_n + u1 rest_(n-1),
    // rest_(-1) = -rest_2.
    const __m256i bm = mul(sub(add(d1, d2), d3), r.beta_mean);
    const __m256i bu0 = add(d1, d3), bu1 = sub(_mm256_setzero_si256(), add(d2, d3));
    const __m256i q00 = mul(bu0, r.beta_rest[0]), q01 = mul(bu0, r.beta_rest[1]), q02 = mul(bu0, r.beta_rest[2]);
    const __m256i q10 = mul(bu1, r.beta_rest[0]), q11 = mul(bu1, r.beta_rest[1]), q12 = mul(bu1, r.beta_rest[2]);
    const __m256i B1 = add(bm, sub(q00, q12)), B3 = sub(add(q01, q10), bm), B2 = add(bm, add(q02, q11));
    const __m256i A[3] = {A1, A2, A3}, B[3] = {B1, B2, B3};
    for (int t = 0; t < 3; ++t) {
        const __m256i sum = add(z[0], A[t]);
        out[Forward ? t + 1 : 6 - t] = add(sum, B[t]);
        out[Forward ? 6 - t : t + 1] = sub(sum, B[t]);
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
        for (int t = 1; t < 7; ++t) c17_store_vec(v + 4 * t, c17_mul_tw(k, c17_lift(k, out[t]), lane[t - 1]));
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
        for (int t = 1; t < 7; ++t) z[t] = c17_mul_tw(k, c17_lift(k, c17_load_vec(v + 4 * t)), lane[t - 1]);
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

constinit const C17Kernel112 kernel_112{};
constinit const C17Kernel224 kernel_224{};

}  // namespace c17_odd7

template <uint32_t L>
    requires(L == 112 || L == 224)
struct C17RowHalves<L> {
    static void forward(const C17Lanes& k, const C17Prime* prime, int64_t* row, const void* prefetch) {
        c17_odd7::forward<L / 28>(k, prime, row, prefetch);
    }
    static void inverse(const C17Lanes& k, const C17Prime* prime, int64_t* row, const void* prefetch) {
        c17_odd7::inverse<L / 28>(k, prime, row, prefetch);
    }
};
template class C17LengthRowKernel<112>;
template class C17LengthRowKernel<224>;

const C17Kernel* c17_kernel_112() { return &c17_odd7::kernel_112; }
const C17Kernel* c17_kernel_224() { return &c17_odd7::kernel_224; }

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
