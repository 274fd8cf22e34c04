// The odd-length row halves' values held as exact integer doubles between
// their stages: a sum or difference is one add, a product needs no
// conversion in and none out, and only the row's first read and last write
// cross to the lazy 64-bit words. Every value stays an integer below 2^52 in
// magnitude, so each add is exact and every result is the very integer the
// word forms give (the same representative, read as a 52-bit value).
//
// Where the word forms lift (add 8p and mask), these take the value as it
// stands; the checked build still hands each such value to the lift check,
// so the windows the kernels' comments state are proved as before.
#pragma once

#include <cstdint>

#include "platform/vector/lane_doubles.h"
#include "platform/vector/lane_transposes.h"
#include "transforms/c17/kernels/c17_kernel_steps.h"
#include "transforms/c17/tables/c17_lanes.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN

// The per-call constants as doubles, a local copy: the row's stores can
// never alias them, so they stay in registers or are read, not recomputed.
struct C17ExactLanes {
    __m256d p;
    __m256d p_inverse;
    __m256d p_times_8;
    __m256d two52;
    __m256d round52;   // 1.5 * 2^52
    __m256d bias;      // 2^52 + 8p
    __m256i mask52;
    __m256i two52_bits;
    __m256i p_times_8_int;
#ifdef KVP_C17_CHECKED_LIFTS
    C17Lanes lanes;
#endif

    explicit C17ExactLanes(const C17Lanes& k) {
        const C17LaneConstants& c = c17_lane_constants;
        p = k.p_double;
        p_inverse = k.p_inverse;
        p_times_8 = lanes_mul(k.p_double, lanes_set_double(8.0));
        two52 = lanes_load_doubles(c.two52);
        round52 = lanes_load_doubles(c.round52);
        bias = lanes_add(p_times_8, two52);
        mask52 = lanes_load(c.mask52);
        two52_bits = lanes_load(c.two52);
        p_times_8_int = k.p_times_8;
#ifdef KVP_C17_CHECKED_LIFTS
        lanes = k;
#endif
    }
};

// The lift check of the word forms on a value x that is multiplied or
// reduced as it stands: 8p + x must lie in [0, 2^52).
inline void c17_exact_check(const C17ExactLanes& c, __m256d x) {
#ifdef KVP_C17_CHECKED_LIFTS
    alignas(32) double v[4];
    alignas(32) int64_t e[4];
    alignas(32) uint64_t p[4];
    lanes_store(v, x);
    lanes_store(p, c.lanes.p);
    for (int i = 0; i < 4; ++i) {
        e[i] = static_cast<int64_t>(v[i]);
        // Beyond 2^51 the 52-bit reading would wrap: such a value is out of
        // every budget the kernels state, counted here once.
        if (e[i] >= (int64_t{1} << 51) || e[i] < -(int64_t{1} << 51)) {
            c17_lift_window_fault(uint64_t(e[i]), p[i]);
            e[i] = 0;
        }
    }
    KVP_C17_CHECK_LIFT(c.lanes, lanes_load(reinterpret_cast<const __m256i*>(e)));
#else
    static_cast<void>(c);
    static_cast<void>(x);
#endif
}

inline __m256d c17_exact_add(__m256d a, __m256d b) { return lanes_add(a, b); }
inline __m256d c17_exact_sub(__m256d a, __m256d b) { return lanes_sub(a, b); }

// A lazy word (any top bits; 8p + v within [0, 2^52)) as its exact double.
inline __m256d c17_exact_from_word(const C17ExactLanes& c, __m256i v) {
#ifdef KVP_C17_CHECKED_LIFTS
    KVP_C17_CHECK_LIFT(c.lanes, v);
#endif
    const __m256i u = lanes_and(lanes_add64(v, c.p_times_8_int), c.mask52);
    return lanes_sub(lanes_as_doubles(lanes_or(u, c.two52_bits)), c.bias);
}
// An exact double within 2^51 of 0 as a lazy word: the same integer, top
// bits clear or all set.
inline __m256i c17_exact_to_word(const C17ExactLanes& c, __m256d x) {
    return lanes_sub64(lanes_as_ints(lanes_add(x, c.round52)), lanes_as_ints(c.round52));
}

// A table twiddle's power as a double; its quotient is not needed.
inline __m256d c17_exact_twiddle(const C17ExactLanes& c, const C17Unit& unit) {
    const __m256i w = lanes_load(reinterpret_cast<const __m256i*>(unit.value));
    return lanes_sub(lanes_as_doubles(lanes_or(w, c.two52_bits)), c.two52);
}
inline __m256d c17_exact_twiddle(const C17ExactLanes& c, const C17Twiddle& t) {
    return lanes_sub(lanes_as_doubles(lanes_or(t.w, c.two52_bits)), c.two52);
}

// x times w in (-p, p), x within the 8p budget, w in [0, p): the product
// split exactly into hi + lo, only the quotient rounded (c17_mul_doubles
// before its conversion to a word).
inline __m256d c17_exact_mul(const C17ExactLanes& c, __m256d x, __m256d w) {
    c17_exact_check(c, x);
    const __m256d hi = lanes_mul(x, w);
    const __m256d lo = lanes_fmsub(x, w, hi);
    const __m256d q = lanes_sub(lanes_fmadd(hi, c.p_inverse, c.round52), c.round52);
    return lanes_add(lanes_fnmadd(q, c.p, hi), lo);
}

// The balanced residue of x, within (p + 1)/2 of 0: the quotient of 8p + x
// as c17_reduce_lazy forms it, so the same representative.
inline __m256d c17_exact_reduce(const C17ExactLanes& c, __m256d x) {
    c17_exact_check(c, x);
    const __m256d u = lanes_add(x, c.p_times_8);
    const __m256d q = lanes_sub(lanes_fmadd(u, c.p_inverse, c.two52), c.two52);
    return lanes_fnmadd(q, c.p, u);
}

// The four-point lane stages of c17_forward_lanes4 / c17_inverse_lanes4.
inline void c17_exact_forward_lanes4(const C17ExactLanes& c, __m256d& v0, __m256d& v1, __m256d& v2, __m256d& v3,
                                     __m256d w4) {
    lanes_transpose4x4(v0, v1, v2, v3);
    const __m256d e0 = c17_exact_add(v0, v2), e2 = c17_exact_sub(v0, v2);
    const __m256d e1 = c17_exact_add(v1, v3), e3 = c17_exact_mul(c, c17_exact_sub(v1, v3), w4);
    v0 = c17_exact_add(e0, e1);
    v1 = c17_exact_sub(e0, e1);
    v2 = c17_exact_add(e2, e3);
    v3 = c17_exact_sub(e2, e3);
}
inline void c17_exact_inverse_lanes4(const C17ExactLanes& c, __m256d& v0, __m256d& v1, __m256d& v2, __m256d& v3,
                                     __m256d w4_inv) {
    const __m256d a = c17_exact_add(v0, v1), b = c17_exact_add(v2, v3);
    const __m256d d = c17_exact_sub(v0, v1), h = c17_exact_mul(c, c17_exact_sub(v2, v3), w4_inv);
    v0 = c17_exact_add(a, b);
    v2 = c17_exact_sub(a, b);
    v1 = c17_exact_add(d, h);
    v3 = c17_exact_sub(d, h);
    lanes_transpose4x4(v0, v1, v2, v3);
}

// The short names the rows' halves use, taken with one using-directive: a
// sum, a difference, a product, a reduction and a table entry, all on exact
// doubles.
namespace c17_exact_names {
using D = __m256d;
using X = C17ExactLanes;
inline D add(D a, D b) { return c17_exact_add(a, b); }
inline D sub(D a, D b) { return c17_exact_sub(a, b); }
inline D mul(const X& c, D u, D w) { return c17_exact_mul(c, u, w); }
inline D reduce(const X& c, D u) { return c17_exact_reduce(c, u); }
inline D twiddle(const X& c, const C17Unit& unit) { return c17_exact_twiddle(c, unit); }
}  // namespace c17_exact_names

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
