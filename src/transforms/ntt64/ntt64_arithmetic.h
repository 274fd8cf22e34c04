// Arithmetic modulo a prime p with 2^62 < p < 2^63 and p = 1 (mod 2^32), on
// unsigned 64-bit residues: four-lane vector forms for the kernels and the
// one-lane forms that set-up code uses, the same steps lane by lane.
//
// The vector unit multiplies only 32-bit halves, so every 64-bit product is
// put together from 32 x 32 -> 64-bit products. p < 2^63 lets every value in
// (-2p, 2p) be told apart by its sign bit, so corrections are a signed compare
// with zero, a mask with p and an add; p's low half being 1 turns the low word
// of q * p into one 32-bit product. Outside that domain the results are wrong
// residues, never a trap; nothing is checked.
//
// Ranges: canonical [0, p), lazy [0, 2p). `neg_p_hi` is -(p >> 32) mod 2^64,
// of which only the low half n = -(p >> 32) mod 2^32 enters products;
// recip_lo and recip_hi are the words of floor(2^128 / p).
#pragma once

#include <cstdint>

#include "platform/vector/lane_products.h"

namespace kvp {

// A constant with its quotient floor(value * 2^64 / p).
struct ShoupPair {
    uint64_t value;
    uint64_t quotient;
};

struct ShoupVec {
    __m256i value;
    __m256i quotient;
};

// A ShoupVec with the 32-bit halves of every lane exchanged in the copies, for
// kernels that keep a broadcast constant in registers.
struct ShoupVecSw {
    __m256i value;
    __m256i value_sw;
    __m256i quotient;
    __m256i quotient_sw;
};

// ---------------------------------------------------------------- one lane

inline uint64_t ntt64_neg_p_hi(uint64_t p) { return 0 - (p >> 32); }

// The exact upper word of x * y from four 32 x 32 products.
inline uint64_t ntt64_mul_hi(uint64_t x, uint64_t y) {
    const uint64_t x0 = uint32_t(x), x1 = x >> 32, y0 = uint32_t(y), y1 = y >> 32;
    const uint64_t ll = x0 * y0, lh = x0 * y1, hl = x1 * y0, hh = x1 * y1;
    const uint64_t mid = lh + (ll >> 32) + uint32_t(hl);  // at most 2^64 - 1
    return hh + (hl >> 32) + (mid >> 32);
}

// lo(x * w) - lo(q * p) mod 2^64, with lo(q * p) = q + ((q0 * (p >> 32)) mod 2^32) << 32.
inline uint64_t ntt64_mul_sub_qp(uint64_t x, uint64_t w, uint64_t q, uint64_t p) {
    const uint32_t x0 = uint32_t(x), x1 = uint32_t(x >> 32), w0 = uint32_t(w), w1 = uint32_t(w >> 32);
    const uint32_t cross = x0 * w1 + x1 * w0 + uint32_t(q) * uint32_t(ntt64_neg_p_hi(p));
    return uint64_t(x0) * w0 - q + (uint64_t(cross) << 32);
}

inline uint64_t ntt64_fix_negative(uint64_t t, uint64_t p) { return t + (int64_t(t) < 0 ? p : 0); }

inline uint64_t ntt64_reduce(uint64_t x, uint64_t p) { return ntt64_fix_negative(x - p, p); }
inline uint64_t ntt64_add(uint64_t a, uint64_t b, uint64_t p) { return ntt64_fix_negative(a + b - p, p); }
inline uint64_t ntt64_sub(uint64_t a, uint64_t b, uint64_t p) { return ntt64_fix_negative(a - b, p); }
inline uint64_t ntt64_add_lazy(uint64_t a, uint64_t b) { return a + b; }
inline uint64_t ntt64_sub_lazy(uint64_t a, uint64_t b, uint64_t p) { return a + p - b; }

// Any x below 2^64: x * w - q * p lies in [0, 2p) with q = hi(x * w').
inline uint64_t ntt64_mul_pre_lazy(uint64_t x, ShoupPair w, uint64_t p) {
    return ntt64_mul_sub_qp(x, w.value, ntt64_mul_hi(x, w.quotient), p);
}
inline uint64_t ntt64_mul_pre_scalar(uint64_t x, ShoupPair w, uint64_t p) {
    return ntt64_reduce(ntt64_mul_pre_lazy(x, w, p), p);
}
inline uint64_t ntt64_sqr_pre(ShoupPair w, uint64_t p) { return ntt64_mul_pre_scalar(w.value, w, p); }

// floor(x * 2^64 / p) for x in [0, p): the estimate from the rounded-down
// reciprocal is exact or one short; x * 2^64 - (q + 1) * p, in [-p, p), says which.
inline uint64_t ntt64_quotient(uint64_t x, uint64_t p, uint64_t recip_lo, uint64_t recip_hi) {
    const uint64_t rh = uint32_t(recip_hi);
    const uint64_t q = ntt64_mul_hi(x, recip_lo) + uint32_t(x) * rh + (((x >> 32) * rh) << 32);
    const uint64_t t = (uint64_t(uint32_t(q) * uint32_t(ntt64_neg_p_hi(p))) << 32) - p - q;
    return q + (int64_t(t) >= 0 ? 1 : 0);
}

inline uint64_t ntt64_mul(uint64_t x, uint64_t y, uint64_t p, uint64_t recip_lo, uint64_t recip_hi) {
    return ntt64_mul_pre_scalar(x, {y, ntt64_quotient(y, p, recip_lo, recip_hi)}, p);
}
// Any a, b in [0, p): a value congruent to a * b in [0, 2p).
inline uint64_t ntt64_mul_lazy(uint64_t a, uint64_t b, uint64_t p, uint64_t recip_lo, uint64_t recip_hi) {
    return ntt64_mul_pre_lazy(a, {b, ntt64_quotient(b, p, recip_lo, recip_hi)}, p);
}

// --------------------------------------------------------------- four lanes

// One prime's constants in four lanes (each lane may hold its own prime).
struct Ntt64Modulus {
    __m256i p;
    __m256i neg_p_hi;
    __m256i recip_lo;
    __m256i recip_lo_sw;
    __m256i recip_hi;

    // From the seven header vectors of a prime or four-prime record (32-byte
    // aligned): p, neg_p_hi, recip_lo, recip_lo_sw, recip_hi, recip_hi_sw, two_p.
    static Ntt64Modulus load(const uint64_t* header) {
        const auto* v = reinterpret_cast<const __m256i*>(header);
        return {lanes_load(v), lanes_load(v + 1), lanes_load(v + 2), lanes_load(v + 3), lanes_load(v + 4)};
    }
    static Ntt64Modulus broadcast(uint64_t p, uint64_t recip_lo, uint64_t recip_hi) {
        const uint64_t lo_sw = (recip_lo << 32) | (recip_lo >> 32);
        return {lanes_set64(int64_t(p)), lanes_set64(int64_t(ntt64_neg_p_hi(p))), lanes_set64(int64_t(recip_lo)),
                lanes_set64(int64_t(lo_sw)), lanes_set64(int64_t(recip_hi))};
    }
};

// ll - q + (c << 32), where the low 32-bit element of `cross` lanes holds one
// cross product and the high element the other.
[[gnu::always_inline]] inline __m256i ntt64_join_low(__m256i ll, __m256i cross, __m256i q, __m256i n) {
    __m256i c = lanes_add32(cross, lanes_swap_halves(cross));
    c = lanes_add32(c, lanes_mul32x32(q, n));
    return lanes_add64(lanes_sub64(ll, q), lanes_shl64(c, 32));
}

// Where t's sign bit is set, u; elsewhere t.
[[gnu::always_inline]] inline __m256i ntt64_select_negative(__m256i t, __m256i u) { return lanes_blendv64(t, u, t); }
[[gnu::always_inline]] inline __m256i ntt64_fix_negative(__m256i t, __m256i p) {
    return ntt64_select_negative(t, lanes_add64(t, p));
}
[[gnu::always_inline]] inline __m256i ntt64_reduce(__m256i x, __m256i p) {
    return ntt64_select_negative(lanes_sub64(x, p), x);
}
[[gnu::always_inline]] inline __m256i ntt64_add(__m256i a, __m256i b, __m256i p) {
    return ntt64_reduce(lanes_add64(a, b), p);
}
[[gnu::always_inline]] inline __m256i ntt64_sub(__m256i a, __m256i b, __m256i p) {
    return ntt64_fix_negative(lanes_sub64(a, b), p);
}
[[gnu::always_inline]] inline __m256i ntt64_add_lazy(__m256i a, __m256i b) { return lanes_add64(a, b); }
[[gnu::always_inline]] inline __m256i ntt64_sub_lazy(__m256i a, __m256i b, __m256i p) {
    return lanes_sub64(lanes_add64(a, p), b);
}

// x * w - q * p in [0, 2p) for any x; n is `neg_p_hi`. Exchanging x's halves
// once serves both its upper half and the two cross products.
[[gnu::always_inline]] inline __m256i ntt64_mul_pre_lazy(__m256i x, __m256i w, __m256i wq, __m256i n) {
    const __m256i x_sw = lanes_swap_halves(x);
    const __m256i q = lanes_mul_hi64(x, x_sw, wq, lanes_shr64(wq, 32));
    return ntt64_join_low(lanes_mul32x32(x, w), lanes_mullo32(x_sw, w), q, n);
}
[[gnu::always_inline]] inline __m256i ntt64_mul_pre(__m256i x, __m256i w, __m256i wq, __m256i p, __m256i n) {
    return ntt64_reduce(ntt64_mul_pre_lazy(x, w, wq, n), p);
}
// The same with the constant's exchanged copies held ready.
[[gnu::always_inline]] inline __m256i ntt64_mul_pre_lazy(__m256i x, const ShoupVecSw& w, __m256i n) {
    const __m256i q = lanes_mul_hi64(x, lanes_shr64(x, 32), w.quotient, w.quotient_sw);
    return ntt64_join_low(lanes_mul32x32(x, w.value), lanes_mullo32(x, w.value_sw), q, n);
}
[[gnu::always_inline]] inline __m256i ntt64_mul_pre(__m256i x, const ShoupVecSw& w, __m256i p, __m256i n) {
    return ntt64_reduce(ntt64_mul_pre_lazy(x, w, n), p);
}

// floor(x * 2^64 / p) exactly for x in [0, p), as the one-lane form.
[[gnu::always_inline]] inline __m256i ntt64_quotient(__m256i x, const Ntt64Modulus& m) {
    const __m256i x_hi = lanes_shr64(x, 32);
    __m256i q = lanes_mul_hi64(x, x_hi, m.recip_lo, m.recip_lo_sw);
    q = lanes_add64(q, lanes_mul32x32(x, m.recip_hi));
    q = lanes_add64(q, lanes_shl64(lanes_mul32x32(x_hi, m.recip_hi), 32));
    const __m256i qp = lanes_shl64(lanes_mul32x32(q, m.neg_p_hi), 32);
    const __m256i t = lanes_sub64(lanes_sub64(qp, m.p), q);
    const __m256i not_negative = lanes_cmpgt64(t, lanes_set64(-1));
    return lanes_sub64(q, not_negative);
}

[[gnu::always_inline]] inline __m256i ntt64_mul(__m256i x, __m256i y, const Ntt64Modulus& m) {
    return ntt64_mul_pre(x, y, ntt64_quotient(y, m), m.p, m.neg_p_hi);
}
// The pointwise product: a any u64, b in [0, p) takes the quotient's role;
// the result, congruent to a * b, lies in [0, 2p).
[[gnu::always_inline]] inline __m256i ntt64_mul_lazy(__m256i a, __m256i b, const Ntt64Modulus& m) {
    return ntt64_mul_pre_lazy(a, b, ntt64_quotient(b, m), m.neg_p_hi);
}

// Gentleman-Sande, inputs and outputs in [0, p): x + y and (x - y) * w, the
// difference going into the product unreduced as x + p - y.
[[gnu::always_inline]] inline void butterfly_dif(__m256i& x, __m256i& y, __m256i w, __m256i wq, __m256i p,
                                                 __m256i n) {
    const __m256i d = ntt64_sub_lazy(x, y, p);
    x = ntt64_add(x, y, p);
    y = ntt64_mul_pre(d, w, wq, p, n);
}
// Cooley-Tukey, inputs and outputs in [0, 2p): x mod p + m and x mod p + p - m
// with m = y * w mod p, left unreduced.
[[gnu::always_inline]] inline void butterfly_dit(__m256i& x, __m256i& y, __m256i w, __m256i wq, __m256i p,
                                                 __m256i n) {
    const __m256i m = ntt64_mul_pre(y, w, wq, p, n);
    const __m256i x0 = ntt64_reduce(x, p);
    x = lanes_add64(x0, m);
    y = lanes_sub64(lanes_add64(x0, p), m);
}

inline ShoupVecSw ntt64_shoup_vec_sw(__m256i value, __m256i quotient) {
    return {value, lanes_swap_halves(value), quotient, lanes_swap_halves(quotient)};
}

// base^e by left-to-right square-and-multiply; e = 0 gives 1 even for base 0.
inline __m256i ntt64_pow(const ShoupVecSw& base, uint64_t e, const Ntt64Modulus& m) {
    if (e == 0) return lanes_set64(1);
    __m256i r = base.value;
    for (int bit = 62 - __builtin_clzll(e); bit >= 0; --bit) {
        r = ntt64_mul(r, r, m);
        if ((e >> bit) & 1) r = ntt64_mul_pre(r, base, m.p, m.neg_p_hi);
    }
    return r;
}

inline uint64_t ntt64_pow_scalar(ShoupPair base, uint64_t e, uint64_t p, uint64_t recip_lo, uint64_t recip_hi) {
    const ShoupVecSw b = ntt64_shoup_vec_sw(lanes_set64(int64_t(base.value)), lanes_set64(int64_t(base.quotient)));
    return uint64_t(lanes_extract64<0>(ntt64_pow(b, e, Ntt64Modulus::broadcast(p, recip_lo, recip_hi))));
}

}  // namespace kvp
