// Residues modulo the 32-bit NTT's primes (2^30 < p < 2^31, so 2p and every
// a + p - b fit in 32 bits): canonical values in [0, p), lazy ones in [0, 2p).
// Multiplications use Shoup's stored quotient floor(w * 2^32 / p); the
// quotient itself comes from m = floor((2^64 - 1) / p), needed only while
// tables are built. The lane forms work on eight residues per vector, the
// sums and butterflies composed as the shared lane forms' and the one-lane
// set-up forms the shared word form's (ntt_shoup.h).
#pragma once

#include <cstdint>

#include "platform/vector/lane_products.h"
#include "transforms/ntt/ntt_shoup.h"

namespace kvp {

using Ntt32ShoupPair = NttShoupPair<uint32_t>;
using Ntt32ScalarPrime = NttShoupPrime<uint32_t>;

// The constants of one prime per lane. The "_sw" copies have the lanes of each
// pair exchanged: the 32 x 32 -> 64-bit multiply reads even lanes only, so odd
// lanes multiply by the swapped copy without a shuffle.
struct alignas(32) Ntt32PrimeVector {
    uint32_t p[8];
    uint32_t m_lo[8];
    uint32_t m_lo_sw[8];
    uint32_t m_hi[8];
    uint32_t m_hi_sw[8];
    uint32_t two_p[8];
};

using Ntt32ShoupVector = NttShoupRowSw<uint32_t, 8>;
// Eight values and their eight quotients: the row form of every table.
using Ntt32ShoupRow = NttShoupRow<uint32_t, 8>;

static_assert(sizeof(Ntt32ShoupPair) == 8 && sizeof(Ntt32PrimeVector) == 192 && sizeof(Ntt32ShoupVector) == 128 &&
              sizeof(Ntt32ShoupRow) == 64);

inline void ntt32_prime_vector_init(Ntt32PrimeVector& v, const uint32_t (&primes)[8]) {
    ntt_shoup_prime_lanes(primes, v.p, v.two_p, v.m_lo, v.m_lo_sw, v.m_hi, v.m_hi_sw);
}

// Eight 32-bit lanes: 2p fits, so each correction is an unsigned minimum.
struct Ntt32LaneWords {
    using V = __m256i;
    [[gnu::always_inline]] static V add(V a, V b) { return lanes_add32(a, b); }
    [[gnu::always_inline]] static V sub(V a, V b) { return lanes_sub32(a, b); }
    [[gnu::always_inline]] static V reduce(V x, V p) { return lanes_min_u32(x, lanes_sub32(x, p)); }
    [[gnu::always_inline]] static V fix(V t, V p) { return lanes_min_u32(t, lanes_add32(t, p)); }
};
using Ntt32LaneForms = NttShoupLanes<Ntt32LaneWords>;

namespace ntt32_lanes {

inline __m256i reduce(__m256i x, __m256i p) { return Ntt32LaneWords::reduce(x, p); }
inline __m256i add(__m256i a, __m256i b, __m256i p) { return Ntt32LaneForms::add(a, b, p); }
inline __m256i sub(__m256i a, __m256i b, __m256i p) { return Ntt32LaneForms::sub(a, b, p); }

// The upper halves of the eight products x * y; y_sw is y with pairs exchanged.
inline __m256i mul_hi(__m256i x, __m256i y, __m256i y_sw) {
    __m256i even = lanes_shr64(lanes_mul32x32(x, y), 32);
    __m256i odd = lanes_mul32x32(lanes_shr64(x, 32), y_sw);
    return lanes_blend32<0xAA>(even, odd);
}

// x * w mod p, canonical, for any x below 2^32.
inline __m256i mul_shoup(__m256i x, __m256i w, __m256i wq, __m256i wq_sw, __m256i p) {
    __m256i q = mul_hi(x, wq, wq_sw);
    __m256i r = lanes_sub32(lanes_mullo32(x, w), lanes_mullo32(q, p));
    return reduce(r, p);
}
inline __m256i mul_shoup(__m256i x, __m256i w, __m256i wq, __m256i p) {
    return mul_shoup(x, w, wq, lanes_swap_halves(wq), p);
}

// floor(x * 2^32 / p) of canonical x: hi(x m_lo) + x m_hi is the quotient or
// one less; (q + 1) p mod 2^32, read signed, is not positive exactly when
// q + 1 does not exceed it.
inline __m256i quotient_rt(__m256i x, __m256i m_lo, __m256i m_lo_sw, __m256i m_hi, __m256i p) {
    __m256i q = lanes_add32(mul_hi(x, m_lo, m_lo_sw), lanes_mullo32(x, m_hi));
    __m256i one = lanes_set32(1);
    __m256i q1 = lanes_add32(q, one);
    __m256i t = lanes_mullo32(q1, p);
    return lanes_add32(q1, lanes_cmpgt32(t, lanes_zero()));
}
inline __m256i quotient_rt(__m256i x, const Ntt32PrimeVector& v) {
    return quotient_rt(x, lanes_load(v.m_lo), lanes_load(v.m_lo_sw), lanes_load(v.m_hi), lanes_load(v.p));
}

inline void butterfly_dif(__m256i& a, __m256i& b, __m256i w, __m256i wq, __m256i wq_sw, __m256i p) {
    b = mul_shoup(Ntt32LaneForms::dif_sum(a, b, p), w, wq, wq_sw, p);
}
inline void butterfly_dit(__m256i& a, __m256i& b, __m256i w, __m256i wq, __m256i wq_sw, __m256i p) {
    Ntt32LaneForms::dit_join(a, b, mul_shoup(b, w, wq, wq_sw, p), p);
}

}  // namespace ntt32_lanes

// One-prime forms for building tables (lane 0 of the prime vector); never in
// a pass.
inline uint32_t ntt32_reduce(uint32_t x, uint32_t p) { return NttShoupWord<uint32_t>::reduce(x, p); }

inline Ntt32ScalarPrime ntt32_scalar_prime(const Ntt32PrimeVector& v) { return {v.p[0], v.m_lo[0], v.m_hi[0]}; }

inline uint32_t ntt32_quotient(const Ntt32PrimeVector& v, uint32_t x) { return ntt32_scalar_prime(v).quotient(x); }

inline Ntt32ShoupPair ntt32_pair(const Ntt32PrimeVector& v, uint32_t x) { return ntt32_scalar_prime(v).pair(x); }

inline uint32_t ntt32_mul_mod(const Ntt32PrimeVector& v, uint32_t x, Ntt32ShoupPair w) {
    return Ntt32ScalarPrime::mul(x, w, v.p[0]);
}

inline uint32_t ntt32_sqr_mod(const Ntt32PrimeVector& v, Ntt32ShoupPair a) { return ntt32_mul_mod(v, a.value, a); }

// base^e lane by lane, square-and-multiply from the top bit; e = 0 gives 1.
inline void ntt32_pow_mod_vec(const Ntt32PrimeVector& v, const Ntt32ShoupVector& base, uint64_t e, uint32_t (&out)[8]) {
    using namespace ntt32_lanes;
    __m256i p = lanes_load(v.p), m_lo = lanes_load(v.m_lo), m_lo_sw = lanes_load(v.m_lo_sw), m_hi = lanes_load(v.m_hi);
    __m256i w = lanes_load(base.value), wq = lanes_load(base.quotient), wq_sw = lanes_load(base.quotient_sw);
    const auto sqr = [&](__m256i x) { return mul_shoup(x, x, quotient_rt(x, m_lo, m_lo_sw, m_hi, p), p); };
    const auto mul_base = [&](__m256i x) { return mul_shoup(x, w, wq, wq_sw, p); };
    lanes_storeu(out, ntt_pow_bits(w, e, lanes_set32(1), sqr, mul_base));
}

inline uint32_t ntt32_pow_mod(const Ntt32PrimeVector& v, Ntt32ShoupPair base, uint64_t e) {
    return ntt32_scalar_prime(v).pow(base, e);
}

}  // namespace kvp
