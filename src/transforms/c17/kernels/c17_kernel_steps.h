// The steps every fixed-length row kernel is built from, above the lane
// arithmetic of c17_lanes.h: twiddles as register pairs, the general product
// (its quotient formed on the fly), the reductions the stages name, the
// power-of-two butterflies, the 4x4 transpose, the four-point lane stages,
// the pointwise phase with its packed keep, and the streaming and prefetch
// forms. All four lanes work alike and independently; nothing here checks a
// range — each step states the one it needs and the kernels keep to it.
//
// A lazy value is any 52-bit two's-complement lane; "lifted" means 8p has
// been added so the value lies in [0, 16p] and may be converted or
// multiplied. Bits 52..63 are never read.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "platform/vector/lane_doubles.h"
#include "platform/vector/lane_transposes.h"
#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/c17/tables/c17_prime_records.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN

// A twiddle in four lanes: the powers w in [0, p) and their quotients
// floor(w 2^52 / p) (bits 52..63 free).
struct C17Twiddle {
    __m256i w;
    __m256i q;
};

inline C17Lanes c17_record_lanes(const C17Prime* record) { return C17Lanes::load(record->prime_x4); }

// A vector table entry: lane l keeps its own power.
inline C17Twiddle c17_load_twiddle(const C17Unit& unit) {
    return {lanes_load(reinterpret_cast<const __m256i*>(unit.value)),
            lanes_load(reinterpret_cast<const __m256i*>(unit.quotient))};
}
// A scalar pair in every lane.
inline C17Twiddle c17_broadcast_twiddle(const C17Pair& pair) {
    return {lanes_set64(static_cast<int64_t>(pair.value)), lanes_set64(static_cast<int64_t>(pair.quotient))};
}
// The fourth root of unity of the power-of-two tables (pair 1 of level 2),
// the twiddle of every four-point lane stage.
inline C17Twiddle c17_w4(const C17Prime* record) { return c17_broadcast_twiddle(record->pair_twiddles_fwd[2][1]); }
inline C17Twiddle c17_w4_inv(const C17Prime* record) {
    return c17_broadcast_twiddle(record->pair_twiddles_inv[2][1]);
}

// The exact double of the low 52 bits, read unsigned.
inline __m256d c17_to_double(__m256i x) { return c17_detail::to_double(x); }

// Lifted u as the exact double of u - 8p, in [-8p, 8p].
inline __m256d c17_lifted_to_double(const C17Lanes& k, __m256i u) {
    KVP_C17_CHECK_LIFTED(k, u);
    const C17LaneConstants& c = c17_lane_constants;
    const __m256d bias = lanes_fmadd(k.p_double, lanes_set_double(8.0), lanes_load_doubles(c.two52));
    return lanes_sub(lanes_as_doubles(lanes_or(lanes_and(u, lanes_load(c.mask52)), lanes_load(c.two52))), bias);
}

// Lifted u's balanced residue as an exact double within p/2 + 1 of 0: one
// rounded quotient of u - 8p, with nothing to convert back.
inline __m256d c17_lifted_to_balanced_double(const C17Lanes& k, __m256i u) {
    const __m256d round = lanes_load_doubles(c17_lane_constants.round52);
    const __m256d x = c17_lifted_to_double(k, u);
    const __m256d q = lanes_sub(lanes_fmadd(x, k.p_inverse, round), round);
    return lanes_fnmadd(q, k.p_double, x);
}

// u (lifted) times a twiddle: a product in [-p, p). Formed in doubles from
// u - 8p and w, which needs no integer multiply; the quotient of w is not
// read.
inline __m256i c17_mul_tw(const C17Lanes& k, __m256i u, const C17Twiddle& t) {
    const C17LaneConstants& c = c17_lane_constants;
    const __m256d two52 = lanes_load_doubles(c.two52);
    const __m256d x = c17_lifted_to_double(k, u);
    // w is canonical: nothing above bit 47 to mask off.
    const __m256d w = lanes_sub(lanes_as_doubles(lanes_or(t.w, lanes_load(c.two52))), two52);
    return c17_mul_doubles(k, x, w);
}
// u (lifted) times a residue b with no stored quotient: a product in [-p, p).
inline __m256i c17_mul_general(const C17Lanes& k, __m256i u, __m256i b) {
    KVP_C17_CHECK_LIFTED(k, u);
    return c17_mul_twiddle(k, u, b, c17_twiddle_quotient(k, b));
}

// The balanced residue of a lazy value v (8p + v within [0, 2^52)).
inline __m256i c17_reduce_lazy(const C17Lanes& k, __m256i v) { return c17_reduce_balanced(k, c17_lift(k, v)); }
// The balanced residue of lifted u plus 8p: within (p - 1)/2 of 8p, so it may
// be multiplied or lifted-subtracted from without another bias.
inline __m256i c17_reduce_lifted(const C17Lanes& k, __m256i u) {
    KVP_C17_CHECK_LIFTED(k, u);
    return lanes_add64(c17_reduce(k, u), lanes_sub64(k.p_times_8, k.p));
}
// The residue in [0, p) of lifted u (high bits cleared): the reduction's
// pattern 2^52 + r with r in [(p - 1)/2, (3p + 1)/2] loses p where r >= p,
// with one compare and no sign test.
inline __m256i c17_residue_lifted(const C17Lanes& k, __m256i u) {
    KVP_C17_CHECK_LIFTED(k, u);
    const __m256i two52_plus_p = lanes_add64(lanes_load(c17_lane_constants.two52), k.p);
    const __m256i r = c17_reduce(k, u);
    const __m256i low = lanes_cmpgt64(two52_plus_p, r);
    return lanes_add64(lanes_sub64(r, two52_plus_p), lanes_and(low, k.p));
}
// The residue in [0, p) of a lazy value (high bits cleared).
inline __m256i c17_residue(const C17Lanes& k, __m256i v) { return c17_residue_lifted(k, c17_lift(k, v)); }

// Sums, differences and halves of residues in [0, p) with bits 52..63 clear,
// each left in [0, p): the constants a kernel derives from its tables once a
// call, such as the mirrored sums of an odd-point stage's roots.
inline __m256i c17_add_mod(const C17Lanes& k, __m256i w, __m256i v) {
    const __m256i s = lanes_add64(w, v);
    return lanes_sub64(s, lanes_andnot(lanes_cmpgt64(k.p, s), k.p));
}
inline __m256i c17_sub_mod(const C17Lanes& k, __m256i w, __m256i v) {
    const __m256i d = lanes_sub64(w, v);
    return lanes_add64(d, lanes_and(lanes_cmpgt64(lanes_zero(), d), k.p));
}
// s / 2 mod p: p is odd, so an odd s takes p on before the shift.
inline __m256i c17_half_mod(const C17Lanes& k, __m256i s) {
    const __m256i one = lanes_load(c17_lane_constants.one);
    const __m256i odd = lanes_cmpeq64(lanes_and(s, one), one);
    return lanes_shr64(lanes_add64(s, lanes_and(odd, k.p)), 1);
}
// A twiddle of a residue w in [0, p) formed in registers, quotient and all.
inline C17Twiddle c17_make_twiddle(const C17Lanes& k, __m256i w) { return {w, c17_twiddle_quotient(k, w)}; }

// Power-of-two butterflies. Forward (decimation in frequency): x, y become
// x + y and (x - y) w. Inverse (decimation in time): x, y become x + y w and
// x - y w. The unit forms skip the product where w is 1 in every lane.
inline void c17_fwd_butterfly(const C17Lanes& k, __m256i& x, __m256i& y, const C17Twiddle& t) {
    const __m256i d = c17_mul_tw(k, c17_lift(k, lanes_sub64(x, y)), t);
    x = lanes_add64(x, y);
    y = d;
}
// As c17_fwd_butterfly with the sum reduced to a balanced residue.
inline void c17_fwd_butterfly_reduced(const C17Lanes& k, __m256i& x, __m256i& y, const C17Twiddle& t) {
    const __m256i d = c17_mul_tw(k, c17_lift(k, lanes_sub64(x, y)), t);
    x = c17_reduce_lazy(k, lanes_add64(x, y));
    y = d;
}
inline void c17_unit_butterfly(__m256i& x, __m256i& y) {
    const __m256i d = lanes_sub64(x, y);
    x = lanes_add64(x, y);
    y = d;
}
// y is lazy (lifted here); x must keep x ± [-p, p) in the next step's range.
inline void c17_inv_butterfly(const C17Lanes& k, __m256i& x, __m256i& y, const C17Twiddle& t) {
    const __m256i m = c17_mul_tw(k, c17_lift(k, y), t);
    y = lanes_sub64(x, m);
    x = lanes_add64(x, m);
}

// The forward four-point lane stage on four vectors: transposed, so that
// vector l holds point l of each former vector, then spans 2 and 1 with the
// fourth root w4; left transposed, outputs in the order 0, 2, 1, 3. Nothing
// is reduced: inputs in [-p, p) leave [-4p, 4p).
inline void c17_forward_lanes4(const C17Lanes& k, __m256i& v0, __m256i& v1, __m256i& v2, __m256i& v3,
                               const C17Twiddle& w4) {
    lanes_transpose4x4(v0, v1, v2, v3);
    const __m256i e0 = lanes_add64(v0, v2);
    const __m256i e2 = lanes_sub64(v0, v2);
    const __m256i e1 = lanes_add64(v1, v3);
    const __m256i e3 = c17_mul_tw(k, c17_lift(k, lanes_sub64(v1, v3)), w4);
    v0 = lanes_add64(e0, e1);
    v1 = lanes_sub64(e0, e1);
    v2 = lanes_add64(e2, e3);
    v3 = lanes_sub64(e2, e3);
}
// Its inverse with w4^-1, transposed back at the end. Nothing is reduced:
// products in [-p, p) leave [-4p, 4p).
inline void c17_inverse_lanes4(const C17Lanes& k, __m256i& v0, __m256i& v1, __m256i& v2, __m256i& v3,
                               const C17Twiddle& w4_inv) {
    const __m256i a = lanes_add64(v0, v1);
    const __m256i b = lanes_add64(v2, v3);
    const __m256i d = lanes_sub64(v0, v1);
    const __m256i h = c17_mul_tw(k, c17_lift(k, lanes_sub64(v2, v3)), w4_inv);
    v0 = lanes_add64(a, b);
    v2 = lanes_sub64(a, b);
    v1 = lanes_add64(d, h);
    v3 = lanes_sub64(d, h);
    lanes_transpose4x4(v0, v1, v2, v3);
}

// One group of four residue vectors into 96 bytes at `out`, streamed.
inline void c17_stream_packed(int64_t* out, __m256i v0, __m256i v1, __m256i v2, __m256i v3) {
    const C17Packed48 w = c17_pack48(v0, v1, v2, v3);
    __m256i* o = reinterpret_cast<__m256i*>(out);
    lanes_stream(o + 0, w.w[0]);
    lanes_stream(o + 1, w.w[1]);
    lanes_stream(o + 2, w.w[2]);
}

// The group of 96 bytes at `in` (32-byte aligned), read with streaming
// loads, as four residue vectors with their top 16 bits clear.
inline void c17_stream_unpacked(const int64_t* in, __m256i& v0, __m256i& v1, __m256i& v2, __m256i& v3) {
    const __m256i* s = reinterpret_cast<const __m256i*>(in);
    const C17Packed48 w{{lanes_stream_load(s), lanes_stream_load(s + 1), lanes_stream_load(s + 2)}};
    c17_unpack48(w, v0, v1, v2, v3);
}

// A second-level cache hint; never reads or writes the memory.
inline void c17_prefetch_l2(const void* base, int64_t offset) {
    _mm_prefetch(static_cast<const char*>(base) + offset, _MM_HINT_T1);
}

// The pointwise square over a spectrum of Vectors vectors in memory order,
// four at a time: each point x (lazy, 8p + x in [0, 2^52)) becomes x^2 in
// [-p, p); with Keep, the residues of x are packed to `keep` group by group.
// The square is formed in doubles from the reduced x: no quotient of x is
// needed.
template <int Vectors, bool Keep>
inline void c17_square_points(const C17Lanes& k, int64_t* a, int64_t* keep) {
    static_assert(Vectors % 4 == 0);
    for (int g = 0; g < Vectors / 4; ++g) {
        int64_t* v = a + 16 * g;
        __m256i x[4];
        for (int i = 0; i < 4; ++i) {
            const __m256i u = c17_lift(k, lanes_load(v + 4 * i));
            __m256d d;
            if constexpr (Keep) {
                x[i] = c17_residue_lifted(k, u);
                d = c17_to_double(x[i]);
            } else {
                d = c17_lifted_to_balanced_double(k, u);
            }
            lanes_store(v + 4 * i, c17_mul_doubles(k, d, d));
        }
        if constexpr (Keep) c17_stream_packed(keep + 12 * g, x[0], x[1], x[2], x[3]);
    }
}
// The pointwise product: each point of a (lazy, lifted once) times the
// residue of the same point of b; with Keep, b's residues are packed. Only
// b is reduced: a - 8p within [-8p, 8p] times a balanced residue stays
// inside the double product's 8p^2.
template <int Vectors, bool Keep>
inline void c17_multiply_points(const C17Lanes& k, int64_t* a, const int64_t* b, int64_t* keep) {
    static_assert(Vectors % 4 == 0);
    for (int g = 0; g < Vectors / 4; ++g) {
        int64_t* v = a + 16 * g;
        const int64_t* u = b + 16 * g;
        __m256i y[4];
        for (int i = 0; i < 4; ++i) {
            const __m256i ub = c17_lift(k, lanes_load(u + 4 * i));
            __m256d yd;
            if constexpr (Keep) {
                y[i] = c17_residue_lifted(k, ub);
                yd = c17_to_double(y[i]);
            } else {
                yd = c17_lifted_to_balanced_double(k, ub);
            }
            const __m256d xd = c17_lifted_to_double(k, c17_lift(k, lanes_load(v + 4 * i)));
            lanes_store(v + 4 * i, c17_mul_doubles(k, xd, yd));
        }
        if constexpr (Keep) c17_stream_packed(keep + 12 * g, y[0], y[1], y[2], y[3]);
    }
}
// The pointwise phase with its one test of `keep`.
template <int Vectors>
inline void c17_square_spectrum(const C17Lanes& k, int64_t* a, int64_t* keep) {
    if (keep == nullptr)
        c17_square_points<Vectors, false>(k, a, nullptr);
    else
        c17_square_points<Vectors, true>(k, a, keep);
}
template <int Vectors>
inline void c17_multiply_spectrum(const C17Lanes& k, int64_t* a, const int64_t* b, int64_t* keep) {
    if (keep == nullptr)
        c17_multiply_points<Vectors, false>(k, a, b, nullptr);
    else
        c17_multiply_points<Vectors, true>(k, a, b, keep);
}

// The pointwise phases that read packed rows, one group of four vectors at a
// time: the products of residues in [0, p), each in [-p, p), into the row.
// A kept value is already reduced, so only the product is rounded.
template <int Vectors>
inline void c17_square_kept(const C17Lanes& k, int64_t* row, const int64_t* spectrum) {
    for (int g = 0; g < Vectors / 4; ++g) {
        __m256i x[4];
        c17_stream_unpacked(spectrum + 12 * g, x[0], x[1], x[2], x[3]);
        for (int i = 0; i < 4; ++i) {
            const __m256d d = c17_to_double(x[i]);
            lanes_store(row + 16 * g + 4 * i, c17_mul_doubles(k, d, d));
        }
    }
}
// a's values stay in `scratch`, the caller's copy of them.
template <int Vectors>
inline void c17_multiply_kept(const C17Lanes& k, int64_t* scratch, int64_t* row, const int64_t* a,
                              const int64_t* b) {
    for (int g = 0; g < Vectors / 4; ++g) {
        __m256i x[4], y[4];
        c17_stream_unpacked(a + 12 * g, x[0], x[1], x[2], x[3]);
        c17_stream_unpacked(b + 12 * g, y[0], y[1], y[2], y[3]);
        for (int i = 0; i < 4; ++i) {
            lanes_store(scratch + 16 * g + 4 * i, x[i]);
            lanes_store(row + 16 * g + 4 * i, c17_mul_doubles(k, c17_to_double(x[i]), c17_to_double(y[i])));
        }
    }
}
// The row's spectrum as a forward leaves it (lazy, within 8p) times a kept
// spectrum, unpacked into `scratch` on the way: the same products
// fused_multiply forms from b's reduced values.
template <int Vectors>
inline void c17_multiply_by_kept(const C17Lanes& k, int64_t* scratch, int64_t* row, const int64_t* spectrum) {
    for (int g = 0; g < Vectors / 4; ++g) {
        __m256i y[4];
        c17_stream_unpacked(spectrum + 12 * g, y[0], y[1], y[2], y[3]);
        for (int i = 0; i < 4; ++i) {
            int64_t* at = row + 16 * g + 4 * i;
            lanes_store(scratch + 16 * g + 4 * i, y[i]);
            const __m256d x = c17_lifted_to_double(k, c17_lift(k, lanes_load(at)));
            lanes_store(at, c17_mul_doubles(k, x, c17_to_double(y[i])));
        }
    }
}
// The row's spectrum (within 8p) reduced to [0, p) and packed, streamed.
template <int Vectors>
inline void c17_pack_spectrum(const C17Lanes& k, const int64_t* row, int64_t* spectrum) {
    for (int g = 0; g < Vectors / 4; ++g) {
        __m256i x[4];
        for (int i = 0; i < 4; ++i) x[i] = c17_residue(k, lanes_load(row + 16 * g + 4 * i));
        c17_stream_packed(spectrum + 12 * g, x[0], x[1], x[2], x[3]);
    }
}
// Every 64-byte line of a packed row of `Vectors` vectors (6 bytes a point)
// hinted, whether it sits on the 64- or only on the 32-byte grid.
template <int Vectors>
inline void c17_prefetch_packed(const void* base) {
    constexpr int bytes = 24 * Vectors;
    c17_prefetch_l2(base, 0);
    for (int at = 31; at < bytes; at += 64) c17_prefetch_l2(base, at);
    c17_prefetch_l2(base, bytes - 1);
}

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
