// Arithmetic modulo a prime p with 2^62 < p < 2^63 and p = 1 (mod 2^32), on
// unsigned 64-bit residues: four-lane vector forms for the kernels (sums
// and butterflies composed as the shared lane forms) and the one-lane forms
// that set-up code uses (the shared word form), the same results lane by lane.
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
#include "transforms/ntt/ntt_shoup.h"

namespace kvp {

// A constant with its quotient floor(value * 2^64 / p).
using ShoupPair = NttShoupPair<uint64_t>;
using Ntt64ScalarPrime = NttShoupPrime<uint64_t>;

// A constant in four lanes with copies whose 32-bit halves are exchanged in
// every lane, for kernels that keep a broadcast constant in registers.
struct ShoupVecSw {
    __m256i value;
    __m256i value_sw;
    __m256i quotient;
    __m256i quotient_sw;
};

// ---------------------------------------------------------------- one lane

inline uint64_t ntt64_neg_p_hi(uint64_t p) { return 0 - (p >> 32); }

// The exact upper word of x * y.
inline uint64_t ntt64_mul_hi(uint64_t x, uint64_t y) { return Ntt64ScalarPrime::mul_hi(x, y); }

inline uint64_t ntt64_fix_negative(uint64_t t, uint64_t p) { return t + (int64_t(t) < 0 ? p : 0); }

inline uint64_t ntt64_reduce(uint64_t x, uint64_t p) { return NttShoupWord<uint64_t>::reduce(x, p); }
inline uint64_t ntt64_add(uint64_t a, uint64_t b, uint64_t p) { return ntt64_fix_negative(a + b - p, p); }
inline uint64_t ntt64_sub(uint64_t a, uint64_t b, uint64_t p) { return ntt64_fix_negative(a - b, p); }
inline uint64_t ntt64_add_lazy(uint64_t a, uint64_t b) { return a + b; }
inline uint64_t ntt64_sub_lazy(uint64_t a, uint64_t b, uint64_t p) { return a + p - b; }

// Any x below 2^64: x * w - q * p lies in [0, 2p) with q = hi(x * w').
inline uint64_t ntt64_mul_pre_lazy(uint64_t x, ShoupPair w, uint64_t p) { return Ntt64ScalarPrime::mul_lazy(x, w, p); }
inline uint64_t ntt64_mul_pre_scalar(uint64_t x, ShoupPair w, uint64_t p) { return Ntt64ScalarPrime::mul(x, w, p); }
inline uint64_t ntt64_sqr_pre(ShoupPair w, uint64_t p) { return ntt64_mul_pre_scalar(w.value, w, p); }

// floor(x * 2^64 / p) for x in [0, p) from the reciprocal's words.
inline uint64_t ntt64_quotient(uint64_t x, uint64_t p, uint64_t recip_lo, uint64_t recip_hi) {
    return Ntt64ScalarPrime{p, recip_lo, recip_hi}.quotient(x);
}

inline uint64_t ntt64_mul(uint64_t x, uint64_t y, uint64_t p, uint64_t recip_lo, uint64_t recip_hi) {
    return Ntt64ScalarPrime{p, recip_lo, recip_hi}.mul(x, y);
}
// Any a, b in [0, p): a value congruent to a * b in [0, 2p).
inline uint64_t ntt64_mul_lazy(uint64_t a, uint64_t b, uint64_t p, uint64_t recip_lo, uint64_t recip_hi) {
    const Ntt64ScalarPrime prime{p, recip_lo, recip_hi};
    return prime.mul_lazy(a, prime.pair(b));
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

// Four 64-bit lanes: each correction a blend on the sign bit.
struct Ntt64LaneWords {
    using V = __m256i;
    [[gnu::always_inline]] static V add(V a, V b) { return lanes_add64(a, b); }
    [[gnu::always_inline]] static V sub(V a, V b) { return lanes_sub64(a, b); }
    [[gnu::always_inline]] static V reduce(V x, V p) { return ntt64_select_negative(lanes_sub64(x, p), x); }
    [[gnu::always_inline]] static V fix(V t, V p) { return ntt64_select_negative(t, lanes_add64(t, p)); }
};
using Ntt64LaneForms = NttShoupLanes<Ntt64LaneWords>;

[[gnu::always_inline]] inline __m256i ntt64_reduce(__m256i x, __m256i p) { return Ntt64LaneWords::reduce(x, p); }
[[gnu::always_inline]] inline __m256i ntt64_add(__m256i a, __m256i b, __m256i p) {
    return Ntt64LaneForms::add(a, b, p);
}
[[gnu::always_inline]] inline __m256i ntt64_sub(__m256i a, __m256i b, __m256i p) {
    return Ntt64LaneForms::sub(a, b, p);
}
[[gnu::always_inline]] inline __m256i ntt64_add_lazy(__m256i a, __m256i b) { return lanes_add64(a, b); }
[[gnu::always_inline]] inline __m256i ntt64_sub_lazy(__m256i a, __m256i b, __m256i p) {
    return Ntt64LaneForms::sub_lazy(a, b, p);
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

[[gnu::always_inline]] inline void butterfly_dif(__m256i& x, __m256i& y, __m256i w, __m256i wq, __m256i p,
                                                 __m256i n) {
    y = ntt64_mul_pre(Ntt64LaneForms::dif_sum(x, y, p), w, wq, p, n);
}
[[gnu::always_inline]] inline void butterfly_dit(__m256i& x, __m256i& y, __m256i w, __m256i wq, __m256i p,
                                                 __m256i n) {
    Ntt64LaneForms::dit_join(x, y, ntt64_mul_pre(y, w, wq, p, n), p);
}

inline ShoupVecSw ntt64_shoup_vec_sw(__m256i value, __m256i quotient) {
    return {value, lanes_swap_halves(value), quotient, lanes_swap_halves(quotient)};
}

// base^e by left-to-right square-and-multiply; e = 0 gives 1 even for base 0.
inline __m256i ntt64_pow(const ShoupVecSw& base, uint64_t e, const Ntt64Modulus& m) {
    return ntt_pow_bits(
        base.value, e, lanes_set64(1), [&](__m256i r) { return ntt64_mul(r, r, m); },
        [&](__m256i r) { return ntt64_mul_pre(r, base, m.p, m.neg_p_hi); });
}

inline uint64_t ntt64_pow_scalar(ShoupPair base, uint64_t e, uint64_t p, uint64_t recip_lo, uint64_t recip_hi) {
    return Ntt64ScalarPrime{p, recip_lo, recip_hi}.pow(base, e);
}

}  // namespace kvp
