#include "transforms/c17/kernels/c17_kernels_odd7.h"

#include <cstdint>

#include "platform/vector/lanes.h"
#include "transforms/c17/kernels/c17_exact_doubles.h"
#include "transforms/c17/kernels/c17_kernel_steps.h"
#include "transforms/c17/kernels/c17_row_slots.h"
#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/c17/tables/c17_prime_records.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN
// Named, not anonymous: unity builds join this file with others.
namespace c17_odd7 {

// A row of 28 R points: R runs of seven vectors; vector j + 7m of the row is
// column j of run m. Between the stages the values are exact doubles
// (c17_exact_doubles.h): every add is exact and each product and reduction
// gives the integer the lazy-word forms give, so the row ends as it did
// with them. The row's words are read once at the start of each half and
// written once at its end.
using namespace c17_exact_names;

inline D load_word(const X& c, const int64_t* at) { return c17_exact_from_word(c, lanes_load(at)); }
inline void store_word(const X& c, int64_t* at, D x) { lanes_store(at, c17_exact_to_word(c, x)); }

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
inline void forward_columns4(const X& c, const C17Prime* prime, int64_t* row) {
    const C17Unit* f3 = prime->vec_twiddles_fwd[3];
    const C17Unit* f4 = prime->vec_twiddles_fwd[4];
    for (int j = 0; j < 7; ++j) {
        int64_t* v = row + 4 * j;
        const D x0 = load_word(c, v), x1 = load_word(c, v + 28), x2 = load_word(c, v + 56),
                x3 = load_word(c, v + 84);
        const D t3 = twiddle(c, f3[j]);
        const D a = add(x0, x2), b = add(x1, x3);
        const D e = mul(c, sub(x0, x2), twiddle(c, f4[j]));
        const D d = mul(c, sub(x1, x3), twiddle(c, f4[j + 7]));
        lanes_store(v, reduce(c, add(a, b)));
        lanes_store(v + 28, mul(c, sub(a, b), t3));
        lanes_store(v + 56, reduce(c, add(e, d)));
        lanes_store(v + 84, mul(c, sub(e, d), t3));
    }
}

// Radix 8 the same way: runs in the order rev3(d). s0 and s1 are centred, so
// their sum goes to its reduction as it stands.
inline void forward_columns8(const X& c, const C17Prime* prime, int64_t* row) {
    const C17Unit* f3 = prime->vec_twiddles_fwd[3];
    const C17Unit* f4 = prime->vec_twiddles_fwd[4];
    const C17Unit* f5 = prime->vec_twiddles_fwd[5];
    for (int j = 0; j < 7; ++j) {
        int64_t* v = row + 4 * j;
        D x[8];
        for (int m = 0; m < 8; ++m) x[m] = load_word(c, v + 28 * m);
        const D t3 = twiddle(c, f3[j]);
        const D t4a = twiddle(c, f4[j]);
        const D t4b = twiddle(c, f4[j + 7]);
        const D s0 = reduce(c, add(add(x[0], x[2]), add(x[4], x[6])));
        const D s1 = reduce(c, add(add(x[1], x[3]), add(x[5], x[7])));
        const D f0 = mul(c, sub(add(x[0], x[4]), add(x[2], x[6])), t4a);
        const D f1 = mul(c, sub(add(x[1], x[5]), add(x[3], x[7])), t4b);
        D d[4];
        for (int i = 0; i < 4; ++i) d[i] = mul(c, sub(x[i], x[i + 4]), twiddle(c, f5[j + 7 * i]));
        const D h0 = mul(c, sub(d[0], d[2]), t4a);
        const D h1 = mul(c, sub(d[1], d[3]), t4b);
        lanes_store(v, reduce(c, add(s0, s1)));
        lanes_store(v + 28, mul(c, sub(s0, s1), t3));
        lanes_store(v + 56, reduce(c, add(f0, f1)));
        lanes_store(v + 84, mul(c, sub(f0, f1), t3));
        lanes_store(v + 112, reduce(c, add(add(d[0], d[1]), add(d[2], d[3]))));
        lanes_store(v + 140, mul(c, sub(add(d[0], d[2]), add(d[1], d[3])), t3));
        lanes_store(v + 168, reduce(c, add(h0, h1)));
        lanes_store(v + 196, mul(c, sub(h0, h1), t3));
    }
}

// The constants of the seven-point sums for a root theta, from alpha_k =
// (theta^k + theta^-k) / 2 and beta_k = (theta^k - theta^-k) / 2 (k = 1..3):
// theta^-1 keeps alpha and negates beta. Taken in the order 1, 3, 2 of the
// powers of 3 folded by +-1, the alpha sums are a cyclic and the beta sums a
// negacyclic convolution of three points; each is split into its component
// on (1, 1, 1) or (1, -1, 1), `mean`, and the rest, `rest` (h_j minus its
// share of the mean). With them, the pass's six lane twiddles.
struct SevenRoots {
    D alpha_mean;
    D alpha_rest[3];
    D beta_mean;
    D beta_rest[3];
    D lanes[6];
};
inline SevenRoots seven_roots(const C17Lanes& k, const X& c, const C17Prime* prime, const C17Unit* lanes) {
    __m256i alpha[3], beta[3];
    for (int i = 0; i < 3; ++i) {
        // Unit j - 1 holds theta^j.
        const __m256i w = lanes_load(reinterpret_cast<const int64_t*>(prime->zeta_powers[i].value));
        const __m256i v = lanes_load(reinterpret_cast<const int64_t*>(prime->zeta_powers[5 - i].value));
        alpha[i] = c17_half_mod(k, c17_add_mod(k, w, v));
        beta[i] = c17_half_mod(k, c17_sub_mod(k, w, v));
    }
    // 1/3 mod p: (p + 1) / 3 or (2p + 1) / 3.
    alignas(32) uint64_t primes[4], thirds[4];
    lanes_store(reinterpret_cast<int64_t*>(primes), k.p);
    for (int l = 0; l < 4; ++l) thirds[l] = (primes[l] % 3 == 2 ? primes[l] + 1 : 2 * primes[l] + 1) / 3;
    const __m256i third = lanes_load(reinterpret_cast<const int64_t*>(thirds));
    const auto times_third = [&](__m256i x) {
        return c17_normalize(k, c17_mul_doubles(k, c17_to_double(x), c17_to_double(third)));
    };
    // A residue in [0, p) as the double a product takes; no quotient is needed.
    const auto root = [&c](__m256i w) { return c17_exact_twiddle(c, C17Twiddle{w, w}); };
    // h = (alpha_1, alpha_3, alpha_2), mean (h0 + h1 + h2) / 3.
    const __m256i am = times_third(c17_add_mod(k, c17_add_mod(k, alpha[0], alpha[1]), alpha[2]));
    // h = (beta_1, beta_3, beta_2), mean (h0 - h1 + h2) / 3.
    const __m256i bm = times_third(c17_sub_mod(k, c17_add_mod(k, beta[0], beta[1]), beta[2]));
    SevenRoots r;
    r.alpha_mean = root(am);
    r.alpha_rest[0] = root(c17_sub_mod(k, alpha[0], am));
    r.alpha_rest[1] = root(c17_sub_mod(k, alpha[2], am));
    r.alpha_rest[2] = root(c17_sub_mod(k, alpha[1], am));
    r.beta_mean = root(bm);
    r.beta_rest[0] = root(c17_sub_mod(k, beta[0], bm));
    r.beta_rest[1] = root(c17_add_mod(k, beta[2], bm));
    r.beta_rest[2] = root(c17_sub_mod(k, beta[1], bm));
    for (int t = 0; t < 6; ++t) r.lanes[t] = twiddle(c, lanes[t]);
    return r;
}

// out_t = sum over j of z_j theta^(j t) for t = 1..6 as z0 + A_t +- B_t:
// A_t from the mirrored sums a_i = z_i + z_(7-i) and alpha, B_t from the
// differences d_i = z_i - z_(7-i) and beta. Each convolution of three takes
// its mean's product and six more, and leaves every output as three
// products: 14 in all. Forward=false takes theta^-1 from the same constants
// (out_t and out_(7-t) swap). For z in [-p, p) every multiplicand is within
// 6p and an output within |z0| + 6p: every sum within 8p. out_0 is left to
// the caller.
template <bool Forward>
[[gnu::always_inline]] inline void seven_point(const X& c, const D (&z)[7], const SevenRoots& r, D (&out)[7]) {
    const D a1 = add(z[1], z[6]), a2 = add(z[2], z[5]), a3 = add(z[3], z[4]);
    const D d1 = sub(z[1], z[6]), d2 = sub(z[2], z[5]), d3 = sub(z[3], z[4]);
    // Cyclic, b = (a1, a2, a3): y_n = mean S + u0 rest_n + u1 rest_(n-1).
    const D am = mul(c, add(add(a1, a2), a3), r.alpha_mean);
    const D au0 = sub(a1, a3), au1 = sub(a2, a3);
    const D p00 = mul(c, au0, r.alpha_rest[0]), p01 = mul(c, au0, r.alpha_rest[1]);
    const D p02 = mul(c, au0, r.alpha_rest[2]);
    const D p10 = mul(c, au1, r.alpha_rest[0]), p11 = mul(c, au1, r.alpha_rest[1]);
    const D p12 = mul(c, au1, r.alpha_rest[2]);
    const D A1 = add(am, add(p00, p12)), A3 = add(am, add(p01, p10)), A2 = add(am, add(p02, p11));
    // Negacyclic, b = (d1, -d2, -d3): y_n = (-1)^n mean T + u0 rest_n + u1 rest_(n-1),
    // rest_(-1) = -rest_2.
    const D bm = mul(c, sub(add(d1, d2), d3), r.beta_mean);
    const D bu0 = add(d1, d3), bu1 = sub(lanes_zero_doubles(), add(d2, d3));
    const D q00 = mul(c, bu0, r.beta_rest[0]), q01 = mul(c, bu0, r.beta_rest[1]);
    const D q02 = mul(c, bu0, r.beta_rest[2]);
    const D q10 = mul(c, bu1, r.beta_rest[0]), q11 = mul(c, bu1, r.beta_rest[1]);
    const D q12 = mul(c, bu1, r.beta_rest[2]);
    const D B1 = add(bm, sub(q00, q12)), B3 = sub(add(q01, q10), bm), B2 = add(bm, add(q02, q11));
    const D A[3] = {A1, A2, A3}, B[3] = {B1, B2, B3};
    for (int t = 0; t < 3; ++t) {
        const D sum = add(z[0], A[t]);
        out[Forward ? t + 1 : 6 - t] = add(sum, B[t]);
        out[Forward ? 6 - t : t + 1] = sub(sum, B[t]);
    }
}

inline D sum7(const D (&z)[7]) { return add(add(add(z[0], z[1]), add(z[2], z[3])), add(add(z[4], z[5]), z[6])); }

// The seven-point pass over every run, forward: out_0 reduced, out_t times
// the lane twiddle t (lane l: w28^(l t)).
template <int R, bool Hint>
inline void forward_sevens(const C17Lanes& k, const X& c, const C17Prime* prime, int64_t* row,
                           const void* prefetch) {
    const SevenRoots roots = seven_roots(k, c, prime, prime->w4c_rows);
    hint_all<Hint>(prefetch, Hints<R>::before, 0);
    for (int i = 0; i < R; ++i) {
        int64_t* v = row + 28 * i;
        D z[7], out[7];
        for (int q = 0; q < 7; ++q) z[q] = lanes_load_doubles(v + 4 * q);
        hint_all<Hint>(prefetch, Hints<R>::during, 144 * i);
        out[0] = reduce(c, sum7(z));
        seven_point<true>(c, z, roots, out);
        lanes_store(v, out[0]);
        for (int t = 1; t < 7; ++t) lanes_store(v + 4 * t, mul(c, out[t], roots.lanes[t - 1]));
    }
    hint_all<Hint>(prefetch, Hints<R>::after, 0);
}

// Its mirror: z0 reduced, z_t times the inverse lane twiddle, then the
// seven-point sums with theta = zeta^-1; nothing reduced after (out_0
// within 6.5p + 2, out_t within 6.5p + 1).
template <int R, bool Hint>
inline void inverse_sevens(const C17Lanes& k, const X& c, const C17Prime* prime, int64_t* row,
                           const void* prefetch) {
    const SevenRoots roots = seven_roots(k, c, prime, prime->w4c_rows_inv);
    hint_all<Hint>(prefetch, Hints<R>::before, 0);
    for (int i = 0; i < R; ++i) {
        int64_t* v = row + 28 * i;
        D z[7], out[7];
        z[0] = reduce(c, lanes_load_doubles(v));
        for (int t = 1; t < 7; ++t) z[t] = mul(c, lanes_load_doubles(v + 4 * t), roots.lanes[t - 1]);
        hint_all<Hint>(prefetch, Hints<R>::during, 144 * i);
        out[0] = sum7(z);
        seven_point<false>(c, z, roots, out);
        for (int t = 0; t < 7; ++t) lanes_store(v + 4 * t, out[t]);
    }
    hint_all<Hint>(prefetch, Hints<R>::after, 0);
}

// The four-point stage across the lanes of every group of four vectors. The
// row leaves as lazy words.
template <int R>
inline void forward_lanes(const X& c, const C17Prime* prime, int64_t* row) {
    const D w4 = c17_exact_twiddle(c, c17_w4(prime));
    for (int g = 0; g < 7 * R / 4; ++g) {
        int64_t* v = row + 16 * g;
        D a = lanes_load_doubles(v), b = lanes_load_doubles(v + 4), e = lanes_load_doubles(v + 8),
          d = lanes_load_doubles(v + 12);
        c17_exact_forward_lanes4(c, a, b, e, d, w4);
        store_word(c, v, a);
        store_word(c, v + 4, b);
        store_word(c, v + 8, e);
        store_word(c, v + 12, d);
    }
}
// The row's lazy words read once here.
template <int R>
inline void inverse_lanes(const X& c, const C17Prime* prime, int64_t* row) {
    const D w4_inv = c17_exact_twiddle(c, c17_w4_inv(prime));
    for (int g = 0; g < 7 * R / 4; ++g) {
        int64_t* v = row + 16 * g;
        D a = load_word(c, v), b = load_word(c, v + 4), e = load_word(c, v + 8), d = load_word(c, v + 12);
        c17_exact_inverse_lanes4(c, a, b, e, d, w4_inv);
        lanes_store(v, a);
        lanes_store(v + 4, b);
        lanes_store(v + 8, e);
        lanes_store(v + 12, d);
    }
}

// x, y become x + y t and x - y t.
inline void inv_butterfly(const X& c, D& x, D& y, D t) {
    const D m = mul(c, y, t);
    y = sub(x, m);
    x = add(x, m);
}

// Radix R back across the row, decimation in time: spans of 28, 56 (and 112)
// points, the first reducing its upper operand. Each span adds one product in
// [-p, p) to a centred value: outputs within (p + 1)/2 + 2p (R = 4) or + 3p.
// The row leaves as lazy words.
template <int R>
inline void inverse_columns(const X& c, const C17Prime* prime, int64_t* row) {
    const C17Unit* f3 = prime->vec_twiddles_inv[3];
    const C17Unit* f4 = prime->vec_twiddles_inv[4];
    const C17Unit* f5 = prime->vec_twiddles_inv[5];
    for (int j = 0; j < 7; ++j) {
        int64_t* v = row + 4 * j;
        D x[R];
        for (int m = 0; m < R; ++m) x[m] = lanes_load_doubles(v + 28 * m);
        const D t3 = twiddle(c, f3[j]);
        for (int a = 0; a < R; a += 2) {
            x[a] = reduce(c, x[a]);
            inv_butterfly(c, x[a], x[a + 1], t3);
        }
        const D t4[2] = {twiddle(c, f4[j]), twiddle(c, f4[j + 7])};
        for (int a = 0; a < R; a += 4)
            for (int h = 0; h < 2; ++h) inv_butterfly(c, x[a + h], x[a + h + 2], t4[h]);
        if constexpr (R == 8)
            for (int h = 0; h < 4; ++h) inv_butterfly(c, x[h], x[h + 4], twiddle(c, f5[j + 7 * h]));
        for (int m = 0; m < R; ++m) store_word(c, v + 28 * m, x[m]);
    }
}

template <int R>
inline void forward_columns(const X& c, const C17Prime* prime, int64_t* row) {
    if constexpr (R == 4)
        forward_columns4(c, prime, row);
    else
        forward_columns8(c, prime, row);
}

// Inputs within [-2p, 2p]; the spectrum, in kept order, within (-4p, 4p).
template <int R>
inline void forward(const C17Lanes& k, const C17Prime* prime, int64_t* row, const void* prefetch) {
    const X c(k);
    forward_columns<R>(c, prime, row);
    if (prefetch == nullptr)
        forward_sevens<R, false>(k, c, prime, row, nullptr);
    else
        forward_sevens<R, true>(k, c, prime, row, prefetch);
    forward_lanes<R>(c, prime, row);
}

// Products in [-p, p) back to natural order.
template <int R>
inline void inverse(const C17Lanes& k, const C17Prime* prime, int64_t* row, const void* prefetch) {
    const X c(k);
    inverse_lanes<R>(c, prime, row);
    if (prefetch == nullptr)
        inverse_sevens<R, false>(k, c, prime, row, nullptr);
    else
        inverse_sevens<R, true>(k, c, prime, row, prefetch);
    inverse_columns<R>(c, prime, row);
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
