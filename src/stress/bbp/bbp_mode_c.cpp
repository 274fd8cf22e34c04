/*
 * Sums terms whose divisors are too large for residues held in doubles. A kernel keeps residues as
 * signed 64-bit integers: doubles only estimate each quotient, and wrapping integer arithmetic
 * then gives the remainder. The shared walk loads divisors and exponents into a group, has the
 * powers of two reduced modulo the divisors, and lets the kernel add the quotients limb by limb to
 * the accumulator. The summer class only binds this kernel to the walk with the limit and warning
 * of mode index 2.
 */
#include "stress/bbp/bbp_mode_c.h"

#include <immintrin.h>

#include <cmath>

#include "platform/vector/lane_doubles.h"
#include "platform/vector/lane_products.h"
#include "stress/bbp/bbp_summer_walk.h"

namespace kvp::BBPv2 {

namespace {

constexpr const char* kWarning61 = "Maximum coefficient size of 2^61 has been exceeded.";

// Offers the walk the same kind of steps as the kernel of Modes A and B: load() first, then
// power() or set_one() before digits(), or tail() alone. r and e change during those steps, the
// other fields only in load().
struct Sd61Kernel {
    struct Vectors {
        __m256i m[kBlockVectors];
        __m256d inv[kBlockVectors];
        // The part of 1/m that inv cannot hold: inv + inv_c is the reciprocal to nearly twice the
        // precision of a double.
        __m256d inv_c[kBlockVectors];
        __m256d inv48[kBlockVectors];
        __m256i r[kBlockVectors];     // signed residues
        __m256i live[kBlockVectors];  // all ones in a used lane
        __m256i e[kBlockVectors];
    };

    // V - Q m with Q the rounded quotient of V (exact modulo 2^64, close to
    // vh + vl) by m. Q is rounded in two parts so that no bit of it is lost
    // above 2^53; the true remainder is small, so the wrapped one is exact.
    static __m256i reduce(__m256i v, __m256d vh, __m256d vl, __m256i m, __m256d inv, __m256d inv_c) {
        // p + pe is vh times inv exactly. qh takes the integer part, and rest gathers the fraction
        // of p, the error pe and the small products with vl and inv_c; rounding rest corrects qh
        // by whole units. For v = 32 and m = 7, qh is 5, rest is about -0.43 and rounds to 0, and
        // the result is 32 - 35 = -3.
        const __m256d p = lanes_mul(vh, inv);
        const __m256d pe = lanes_fmsub(vh, inv, p);
        const __m256d qh = lanes_round(p);
        const __m256d rest = lanes_add(lanes_sub(p, qh), lanes_add(pe, lanes_fmadd(vl, inv, lanes_mul(vh, inv_c))));
        const __m256i q = lanes_add64(lanes_integral_to_i64(qh), lanes_double_to_signed(lanes_round(rest)));
        return lanes_sub64(v, lanes_mullo64(q, m));
    }

    // r as a double-double: rh rounded, rl the exact rest.
    static void split(__m256i r, __m256d& rh, __m256d& rl) {
        // For r = 2^53 + 1, rh is 2^53 and rl is 1; up to 2^53 in size rl is 0.
        rh = lanes_i64_to_double(r);
        rl = lanes_i64_to_double(lanes_sub64(r, lanes_integral_to_i64(rh)));
    }

    static __m256i reduce_int(__m256i r, __m256i m, __m256d inv, __m256d inv_c) {
        __m256d rh, rl;
        split(r, rh, rl);
        return reduce(r, rh, rl, m, inv, inv_c);
    }

    // 2^w (w <= 63) reduced twice: from its exact double, then from the
    // double of the first remainder.
    static __m256i reduce_pow2(__m256i w, __m256i m, __m256d inv, __m256d inv_c) {
        // For w = 63 the shifted bit is the sign bit, which reads as negative. That does not
        // matter, because reduce() uses v only modulo 2^64 and takes the size from the positive
        // double.
        const __m256i x = lanes_shlv64(lanes_set64(1), w);
        const __m256i first = reduce(x, lanes_pow2(w), lanes_zero_doubles(), m, inv, inv_c);
        return reduce_int(first, m, inv, inv_c);
    }

    static __m256i square(__m256i r, __m256i m, __m256d inv, __m256d inv_c) {
        __m256d rh, rl;
        split(r, rh, rl);
        // a and the fused term give rh^2 exactly, and 2 rl rh is added. rl^2 is left out: rl is
        // nonzero only for residues past 2^53, so the divisor is large too and rl^2 would hardly
        // move the quotient. The low 64 bits of the product come from the integer multiply.
        const __m256d a = lanes_mul(rh, rh);
        const __m256d vl = lanes_add(lanes_fmsub(rh, rh, a), lanes_mul(lanes_add(rl, rl), rh));
        return reduce(lanes_mullo64(r, r), a, vl, m, inv, inv_c);
    }

    static void load(Vectors& g, uint64_t v, const uint64_t* m, const int64_t* e, uint64_t live) {
        alignas(32) double inv[4], inv_c[4];
        for (int j = 0; j < 4; j++) {
            const double mh = static_cast<double>(m[j]);
            // m - mh from m's two halves, each step exact; mh may round up
            // to 2^64 for the divisors past the limit, so it is never cast back.
            const double ml = (static_cast<double>(m[j] >> 32) * 4294967296.0 - mh) +
                              static_cast<double>(m[j] & 0xFFFFFFFFu);
            // With err = mh inv - 1, which the fused multiply-add gives without loss, 1 / (mh +
            // ml) is close to inv (1 - err - ml inv); inv_c is what that adds to inv. For divisors
            // up to 2^53, ml is 0 and only err counts.
            inv[j] = 1.0 / mh;
            const double err = std::fma(mh, inv[j], -1.0);
            inv_c[j] = inv[j] * (-err - ml * inv[j]);
        }
        g.m[v] = lanes_set64x4(int64_t(m[3]), int64_t(m[2]), int64_t(m[1]), int64_t(m[0]));
        g.inv[v] = lanes_load_doubles(inv);
        g.inv_c[v] = lanes_load_doubles(inv_c);
        // Holds 2^48 / m, so digits() gets the quotient of r 2^48 with one multiplication.
        g.inv48[v] = lanes_mul(g.inv[v], lanes_set_double(281474976710656.0));
        g.e[v] = lanes_set64x4(e[3], e[2], e[1], e[0]);
        // Lanes below live get all ones. The mask is an integer vector here, as the residues are
        // integers too.
        g.live[v] = lanes_cmpgt64(lanes_set64(int64_t(live)), lanes_set64x4(3, 2, 1, 0));
    }

    static void set_one(Vectors& g) { g.r[0] = lanes_set64x4(0, 0, 0, 1); }

    static void ladder(Vectors& g, uint64_t count, int bits, int top, bool reduce_start) {
        // The bits left for squaring. For exponent 100 (7 bits) and top = 5, skip is 2: the start
        // is 2^25, and two zero bits lead through 50 to 100.
        const int skip = bits - top;
        const __m128i skip_count = _mm_cvtsi32_si128(skip);
        for (uint64_t v = 0; v < count; v++) {
            const __m256i w = lanes_shr64(g.e[v], skip_count);
            // A start of six bits can be 2^63, which no signed residue can hold, so it must be
            // reduced; five bits give at most 2^31 and can stay as they are.
            g.r[v] = reduce_start ? reduce_pow2(w, g.m[v], g.inv[v], g.inv_c[v]) : lanes_shlv64(lanes_set64(1), w);
        }
        const __m256i one = lanes_set64(1);
        for (int p = skip - 1; p >= 0; p--) {
            const __m128i p_count = _mm_cvtsi32_si128(p);
            for (uint64_t v = 0; v < count; v++) {
                const __m256i r = square(g.r[v], g.m[v], g.inv[v], g.inv_c[v]);
                // The shift doubles the residue where the exponent bit is set. No reduction
                // follows: the doubled value stays near the divisor in size, so it fits the signed
                // word, and the next square() or digits() takes it from there.
                g.r[v] = lanes_shlv64(r, lanes_and(lanes_shr64(g.e[v], p_count), one));
            }
        }
    }

    static void power(Vectors& g, uint64_t count, bool short_last) {
        // Lane 0 of vector 0 must hold the group's largest exponent, since its length sets the
        // ladder for every lane.
        const int bits = bit_length(lanes_extract64<0>(g.e[0]));
        // Exponents up to 63 come from a single shift and need no ladder, whether or not the group
        // is the short last one.
        if (bits <= 6) {
            for (uint64_t v = 0; v < count; v++) g.r[v] = reduce_pow2(g.e[v], g.m[v], g.inv[v], g.inv_c[v]);
        } else if (!short_last) {
            ladder(g, count, bits, 6, true);
        } else {
            ladder(g, 1, bits, 5, false);
        }
        // Clears unused lanes, so that their quotients are 0.
        for (uint64_t v = 0; v < count; v++) g.r[v] = lanes_and(g.r[v], g.live[v]);
    }

    static void digits(Vectors& g, uint64_t count, Limb48Vector* limbs, uint64_t n) {
        const __m256d magic = lanes_set_double(kRoundMagic);
        const __m256i magic_bits = lanes_set64(int64_t(kRoundMagicBits));
        for (uint64_t i = 0; i < n; i++) {
            const bool last = i + 1 == n;
            __m256i limb = lanes_load(&limbs[i]);
            for (uint64_t v = 0; v < count; v++) {
                const __m256d x = lanes_i64_to_double(g.r[v]);
                // The bias comes off each vector at once, not once per group as in the
                // floating-point kernel, because q itself is needed as an integer for the product
                // below.
                const __m256i q = lanes_sub64(lanes_as_ints(lanes_fmadd(x, g.inv48[v], magic)), magic_bits);
                // Both r 2^48 and q m can pass 64 bits, but their difference is about half the
                // divisor at most, so the wrapped result is the true remainder. After the last
                // limb no further remainder is needed.
                if (!last) g.r[v] = lanes_sub64(lanes_shl64(g.r[v], 48), lanes_mullo64(q, g.m[v]));
                limb = lanes_add64(limb, q);
            }
            lanes_store(&limbs[i], limb);
        }
    }

    static void tail(Vectors& g, uint64_t count, Limb48Vector* limbs, uint64_t n) {
        const __m256d magic = lanes_set_double(kRoundMagic);
        const __m256i magic_bits = lanes_set64(int64_t(kRoundMagicBits));
        const __m256i zero = lanes_zero();
        const __m256i step = lanes_set64(48);
        for (uint64_t v = 0; v < count; v++) g.r[v] = lanes_and(g.live[v], lanes_set64(1));
        for (uint64_t i = 0; i < n; i++) {
            const bool last = i + 1 == n;
            __m256i limb = lanes_load(&limbs[i]);
            for (uint64_t v = 0; v < count; v++) {
                // Negative exponents rise by 48 per limb and later ones stay at 48: from -60 the
                // values are -12, 36, 48, 48. This changes g.e for good.
                const __m256i e = lanes_add64(lanes_and(g.e[v], lanes_cmpgt64(zero, g.e[v])), step);
                g.e[v] = e;
                const __m256i positive = lanes_cmpgt64(e, zero);
                // The shift is 0 until the term begins. With q also 0 then, the line that updates
                // r leaves the 1 as it is.
                const __m256i s = lanes_and(e, positive);
                // The scale differs from lane to lane while terms begin, so it is multiplied into
                // x and the plain inv is used, not inv48.
                const __m256d x = lanes_mul(lanes_i64_to_double(g.r[v]), lanes_pow2(s));
                const __m256d y = lanes_and(x, lanes_as_doubles(positive));
                const __m256i q = lanes_sub64(lanes_as_ints(lanes_fmadd(y, g.inv[v], magic)), magic_bits);
                if (!last) g.r[v] = lanes_sub64(lanes_shlv64(g.r[v], s), lanes_mullo64(q, g.m[v]));
                limb = lanes_add64(limb, q);
            }
            lanes_store(&limbs[i], limb);
        }
    }
};

}  // namespace

void SummerSD61::add_term(FractionFloat& acc, uint64_t m, int64_t e) const {
    add_term_with<Sd61Kernel>(acc, m, e, kModeLimit[2], kWarning61);
}

void SummerSD61::add_range(FractionFloat& acc, uint64_t start, uint64_t end, Term t) const {
    add_range_with<Sd61Kernel>(*this, acc, start, end, t, kModeLimit[2], kWarning61);
}

void warn_coefficient_size_61(uint64_t divisor) { warn_coefficient(divisor, kModeLimit[2], kWarning61); }

}  // namespace kvp::BBPv2
