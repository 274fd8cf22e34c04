// Integer lane products. The vector unit multiplies 32-bit halves only, so
// the 64-bit products are put together here from 32 x 32 -> 64-bit ones:
// the low word of a 64 x 64 product and the high word of the 128-bit one.
#pragma once

#include <immintrin.h>

#include "platform/vector/lane_integers.h"
#include "platform/vector/lanes.h"

namespace kvp {

// The low 32-bit halves of each 64-bit lane, multiplied to 64 bits (unsigned).
[[gnu::always_inline]] inline __m256i lanes_mul32x32(__m256i a, __m256i b) { return _mm256_mul_epu32(a, b); }
// The same, signed.
[[gnu::always_inline]] inline __m256i lanes_mul32x32_signed(__m256i a, __m256i b) { return _mm256_mul_epi32(a, b); }
// The low 32 bits of each 32-bit product.
[[gnu::always_inline]] inline __m256i lanes_mullo32(__m256i a, __m256i b) { return _mm256_mullo_epi32(a, b); }

// a * b modulo 2^64, without 64-bit vector multiplies. Only the low half of
// each cross product reaches the result; the widening 32 x 32 multiply gives
// it at half the latency of the 32-bit lane multiply.
[[gnu::always_inline]] inline __m256i lanes_mullo64(__m256i a, __m256i b) {
    const __m256i low = _mm256_mul_epu32(a, b);
    const __m256i cross =
        _mm256_add_epi64(_mm256_mul_epu32(a, _mm256_srli_epi64(b, 32)), _mm256_mul_epu32(_mm256_srli_epi64(a, 32), b));
    return _mm256_add_epi64(low, _mm256_slli_epi64(cross, 32));
}

// The upper words of the 128-bit products x * y, exact; x_hi and y_hi hold
// the upper halves of x and y in their low 32 bits (whatever stands above).
[[gnu::always_inline]] inline __m256i lanes_mul_hi64(__m256i x, __m256i x_hi, __m256i y, __m256i y_hi) {
    const __m256i ll = _mm256_mul_epu32(x, y);
    const __m256i lh = _mm256_mul_epu32(x, y_hi);
    const __m256i hl = _mm256_mul_epu32(x_hi, y);
    const __m256i hh = _mm256_mul_epu32(x_hi, y_hi);
    const __m256i hl_lo = _mm256_blend_epi32(hl, _mm256_setzero_si256(), 0xaa);
    const __m256i mid = _mm256_add_epi64(_mm256_add_epi64(lh, _mm256_srli_epi64(ll, 32)), hl_lo);
    return _mm256_add_epi64(_mm256_add_epi64(hh, _mm256_srli_epi64(hl, 32)), _mm256_srli_epi64(mid, 32));
}
[[gnu::always_inline]] inline __m256i lanes_mul_hi64(__m256i x, __m256i y) {
    return lanes_mul_hi64(x, _mm256_srli_epi64(x, 32), y, _mm256_srli_epi64(y, 32));
}

}  // namespace kvp
