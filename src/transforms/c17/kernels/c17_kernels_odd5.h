// The row kernels of 80 and 160 points (odd factor 5). A row of L = 5 R 4
// points (R = 4 or 8) is split n = lane + 4 j + 20 h: radix R across the row
// over h, the five-point stage over the five vectors j of every 20-point
// block, then the four-point stage over the lanes. Spectra are left in that
// order: point 16 b + 4 q + c holds X[rev(g) + R t + 5 R rev2(q)] with
// v = 4 b + c, g = v / 5, t = v % 5.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "transforms/c17/kernels/c17_kernel_steps.h"
#include "transforms/c17/kernels/c17_row_kernel_base.h"
#include "transforms/c17/tables/c17_lanes.h"

namespace kvp {

// Steps of the odd-length kernels in fewer operations than the shared ones:
// the pointwise phase (the same keep, the same products mod p) and the
// constants of the symmetric odd-point sums.
namespace c17_odd_steps {

// The per-call constants: 2^52 as a pattern and a double, 2^52 + p as a
// pattern, and 2^52 / p.
struct Constants {
    __m256i two52;
    __m256d two52_double;
    __m256i two52_plus_p;
    __m256d scale;
};
inline Constants constants(const C17Lanes& k) {
    const __m256i two52 = _mm256_set1_epi64x(static_cast<int64_t>(c17_bits::two52));
    return {two52, _mm256_castsi256_pd(two52), _mm256_add_epi64(two52, k.p),
            _mm256_mul_pd(k.p_inverse, _mm256_set1_pd(0x1p52))};
}

// The residue in [0, p) of a lazy value, bits 52..63 clear: the reduction's
// pattern 2^52 + r with r in [(p - 1)/2, (3p + 1)/2] loses p where r >= p.
inline __m256i residue(const C17Lanes& k, const Constants& c, __m256i v) {
    const __m256i r = c17_reduce(k, c17_lift(k, v));
    const __m256i low = _mm256_cmpgt_epi64(c.two52_plus_p, r);
    return _mm256_add_epi64(_mm256_sub_epi64(r, c.two52_plus_p), _mm256_and_si256(low, k.p));
}

// floor(w 2^52 / p) for w in [0, p) with bits 52..63 clear. 2^52 w / p
// rounded with 1/p lies within one of the quotient; the remainder it leaves,
// in (-p, p], sets it right.
inline __m256i quotient(const C17Lanes& k, const Constants& c, __m256i w) {
    const __m256d wd = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(w, c.two52)), c.two52_double);
    const __m256i q0 = _mm256_sub_epi64(_mm256_castpd_si256(_mm256_fmadd_pd(wd, c.scale, c.two52_double)), c.two52);
    // w 2^52 - q0 p, exact in 64 bits; -q0 p = -q0 - 2^32 q0 (p >> 32).
    const __m256i r = _mm256_add_epi64(_mm256_sub_epi64(_mm256_slli_epi64(w, 52), q0),
                                       _mm256_slli_epi64(_mm256_mul_epu32(q0, k.minus_p_high), 32));
    const __m256i negative = _mm256_cmpgt_epi64(_mm256_setzero_si256(), r);
    const __m256i below_p = _mm256_cmpgt_epi64(k.p, r);
    // q0 - 1, q0 or q0 + 1 as r is negative, below p or not.
    return _mm256_add_epi64(_mm256_sub_epi64(q0, _mm256_set1_epi64x(-1)), _mm256_add_epi64(negative, below_p));
}

// x y - q p for x, y in [0, p) with bits 52..63 clear, q the nearest
// integer to x y / p as doubles give it: x y / p < 2^48 keeps q within 1/2 +
// 1/16 of the true quotient, so the product lies in (-p, p). The words are
// exact modulo 2^64; q keeps its exponent above bit 52.
inline __m256i product(const C17Lanes& k, const Constants& c, __m256i x, __m256i y) {
    const __m256d xd = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, c.two52)), c.two52_double);
    const __m256d yd = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(y, c.two52)), c.two52_double);
    const __m256i q = _mm256_castpd_si256(_mm256_fmadd_pd(_mm256_mul_pd(xd, yd), k.p_inverse, c.two52_double));
    const __m256i lo = _mm256_mul_epu32(x, y);
    const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(x, _mm256_srli_epi64(y, 32)),
                                           _mm256_mul_epu32(_mm256_srli_epi64(x, 32), y));
    // -q p = -q - 2^32 q (p >> 32).
    const __m256i high = _mm256_add_epi64(cross, _mm256_mul_epu32(q, k.minus_p_high));
    return _mm256_add_epi64(_mm256_sub_epi64(lo, q), _mm256_slli_epi64(high, 32));
}

// Each point x (lazy) becomes x^2 in (-p, p); with Keep, the residues of x
// are packed to `keep` group by group.
template <int Vectors, bool Keep>
inline void square(const C17Lanes& k, int64_t* a, int64_t* keep) {
    static_assert(Vectors % 4 == 0);
    const Constants c = constants(k);
    for (int g = 0; g < Vectors / 4; ++g) {
        int64_t* v = a + 16 * g;
        __m256i x[4];
        for (int i = 0; i < 4; ++i) {
            x[i] = residue(k, c, c17_load_vec(v + 4 * i));
            c17_store_vec(v + 4 * i, product(k, c, x[i], x[i]));
        }
        if constexpr (Keep) c17_stream_packed(keep + 12 * g, x[0], x[1], x[2], x[3]);
    }
}
// Each point of a (lazy) times the same point of b, both as residues; with
// Keep, b's residues are packed.
template <int Vectors, bool Keep>
inline void multiply(const C17Lanes& k, int64_t* a, const int64_t* b, int64_t* keep) {
    static_assert(Vectors % 4 == 0);
    const Constants c = constants(k);
    for (int g = 0; g < Vectors / 4; ++g) {
        int64_t* v = a + 16 * g;
        const int64_t* u = b + 16 * g;
        __m256i y[4];
        for (int i = 0; i < 4; ++i) {
            y[i] = residue(k, c, c17_load_vec(u + 4 * i));
            c17_store_vec(v + 4 * i, product(k, c, residue(k, c, c17_load_vec(v + 4 * i)), y[i]));
        }
        if constexpr (Keep) c17_stream_packed(keep + 12 * g, y[0], y[1], y[2], y[3]);
    }
}

// u (lifted) times a twiddle, the same word as c17_mul_tw: the quotient's
// correction and its + 1 are one subtraction of the compare's mask.
inline __m256i mul(const C17Lanes& k, __m256i u, const C17Twiddle& t) {
    const __m256d two104 = _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<int64_t>(c17_bits::two104)));
    const __m256d ud = c17_to_double(u), qd = c17_to_double(t.q);
    const __m256d z = _mm256_fmadd_pd(ud, qd, two104);
    const __m256d e = _mm256_fmadd_pd(ud, qd, _mm256_sub_pd(two104, z));
    // floor(u q / 2^52) + 1: z rounded down when e >= 0, up otherwise.
    const __m256d at_or_above = _mm256_cmp_pd(e, _mm256_setzero_pd(), _CMP_GE_OQ);
    const __m256i q = _mm256_sub_epi64(_mm256_castpd_si256(z), _mm256_castpd_si256(at_or_above));
    const __m256i lo = _mm256_mul_epu32(u, t.w);
    const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(u, _mm256_srli_epi64(t.w, 32)),
                                           _mm256_mul_epu32(_mm256_srli_epi64(u, 32), t.w));
    const __m256i high = _mm256_add_epi64(cross, _mm256_mul_epu32(q, k.minus_p_high));
    return _mm256_add_epi64(_mm256_sub_epi64(lo, q), _mm256_slli_epi64(high, 32));
}

// (w + v) / 2 and (w - v) / 2 mod p for w, v in [0, p), each with its
// quotient: the constants of an odd-point stage taken as sums and
// differences of mirrored inputs.
inline __m256i half(const C17Lanes& k, __m256i s) {
    const __m256i odd = _mm256_cmpeq_epi64(_mm256_and_si256(s, _mm256_set1_epi64x(1)), _mm256_set1_epi64x(1));
    return _mm256_srli_epi64(_mm256_add_epi64(s, _mm256_and_si256(odd, k.p)), 1);
}
// w + v and w - v mod p in [0, p).
inline __m256i sum(const C17Lanes& k, __m256i w, __m256i v) {
    const __m256i s = _mm256_add_epi64(w, v);
    return _mm256_sub_epi64(s, _mm256_andnot_si256(_mm256_cmpgt_epi64(k.p, s), k.p));
}
inline __m256i difference(const C17Lanes& k, __m256i w, __m256i v) {
    const __m256i d = _mm256_sub_epi64(w, v);
    return _mm256_add_epi64(d, _mm256_and_si256(_mm256_cmpgt_epi64(_mm256_setzero_si256(), d), k.p));
}
inline C17Twiddle twiddle(const C17Lanes& k, const Constants& c, __m256i w) { return {w, quotient(k, c, w)}; }
inline C17Twiddle half_sum(const C17Lanes& k, const Constants& c, __m256i w, __m256i v) {
    return twiddle(k, c, half(k, sum(k, w, v)));
}
inline C17Twiddle half_difference(const C17Lanes& k, const Constants& c, __m256i w, __m256i v) {
    return twiddle(k, c, half(k, difference(k, w, v)));
}

template <int Vectors>
inline void square_spectrum(const C17Lanes& k, int64_t* a, int64_t* keep) {
    if (keep == nullptr)
        square<Vectors, false>(k, a, nullptr);
    else
        square<Vectors, true>(k, a, keep);
}
template <int Vectors>
inline void multiply_spectrum(const C17Lanes& k, int64_t* a, const int64_t* b, int64_t* keep) {
    if (keep == nullptr)
        multiply<Vectors, false>(k, a, b, nullptr);
    else
        multiply<Vectors, true>(k, a, b, keep);
}

}  // namespace c17_odd_steps

// The constants of the five-point stage for a root tau. With alpha_k =
// (tau^k + tau^-k) / 2 and beta_k = (tau^k - tau^-k) / 2 (k = 1, 2): the
// half sum and half difference of the alphas, beta_1, beta_2 - beta_1 and
// beta_1 + beta_2.
struct C17FiveRoots {
    C17Twiddle alpha_sum;
    C17Twiddle alpha_difference;
    C17Twiddle beta1;
    C17Twiddle beta_difference;
    C17Twiddle beta_sum;
};
// From tau^1 .. tau^4 in [0, p).
inline C17FiveRoots c17_five_roots(const C17Lanes& k, __m256i t1, __m256i t2, __m256i t3, __m256i t4) {
    namespace s = c17_odd_steps;
    const s::Constants c = s::constants(k);
    const __m256i alpha1 = s::half(k, s::sum(k, t1, t4)), alpha2 = s::half(k, s::sum(k, t2, t3));
    const __m256i beta1 = s::half(k, s::difference(k, t1, t4)), beta2 = s::half(k, s::difference(k, t2, t3));
    return {s::half_sum(k, c, alpha1, alpha2), s::half_difference(k, c, alpha1, alpha2), s::twiddle(k, c, beta1),
            s::twiddle(k, c, s::difference(k, beta2, beta1)), s::twiddle(k, c, s::sum(k, beta1, beta2))};
}
// From roots[i] = tau^(i + 1): tau^4 = -(1 + tau + tau^2 + tau^3), never 0.
inline C17FiveRoots c17_five_roots(const C17Lanes& k, const C17Twiddle (&roots)[3]) {
    const c17_odd_steps::Constants c = c17_odd_steps::constants(k);
    const __m256i sum = _mm256_add_epi64(_mm256_add_epi64(_mm256_set1_epi64x(1), roots[0].w),
                                         _mm256_add_epi64(roots[1].w, roots[2].w));
    const __m256i t4 = _mm256_sub_epi64(k.p, c17_odd_steps::residue(k, c, sum));
    return c17_five_roots(k, roots[0].w, roots[1].w, roots[2].w, t4);
}

// The five-point stage, lane by lane: z_t <- sum over j of z_j tau^(j t) as
// z0 + A_t +- B_t, A_t from the mirrored sums a_1 = z_1 + z_4, a_2 = z_2 +
// z_3 and B_t from the differences d_1, d_2. A_1 = a_1 alpha_1 + a_2 alpha_2
// and A_2 (the alphas swapped) take two products, of a_1 + a_2 and a_1 - a_2;
// B_1 = d_1 beta_1 + d_2 beta_2 and B_2 = d_1 beta_2 - d_2 beta_1 take three,
// as a complex product: 5 in all. z0 becomes the plain sum. For inputs in
// [-p, p) every multiplicand is within 4p and the others lie within |z0| + 4p;
// Lifted, they carry 8p (in (0, 16p), ready for a product).
template <bool Lifted>
inline void c17_radix5(const C17Lanes& k, const C17FiveRoots& r, __m256i (&z)[5]) {
    const auto add = [](__m256i a, __m256i b) { return _mm256_add_epi64(a, b); };
    const auto sub = [](__m256i a, __m256i b) { return _mm256_sub_epi64(a, b); };
    const auto mul = [&k](__m256i a, const C17Twiddle& t) { return c17_odd_steps::mul(k, c17_lift(k, a), t); };
    const __m256i a1 = add(z[1], z[4]), d1 = sub(z[1], z[4]);
    const __m256i a2 = add(z[2], z[3]), d2 = sub(z[2], z[3]);
    const __m256i m_sum = mul(add(a1, a2), r.alpha_sum), m_difference = mul(sub(a1, a2), r.alpha_difference);
    const __m256i k1 = mul(sub(d1, d2), r.beta1);
    const __m256i b1 = add(k1, mul(d2, r.beta_sum)), b2 = add(k1, mul(d1, r.beta_difference));
    const __m256i s1 = add(z[0], add(m_sum, m_difference)), s2 = add(z[0], sub(m_sum, m_difference));
    __m256i o1 = add(s1, b1), o4 = sub(s1, b1), o2 = add(s2, b2), o3 = sub(s2, b2);
    if constexpr (Lifted) {
        o1 = c17_lift(k, o1);
        o2 = c17_lift(k, o2);
        o3 = c17_lift(k, o3);
        o4 = c17_lift(k, o4);
    }
    z[0] = add(add(add(z[0], z[1]), add(z[2], z[3])), z[4]);
    z[1] = o1;
    z[2] = o2;
    z[3] = o3;
    z[4] = o4;
}
template <bool Lifted>
inline void c17_radix5(const C17Lanes& k, const C17Twiddle (&roots)[3], __m256i (&z)[5]) {
    c17_radix5<Lifted>(k, c17_five_roots(k, roots), z);
}

// Slot 0 leaves the spectrum within (-4p, 4p) from inputs within [-2p, 2p];
// the fused slots take inputs in [-2p, 2p) and B within [-8p, 8p), and leave
// L times the cyclic product within 2.5p + 1 (80) or 3.5p + 1 (160).
class C17Kernel80 final : public C17RowKernelBase {
public:
    constexpr C17Kernel80() = default;

    void forward(const C17Prime* prime, int64_t* row, const void* prefetch) const override;
    void fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const override;
    void fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                        const void* prefetch) const override;
};

class C17Kernel160 final : public C17RowKernelBase {
public:
    constexpr C17Kernel160() = default;

    void forward(const C17Prime* prime, int64_t* row, const void* prefetch) const override;
    void fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const override;
    void fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                        const void* prefetch) const override;
};

// The one object of each class.
const C17Kernel* c17_kernel_80();
const C17Kernel* c17_kernel_160();

}  // namespace kvp
