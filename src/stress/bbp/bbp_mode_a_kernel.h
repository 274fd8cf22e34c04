// The floating-point kernel of Modes A and B: residues as doubles reduced
// through the divisor's reciprocal with fused multiply-adds, exact for
// divisors below 2^49 (and below 2^51 with the extra reduction of Mode B).
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "numbers/limb48.h"
#include "platform/vector/lane_doubles.h"
#include "platform/vector/lane_products.h"
#include "stress/bbp/bbp_summer_walk.h"

namespace kvp::BBPv2 {

// The arithmetic for one group of up to kBlockVectors vectors, four terms to a vector. load() must
// fill a vector first; then power() or set_one() leaves residues in r for digits(), while tail()
// sets up r itself. ExtraReduce changes nothing but the ladder.
template <bool ExtraReduce>
struct FpKernel {
    struct Vectors {
        __m256d m[kBlockVectors];
        __m256d inv[kBlockVectors];
        __m256d r[kBlockVectors];
        __m256d live[kBlockVectors];  // all ones in a used lane
        // Exponents of two; tail() overwrites them as it goes, so they must be loaded again before
        // another use.
        __m256i e[kBlockVectors];
    };

    // The result is signed and lies around 0, within about half of m. With x = 32 and m = 7 the
    // quotient 4.57 rounds to 5 and the result is -3, which is 4 modulo 7. The fused step rounds
    // only once, after q m has been taken off.
    static __m256d reduce(__m256d x, __m256d m, __m256d inv) {
        return lanes_fnmadd(lanes_round(lanes_mul(x, inv)), m, x);
    }

    // r^2 - q m exactly, q the rounded quotient.
    static __m256d square(__m256d r, __m256d m, __m256d inv) {
        // hi is the rounded square and lo the part lost in rounding it. q m is close to hi, so
        // their difference is formed first and lo is joined to it last; adding lo to hi would lose
        // it again. For r = 3 and m = 7: hi = 9, q = 1, s = -2, lo = 0, result 2.
        const __m256d hi = lanes_mul(r, r);
        const __m256d q = lanes_round(lanes_mul(hi, inv));
        const __m256d lo = lanes_fmsub(r, r, hi);
        const __m256d s = lanes_fmsub(q, m, hi);
        return lanes_sub(lo, s);
    }

    static void load(Vectors& g, uint64_t v, const uint64_t* m, const int64_t* e, uint64_t live) {
        // The setters take the highest lane first, so m[0] and e[0] land in lane 0, where
        // first_exponent() looks.
        g.m[v] = lanes_set_doubles(double(m[3]), double(m[2]), double(m[1]), double(m[0]));
        g.inv[v] = lanes_div(lanes_set_double(1.0), g.m[v]);
        g.e[v] = lanes_set64x4(e[3], e[2], e[1], e[0]);
        // Lane j is used when live > j: live = 2 marks lanes 0 and 1.
        g.live[v] = lanes_as_doubles(lanes_cmpgt64(lanes_set64(int64_t(live)), lanes_set64x4(3, 2, 1, 0)));
    }

    // Lane 0 alone holds the residue 1; the zeros in the others add nothing to the digits.
    static void set_one(Vectors& g) { g.r[0] = lanes_set_doubles(0, 0, 0, 1.0); }

    // power() sizes the ladder for the whole group from this one value, so no other exponent of
    // the group may have more bits.
    static int64_t first_exponent(const Vectors& g) { return lanes_extract64<0>(g.e[0]); }

    // Square-and-double from the top `top` bits of the group's largest
    // exponent, the start reduced when `reduce_start`.
    static void ladder(Vectors& g, uint64_t count, int bits, int top, bool reduce_start) {
        // For exponent 1000 (10 bits) and top = 6, skip is 4: the start is 2^62, as 1000 >> 4 =
        // 62, and the low bits 1, 0, 0, 0 then lead through 125, 250 and 500 to 1000.
        const int skip = bits - top;
        const __m128i skip_count = _mm_cvtsi32_si128(skip);
        for (uint64_t v = 0; v < count; v++) {
            const __m256d x = lanes_pow2(lanes_shr64(g.e[v], skip_count));
            g.r[v] = reduce_start ? reduce(x, g.m[v], g.inv[v]) : x;
        }
        const __m256i one = lanes_set64(1);
        for (int p = skip - 1; p >= 0; p--) {
            const __m128i p_count = _mm_cvtsi32_si128(p);
            for (uint64_t v = 0; v < count; v++) {
                __m256d r = square(g.r[v], g.m[v], g.inv[v]);
                const __m256i bit = lanes_and(lanes_shr64(g.e[v], p_count), one);
                const __m256d doubled = lanes_as_doubles(lanes_cmpeq64(bit, one));
                // Lanes have different exponent bits, so the mask picks what is added: r again
                // where the bit is set, 0 elsewhere.
                r = lanes_add(r, lanes_and(r, doubled));
                // Doubling can bring r up to about m; this takes it back to about half of m before
                // the next squaring.
                if constexpr (ExtraReduce) r = reduce(r, g.m[v], g.inv[v]);
                g.r[v] = r;
            }
        }
    }

    static void power(Vectors& g, uint64_t count, bool short_last) {
        const int bits = bit_length(first_exponent(g));
        if (!short_last) {
            if (bits <= 6) {
                for (uint64_t v = 0; v < count; v++) {
                    // Exponents up to 63 need no ladder, as 2^e is exact in a double. With a small
                    // divisor the first quotient can need more than 53 bits; the second reduction
                    // takes off what its rounding left.
                    g.r[v] = reduce(reduce(lanes_pow2(g.e[v]), g.m[v], g.inv[v]), g.m[v], g.inv[v]);
                }
            } else {
                ladder(g, count, bits, 6, true);
            }
        } else if (bits <= 5) {
            // short_last means that the group is vector 0 alone. The exponents are at most 31
            // here, so one reduction is enough.
            g.r[0] = reduce(lanes_pow2(g.e[0]), g.m[0], g.inv[0]);
        } else {
            // Four leading bits give a start of at most 2^15, which can be squared without being
            // reduced first.
            ladder(g, 1, bits, 4, false);
        }
        // Unused lanes get residue 0, so that they add no digits.
        for (uint64_t v = 0; v < count; v++) g.r[v] = lanes_and(g.r[v], g.live[v]);
    }

    // The quotient of x inv rounded to an integer rides in the low bits of t;
    // 3 * 2^51 is taken off once per group of eight vectors.
    static void digits(Vectors& g, uint64_t count, Limb48Vector* limbs, uint64_t n) {
        // Long division in base 2^48: each limb takes the rounded quotient of r 2^48 by m, and the
        // remainder is the next r. For r = 1 and m = 7 the quotient is 40210710958665 and the
        // remainder is 1 again.
        const __m256d scale = lanes_set_double(281474976710656.0);  // 2^48
        const __m256d magic = lanes_set_double(kRoundMagic);
        for (uint64_t i = 0; i < n; i++) {
            const bool last = i + 1 == n;
            __m256i limb = lanes_load(&limbs[i]);
            for (uint64_t v0 = 0; v0 < count; v0 += 8) {
                const uint64_t v1 = v0 + 8 < count ? v0 + 8 : count;
                __m256i sum = lanes_zero();
                for (uint64_t v = v0; v < v1; v++) {
                    const __m256d x = lanes_mul(g.r[v], scale);
                    const __m256d t = lanes_fmadd(x, g.inv[v], magic);
                    if (!last) g.r[v] = lanes_fnmadd(lanes_sub(t, magic), g.m[v], x);
                    sum = lanes_add64(sum, lanes_as_ints(t));
                }
                // The bias is a multiple of the vector count and may wrap past 64 bits, but the
                // sum wraps in the same way, so the difference holds. Quotients can be negative,
                // and no carry moves between limbs here.
                limb = lanes_add64(limb, lanes_sub64(sum, lanes_set64(int64_t((v1 - v0) * kRoundMagicBits))));
            }
            lanes_store(&limbs[i], limb);
        }
    }

    // x starts at 1 and meets the point once the running exponent turns
    // positive; the limbs above the term's first bit receive 0.
    static void tail(Vectors& g, uint64_t count, Limb48Vector* limbs, uint64_t n) {
        const __m256d magic = lanes_set_double(kRoundMagic);
        const __m256i zero = lanes_zero();
        const __m256i step = lanes_set64(48);
        for (uint64_t v = 0; v < count; v++) g.r[v] = lanes_and(lanes_set_double(1.0), g.live[v]);
        for (uint64_t i = 0; i < n; i++) {
            const bool last = i + 1 == n;
            __m256i limb = lanes_load(&limbs[i]);
            for (uint64_t v0 = 0; v0 < count; v0 += 4) {
                const uint64_t v1 = v0 + 4 < count ? v0 + 4 : count;
                __m256i sum = lanes_zero();
                for (uint64_t v = v0; v < v1; v++) {
                    const __m256i negative = lanes_cmpgt64(zero, g.e[v]);
                    // The running exponent is min(e, 0) + 48. From -100 it goes -52, -4, 44, 48,
                    // 48: two limbs get 0, the third the quotient of 2^44 by m, and later ones
                    // divide the remainder times 2^48.
                    const __m256i e = lanes_add64(lanes_and(g.e[v], negative), step);
                    g.e[v] = e;
                    const __m256i positive = lanes_cmpgt64(e, zero);
                    // Before the term begins x is r times 2^0, so r stays 1 for the next limb,
                    // while y is 0 and makes the quotient 0.
                    const __m256d x = lanes_mul(g.r[v], lanes_pow2(lanes_and(e, positive)));
                    const __m256d y = lanes_and(x, lanes_as_doubles(positive));
                    const __m256d t = lanes_fmadd(y, g.inv[v], magic);
                    if (!last) g.r[v] = lanes_fnmadd(lanes_sub(t, magic), g.m[v], x);
                    sum = lanes_add64(sum, lanes_as_ints(t));
                }
                limb = lanes_add64(limb, lanes_sub64(sum, lanes_set64(int64_t((v1 - v0) * kRoundMagicBits))));
            }
            lanes_store(&limbs[i], limb);
        }
    }
};

}  // namespace kvp::BBPv2
