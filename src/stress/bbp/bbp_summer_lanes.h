// Four-lane AVX2 helpers of the summation kernels: powers of two, rounding,
// and the 64-bit integer operations AVX2 lacks (products modulo 2^64 and the
// exact conversions between doubles and 64-bit integers).
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace kvp::BBPv2 {

inline __m256d lanes_round(__m256d x) { return _mm256_round_pd(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }

// 2^w for integer lanes -1022 <= w <= 1023.
inline __m256d lanes_pow2(__m256i w) {
    return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(w, _mm256_set1_epi64x(1023)), 52));
}

// a * b modulo 2^64 from 32-bit partial products.
inline __m256i lanes_mullo64(__m256i a, __m256i b) {
    const __m256i low = _mm256_mul_epu32(a, b);
    const __m256i cross =
        _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), b), _mm256_mul_epu32(a, _mm256_srli_epi64(b, 32)));
    return _mm256_add_epi64(low, _mm256_slli_epi64(cross, 32));
}

// Signed 64-bit lanes to doubles, correctly rounded: the high half carries
// 2^84 + 2^63 and the low half 2^52 in the exponent field; one addition
// rounds.
inline __m256d lanes_i64_to_double(__m256i x) {
    const __m256i low = _mm256_blend_epi32(_mm256_set1_epi64x(0x4330000000000000LL), x, 0x55);
    const __m256i high = _mm256_xor_si256(_mm256_srli_epi64(x, 32), _mm256_set1_epi64x(0x4530000080000000LL));
    const __m256d high_d =
        _mm256_sub_pd(_mm256_castsi256_pd(high), _mm256_castsi256_pd(_mm256_set1_epi64x(0x4530000080100000LL)));
    return _mm256_add_pd(high_d, _mm256_castsi256_pd(low));
}

// Integral doubles of magnitude up to 2^63 to their values modulo 2^64.
inline __m256i lanes_integral_to_i64(__m256d q) {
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

// Integral doubles below 2^51 in magnitude to integers: through 3 * 2^51.
inline __m256i lanes_small_to_i64(__m256d q) {
    const __m256d magic = _mm256_set1_pd(6755399441055744.0);
    return _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(q, magic)), _mm256_castpd_si256(magic));
}

inline __m256i lanes_load(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }
inline void lanes_store(void* p, __m256i x) { _mm256_store_si256(static_cast<__m256i*>(p), x); }

}  // namespace kvp::BBPv2
