// Residue arithmetic of the Code 17 transform: four residues modulo primes
// below 2^48 (p = 1 mod 2^32), one per 64-bit lane.
//
// Only the low 52 bits of a lane carry its value (52-bit two's complement);
// the high 12 bits may hold exponent remnants and are never read. Every
// helper takes an already lifted u: none adds 8p to its own operand, the
// caller lifts once per combination.
//
// The `_lane` forms serve table set-up only and give the same 64-bit
// results as lane i of the vector forms.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/vector/lane_doubles.h"
#include "platform/vector/lane_products.h"
#include "transforms/c17/tables/c17_lift_scope.h"

namespace kvp {

namespace c17_bits {
inline constexpr uint64_t mask52 = 0x000fffffffffffffull;
inline constexpr uint64_t two52 = 0x4330000000000000ull;
inline constexpr uint64_t minus_two52 = 0xc330000000000000ull;
inline constexpr uint64_t two104 = 0x4670000000000000ull;
inline constexpr uint64_t minus_two104 = 0xc670000000000000ull;
inline constexpr uint64_t one = 1;
inline constexpr uint64_t minus_two52_plus1 = 0xc330000000000001ull;
inline constexpr uint64_t bit51 = 0x0008000000000000ull;
inline constexpr uint64_t all_ones = ~0ull;
inline constexpr uint64_t mask48 = 0x0000ffffffffffffull;
inline constexpr uint64_t round52 = 0x4338000000000000ull;  // 1.5 * 2^52
}  // namespace c17_bits

// The shared read-only vectors, four equal lanes each.
struct alignas(32) C17LaneConstants {
    uint64_t mask52[4];
    uint64_t two52[4];
    uint64_t minus_two52[4];
    uint64_t two104[4];
    uint64_t minus_two104[4];
    uint64_t one[4];
    uint64_t minus_two52_plus1[4];
    uint64_t bit51[4];
    uint64_t all_ones[4];
    uint64_t round52[4];
};

#define KVP_C17_X4(v) {v, v, v, v}
inline constexpr C17LaneConstants c17_lane_constants = {
    KVP_C17_X4(c17_bits::mask52),       KVP_C17_X4(c17_bits::two52),  KVP_C17_X4(c17_bits::minus_two52),
    KVP_C17_X4(c17_bits::two104),       KVP_C17_X4(c17_bits::minus_two104), KVP_C17_X4(c17_bits::one),
    KVP_C17_X4(c17_bits::minus_two52_plus1), KVP_C17_X4(c17_bits::bit51), KVP_C17_X4(c17_bits::all_ones),
    KVP_C17_X4(c17_bits::round52),
};
#undef KVP_C17_X4

namespace c17_detail {
// Exact u -> double for u < 2^52 (the high bits are masked off first).
inline __m256d to_double(__m256i u) {
    const C17LaneConstants& c = c17_lane_constants;
    const __m256i t = lanes_or(lanes_and(u, lanes_load(c.mask52)), lanes_load(c.two52));
    return lanes_add(lanes_as_doubles(t), lanes_load_doubles(c.minus_two52));
}
inline double to_double_lane(uint64_t u) {
    return std::bit_cast<double>((u & c17_bits::mask52) | c17_bits::two52) + std::bit_cast<double>(c17_bits::minus_two52);
}
// floor(a*b / 2^52) + bias as the pattern of 2^104 + M (high bits 0x467), a, b < 2^52
// with a*b < 2^104.
inline __m256i quotient52(__m256d a, __m256d b) {
    const C17LaneConstants& c = c17_lane_constants;
    const __m256d two104 = lanes_load_doubles(c.two104);
    const __m256d z = lanes_fmadd(a, b, two104);
    const __m256d e = lanes_fmadd(a, b, lanes_sub(two104, z));
    const __m256i low = lanes_as_ints(lanes_less(e, lanes_zero_doubles()));
    return lanes_add64(lanes_as_ints(z), low);
}
inline uint64_t quotient52_lane(double a, double b) {
    const double two104 = std::bit_cast<double>(c17_bits::two104);
    const double z = std::fma(a, b, two104);
    const double e = std::fma(a, b, two104 - z);
    return std::bit_cast<uint64_t>(z) + (e < 0.0 ? c17_bits::all_ones : 0);
}
}  // namespace c17_detail

// One prime's seven constants for one lane.
struct C17Lane {
    uint64_t p;
    uint64_t minus_p_high;  // -(p >> 32) mod 2^64
    uint64_t p_times_8;
    double p_double;
    double p_inverse;       // 1/p rounded to nearest
    uint64_t recip_low;     // low 52 bits of floor(2^104 / p)
    uint64_t recip_high;    // floor(2^52 / p)
};

// The constants of prime p (p < 2^48, p = 1 mod 2^32); no 128-bit arithmetic.
inline C17Lane c17_lane_for_prime(uint64_t p) {
    C17Lane lane{};
    lane.p = p;
    lane.minus_p_high = 0 - (p >> 32);
    lane.p_times_8 = 8 * p;
    lane.p_double = static_cast<double>(p);
    lane.p_inverse = 1.0 / static_cast<double>(p);
    lane.recip_high = (uint64_t{1} << 52) / p;
    // floor(rem * 2^52 / p) by four 13-bit digits; rem < p < 2^48 keeps each step in 64 bits.
    uint64_t rem = (uint64_t{1} << 52) - lane.recip_high * p;
    uint64_t low = 0;
    for (int digit = 0; digit < 4; ++digit) {
        rem <<= 13;
        low = (low << 13) | (rem / p);
        rem %= p;
    }
    lane.recip_low = low;
    return lane;
}

// The seven header vectors, loaded once per kernel call.
struct C17Lanes {
    __m256i p;
    __m256i minus_p_high;
    __m256i p_times_8;
    __m256d p_double;
    __m256d p_inverse;
    __m256i recip_low;
    __m256i recip_high;

    // From a record head of seven 32-byte aligned vectors in the order above.
    static C17Lanes load(const void* head) {
        const __m256i* v = static_cast<const __m256i*>(head);
        return {lanes_load(v + 0),
                lanes_load(v + 1),
                lanes_load(v + 2),
                lanes_as_doubles(lanes_load(v + 3)),
                lanes_as_doubles(lanes_load(v + 4)),
                lanes_load(v + 5),
                lanes_load(v + 6)};
    }
    static C17Lanes broadcast(const C17Lane& l) {
        return {lanes_set64(static_cast<int64_t>(l.p)),
                lanes_set64(static_cast<int64_t>(l.minus_p_high)),
                lanes_set64(static_cast<int64_t>(l.p_times_8)),
                lanes_set_double(l.p_double),
                lanes_set_double(l.p_inverse),
                lanes_set64(static_cast<int64_t>(l.recip_low)),
                lanes_set64(static_cast<int64_t>(l.recip_high))};
    }
};

// Writes the seven header vectors of up to four primes (one per lane) to a
// 224-byte, 32-byte aligned head.
inline void c17_write_lane_head(const C17Lane (&lanes)[4], void* head) {
    uint64_t* w = static_cast<uint64_t*>(head);
    for (int i = 0; i < 4; ++i) {
        const C17Lane& l = lanes[i];
        w[0 + i] = l.p;
        w[4 + i] = l.minus_p_high;
        w[8 + i] = l.p_times_8;
        w[12 + i] = std::bit_cast<uint64_t>(l.p_double);
        w[16 + i] = std::bit_cast<uint64_t>(l.p_inverse);
        w[20 + i] = l.recip_low;
        w[24 + i] = l.recip_high;
    }
}

#ifdef KVP_C17_CHECKED_LIFTS
// The checked build of the row kernels (a test program and a soak bench,
// never the program) defines KVP_C17_CHECKED_LIFTS for their sources: every
// lift then hands each lane to c17_lift_window_fault when 8p + e, e read as
// the 52-bit two's-complement value it stands for, lies outside [0, 2^52) -
// the one fault the mask below would hide. The checked forms live in their
// own namespace, so they never stand in for the plain ones at link time.
void c17_lift_window_fault(uint64_t e, uint64_t p);
// The lowest and the highest 8p + e the checked lifts have seen, for the
// headroom a run reports; and the same per lane in units of its own p, for
// runs over several primes.
struct C17LiftSpan {
    int64_t lowest, highest;
    double lowest_in_p, highest_in_p;
};
extern C17LiftSpan c17_lift_span;
inline namespace c17_checked_lifts {
inline void c17_check_lift(const C17Lanes& k, __m256i e) {
    alignas(32) uint64_t value[4], p[4];
    lanes_store(value, e);
    lanes_store(p, k.p);
    for (int i = 0; i < 4; ++i) {
        const int64_t lifted = static_cast<int64_t>(8 * p[i]) + (static_cast<int64_t>(value[i] << 12) >> 12);
        c17_lift_span.lowest = lifted < c17_lift_span.lowest ? lifted : c17_lift_span.lowest;
        c17_lift_span.highest = lifted > c17_lift_span.highest ? lifted : c17_lift_span.highest;
        const double in_p = double(lifted) / double(p[i]);
        c17_lift_span.lowest_in_p = in_p < c17_lift_span.lowest_in_p ? in_p : c17_lift_span.lowest_in_p;
        c17_lift_span.highest_in_p = in_p > c17_lift_span.highest_in_p ? in_p : c17_lift_span.highest_in_p;
        if (lifted < 0 || lifted >= (int64_t{1} << 52)) c17_lift_window_fault(value[i], p[i]);
    }
}
#define KVP_C17_CHECK_LIFT(k, e) c17_check_lift(k, e)
// A value taken as lifted (u = 8p + e) gets the same check on u - 8p.
#define KVP_C17_CHECK_LIFTED(k, u) c17_check_lift(k, lanes_sub64(u, (k).p_times_8))
#else
#define KVP_C17_CHECK_LIFT(k, e) static_cast<void>(0)
#define KVP_C17_CHECK_LIFTED(k, u) static_cast<void>(0)
#endif

// (8p + e) masked to 52 bits; e within the 8p budget gives u in [0, 16p].
inline __m256i c17_lift(const C17Lanes& k, __m256i e) {
    KVP_C17_CHECK_LIFT(k, e);
    return lanes_and(lanes_add64(k.p_times_8, e), lanes_load(c17_lane_constants.mask52));
}
#ifdef KVP_C17_CHECKED_LIFTS
}  // namespace c17_checked_lifts
#endif
inline uint64_t c17_lift_lane(const C17Lane& k, uint64_t e) {
    return (k.p_times_8 + e) & c17_bits::mask52;
}

// u < 2^52 -> pattern 0x4330000000000000 + r, r = u mod p in [(p-1)/2, (3p+1)/2].
inline __m256i c17_reduce(const C17Lanes& k, __m256i u) {
    const C17LaneConstants& c = c17_lane_constants;
    const __m256d t = lanes_as_doubles(lanes_or(lanes_and(u, lanes_load(c.mask52)), lanes_load(c.two52)));
    const __m256d v = lanes_add(t, lanes_load_doubles(c.minus_two52));
    const __m256d k1 = lanes_fmadd(v, k.p_inverse, lanes_load_doubles(c.two52));
    const __m256d q = lanes_add(k1, lanes_load_doubles(c.minus_two52_plus1));
    return lanes_as_ints(lanes_fnmadd(q, k.p_double, t));
}
inline uint64_t c17_reduce_lane(const C17Lane& k, uint64_t u) {
    const double t = std::bit_cast<double>((u & c17_bits::mask52) | c17_bits::two52);
    const double v = t + std::bit_cast<double>(c17_bits::minus_two52);
    const double k1 = std::fma(v, k.p_inverse, std::bit_cast<double>(c17_bits::two52));
    const double q = k1 + std::bit_cast<double>(c17_bits::minus_two52_plus1);
    return std::bit_cast<uint64_t>(std::fma(-q, k.p_double, t));
}

// c17_reduce minus p: a stored value with |r| <= (p+1)/2 (exponent remnant above bit 52).
inline __m256i c17_reduce_balanced(const C17Lanes& k, __m256i u) { return lanes_sub64(c17_reduce(k, u), k.p); }
inline uint64_t c17_reduce_balanced_lane(const C17Lane& k, uint64_t u) {
    return c17_reduce_lane(k, u) - k.p;
}

// u*w - (floor(u*wq / 2^52) + 1)*p in [-p, p) for a twiddle pair (w, wq = floor(w*2^52/p)).
// The high bits of u do not matter: they reach only bits 52 and above.
inline __m256i c17_mul_twiddle(const C17Lanes& k, __m256i u, __m256i w, __m256i wq) {
    const __m256i q = lanes_add64(c17_detail::quotient52(c17_detail::to_double(u), c17_detail::to_double(wq)),
                                  lanes_load(c17_lane_constants.one));
    const __m256i lo = lanes_mul32x32(u, w);
    const __m256i cross = lanes_add64(lanes_mul32x32(u, lanes_shr64(w, 32)), lanes_mul32x32(lanes_shr64(u, 32), w));
    // -q*p = -q - 2^32*q_lo*(p >> 32), since p = 1 + 2^32*(p >> 32).
    const __m256i high = lanes_add64(cross, lanes_mul32x32(q, k.minus_p_high));
    return lanes_add64(lanes_sub64(lo, q), lanes_shl64(high, 32));
}
inline uint64_t c17_mul_twiddle_lane(const C17Lane& k, uint64_t u, uint64_t w, uint64_t wq) {
    const uint64_t q =
        c17_detail::quotient52_lane(c17_detail::to_double_lane(u), c17_detail::to_double_lane(wq)) + 1;
    return u * w - q * k.p;
}

// x*y - round(x*y/p)*p for integer doubles x, y with |x*y| <= 8p^2, as a
// lane within (-p, p): the product is split exactly into hi + lo, so only
// the quotient is rounded, and p < 2^48 keeps it off by less than 1.
inline __m256i c17_mul_doubles(const C17Lanes& k, __m256d x, __m256d y) {
    const __m256d round = lanes_load_doubles(c17_lane_constants.round52);
    const __m256d hi = lanes_mul(x, y);
    const __m256d lo = lanes_fmsub(x, y, hi);
    const __m256d q = lanes_sub(lanes_fmadd(hi, k.p_inverse, round), round);
    const __m256d r = lanes_add(lanes_fnmadd(q, k.p_double, hi), lo);
    return lanes_sub64(lanes_as_ints(lanes_add(r, round)), lanes_as_ints(round));
}

// floor(w*2^52 / p) for canonical w in [0, p).
inline __m256i c17_twiddle_quotient(const C17Lanes& k, __m256i w) {
    const C17LaneConstants& c = c17_lane_constants;
    const __m256i mask = lanes_load(c.mask52);
    w = lanes_and(w, mask);
    const __m256i lo = lanes_mullo64(w, k.recip_high);
    const __m256i hi = c17_detail::quotient52(c17_detail::to_double(w), c17_detail::to_double(k.recip_low));
    __m256i f = lanes_add64(lo, hi);
    // (w*2^52 - f*p) mod 2^52, in [0, 2p): f is short by one when it reaches p.
    const __m256i fp_high = lanes_shl64(lanes_mul32x32(f, k.minus_p_high), 32);
    const __m256i x = lanes_and(lanes_sub64(fp_high, f), mask);
    const __m256i below = lanes_cmpgt64(lanes_zero(), lanes_sub64(x, k.p));
    f = lanes_sub64(f, lanes_xor(below, lanes_load(c.all_ones)));
    return lanes_and(f, mask);
}
inline uint64_t c17_twiddle_quotient_lane(const C17Lane& k, uint64_t w) {
    w &= c17_bits::mask52;
    uint64_t f = w * k.recip_high +
                 c17_detail::quotient52_lane(c17_detail::to_double_lane(w), c17_detail::to_double_lane(k.recip_low));
    const uint64_t x = (0 - f * k.p) & c17_bits::mask52;
    if (static_cast<int64_t>(x - k.p) >= 0) ++f;
    return f & c17_bits::mask52;
}

// [-p, p) -> [0, p), high bits cleared.
inline __m256i c17_normalize(const C17Lanes& k, __m256i y) {
    const C17LaneConstants& c = c17_lane_constants;
    const __m256i bit51 = lanes_load(c.bit51);
    const __m256i negative = lanes_cmpeq64(lanes_and(y, bit51), bit51);
    return lanes_and(lanes_add64(y, lanes_and(negative, k.p)), lanes_load(c.mask52));
}
inline uint64_t c17_normalize_lane(const C17Lane& k, uint64_t y) {
    return (y + ((y & c17_bits::bit51) ? k.p : 0)) & c17_bits::mask52;
}

// Four vectors of residues below 2^48 <-> three packed vectors (96 bytes):
// word u keeps a[u]'s 48 bits and carries bits 16u..16u+15 of a[3] on top.
struct C17Packed48 {
    __m256i w[3];
};
inline C17Packed48 c17_pack48(__m256i a0, __m256i a1, __m256i a2, __m256i a3) {
    return {{lanes_blend16<0x88>(a0, lanes_shl64(a3, 48)), lanes_blend16<0x88>(a1, lanes_shl64(a3, 32)),
             lanes_blend16<0x88>(a2, lanes_shl64(a3, 16))}};
}
inline void c17_unpack48(const C17Packed48& in, __m256i& a0, __m256i& a1, __m256i& a2, __m256i& a3) {
    const __m256i mask = lanes_set64(static_cast<int64_t>(c17_bits::mask48));
    a0 = lanes_and(in.w[0], mask);
    a1 = lanes_and(in.w[1], mask);
    a2 = lanes_and(in.w[2], mask);
    a3 = lanes_or(lanes_shr64(in.w[0], 48),
                  lanes_or(lanes_shl64(lanes_shr64(in.w[1], 48), 16), lanes_shl64(lanes_shr64(in.w[2], 48), 32)));
}
inline void c17_pack48_lane(const uint64_t (&a)[4], uint64_t (&w)[3]) {
    for (int u = 0; u < 3; ++u) w[u] = (a[u] & c17_bits::mask48) | (((a[3] >> (16 * u)) & 0xffff) << 48);
}
inline void c17_unpack48_lane(const uint64_t (&w)[3], uint64_t (&a)[4]) {
    for (int u = 0; u < 3; ++u) a[u] = w[u] & c17_bits::mask48;
    a[3] = (w[0] >> 48) | ((w[1] >> 48) << 16) | ((w[2] >> 48) << 32);
}

}  // namespace kvp
