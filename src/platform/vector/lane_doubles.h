// Double-precision lane arithmetic: sums, differences and products, the fused
// multiply-add forms (each an explicit FMA: the program is built without
// contraction, so a product and a sum stay two roundings unless written as
// one of these), rounding to the nearest integer whatever MXCSR says,
// compares, selects, and the exact conversions between 64-bit integer lanes
// and doubles that AVX2 has no instruction for.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "platform/vector/lane_integers.h"
#include "platform/vector/lanes.h"

namespace kvp {

[[gnu::always_inline]] inline __m256d lanes_add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
[[gnu::always_inline]] inline __m256d lanes_sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
[[gnu::always_inline]] inline __m256d lanes_mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
[[gnu::always_inline]] inline __m256d lanes_div(__m256d a, __m256d b) { return _mm256_div_pd(a, b); }
// a * b + c, a * b - c, c - a * b and -(a * b) - c, each with one rounding.
[[gnu::always_inline]] inline __m256d lanes_fmadd(__m256d a, __m256d b, __m256d c) { return _mm256_fmadd_pd(a, b, c); }
[[gnu::always_inline]] inline __m256d lanes_fmsub(__m256d a, __m256d b, __m256d c) { return _mm256_fmsub_pd(a, b, c); }
[[gnu::always_inline]] inline __m256d lanes_fnmadd(__m256d a, __m256d b, __m256d c) {
    return _mm256_fnmadd_pd(a, b, c);
}

// The nearest integer, ties to even, by the instruction's own rounding.
[[gnu::always_inline]] inline __m256d lanes_round(__m256d x) {
    return _mm256_round_pd(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}
// The same for |x| < 2^51 by two adds on the adder ports (the rounding
// mode's, nearest in this program; zero's sign aside): x + 1.5 2^52 rounds
// at the units.
[[gnu::always_inline]] inline __m256d lanes_round_by_adds(__m256d x) {
    const __m256d magic = _mm256_set1_pd(0x1.8p52);
    return _mm256_sub_pd(_mm256_add_pd(x, magic), magic);
}

// All ones where a < b (ordered, quiet), zero elsewhere.
[[gnu::always_inline]] inline __m256d lanes_less(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }

// 128-bit halves of a and b chosen by Order (0x20: the low halves, 0x31: the high).
template <int Order>
[[gnu::always_inline]] inline __m256d lanes_permute128(__m256d a, __m256d b) {
    return _mm256_permute2f128_pd(a, b, Order);
}
template <int Order>
[[gnu::always_inline]] inline __m256d lanes_permute64(__m256d x) {
    return _mm256_permute4x64_pd(x, Order);
}
[[gnu::always_inline]] inline __m256d lanes_unpacklo(__m256d a, __m256d b) { return _mm256_unpacklo_pd(a, b); }
[[gnu::always_inline]] inline __m256d lanes_unpackhi(__m256d a, __m256d b) { return _mm256_unpackhi_pd(a, b); }

// ------------------------------------------------------------ conversions

// Exact: every lane's integer is nonnegative and below 2^52.
[[gnu::always_inline]] inline __m256d lanes_unsigned_to_double(__m256i x) {
    const __m256d two52 = _mm256_set1_pd(0x1p52);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, _mm256_castpd_si256(two52))), two52);
}
// Exact for |x| < 2^51.
[[gnu::always_inline]] inline __m256d lanes_signed_to_double(__m256i x) {
    const __m256d magic = _mm256_set1_pd(0x1.8p52);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(x, _mm256_castpd_si256(magic))), magic);
}
// An integral double in [0, 2^52) as its integer, exact.
[[gnu::always_inline]] inline __m256i lanes_double_to_unsigned(__m256d x) {
    const __m256d two52 = _mm256_set1_pd(0x1p52);
    return _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(x, two52)), _mm256_castpd_si256(two52));
}
// An integral double with |x| < 2^51 as its integer, exact (a fraction is
// rounded by the adder, nearest in this program).
[[gnu::always_inline]] inline __m256i lanes_double_to_signed(__m256d x) {
    const __m256d magic = _mm256_set1_pd(0x1.8p52);
    return _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(x, magic)), _mm256_castpd_si256(magic));
}
// The nearest integer to t, |t| < 2^51, whatever MXCSR says: the rounding
// is the instruction's own, and the conversion of an integral double is
// exact in every mode.
[[gnu::always_inline]] inline __m256i lanes_nearest_integer(__m256d t) {
    return lanes_double_to_signed(lanes_round(t));
}
// Signed 64-bit lanes to doubles, correctly rounded: the high half carries
// 2^84 + 2^63 and the low half 2^52 in the exponent field; one addition
// rounds.
[[gnu::always_inline]] inline __m256d lanes_i64_to_double(__m256i x) {
    const __m256i low = _mm256_blend_epi32(_mm256_set1_epi64x(0x4330000000000000LL), x, 0x55);
    const __m256i high = _mm256_xor_si256(_mm256_srli_epi64(x, 32), _mm256_set1_epi64x(0x4530000080000000LL));
    const __m256d high_d =
        _mm256_sub_pd(_mm256_castsi256_pd(high), _mm256_castsi256_pd(_mm256_set1_epi64x(0x4530000080100000LL)));
    return _mm256_add_pd(high_d, _mm256_castsi256_pd(low));
}
// Integral doubles of magnitude up to 2^63 to their values modulo 2^64.
[[gnu::always_inline]] inline __m256i lanes_integral_to_i64(__m256d q) {
    const __m256i sign_bit = _mm256_set1_epi64x(INT64_MIN);
    const __m256d a = _mm256_andnot_pd(_mm256_castsi256_pd(sign_bit), q);
    const __m256d two52 = _mm256_set1_pd(4503599627370496.0);
    // Below 2^52 the value sits in the mantissa once 2^52 is added.
    const __m256i small = _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(a, two52)), _mm256_castpd_si256(two52));
    const __m256i bits = _mm256_castpd_si256(a);
    const __m256i mantissa = _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x(0xFFFFFFFFFFFFFLL)),
                                             _mm256_set1_epi64x(0x10000000000000LL));
    const __m256i shift = _mm256_sub_epi64(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(1075));
    const __m256i large = _mm256_sllv_epi64(mantissa, shift);
    const __m256i is_small = _mm256_castpd_si256(_mm256_cmp_pd(a, two52, _CMP_LT_OQ));
    const __m256i value = _mm256_blendv_epi8(large, small, is_small);
    const __m256i negative = _mm256_castpd_si256(_mm256_cmp_pd(q, _mm256_setzero_pd(), _CMP_LT_OQ));
    return _mm256_sub_epi64(_mm256_xor_si256(value, negative), negative);
}
// 2^w for integer lanes -1022 <= w <= 1023.
[[gnu::always_inline]] inline __m256d lanes_pow2(__m256i w) {
    return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(w, _mm256_set1_epi64x(1023)), 52));
}
// Four 32-bit integers to doubles, exact.
[[gnu::always_inline]] inline __m256d lanes_i32_to_double(__m128i x) { return _mm256_cvtepi32_pd(x); }

}  // namespace kvp
