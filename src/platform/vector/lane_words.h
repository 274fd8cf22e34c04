// Lane helpers of the stage kernels' word handling: four unaligned 8-byte
// reads as one vector, the arithmetic shift of 64-bit lanes by one word, and
// a 16-byte streaming copy for the tail of a block stored with non-temporal
// stores.
#pragma once

#include <immintrin.h>

namespace kvp {

// Lane i the 8 bytes at p_i (any alignment): two loads and inserts a half.
[[gnu::always_inline]] inline __m256i lanes_load64x4(const void* p0, const void* p1, const void* p2, const void* p3) {
    long long x1, x3;
    __builtin_memcpy(&x1, p1, 8);
    __builtin_memcpy(&x3, p3, 8);
    const __m128i lo = _mm_insert_epi64(_mm_loadl_epi64(static_cast<const __m128i*>(p0)), x1, 1);
    const __m128i hi = _mm_insert_epi64(_mm_loadl_epi64(static_cast<const __m128i*>(p2)), x3, 1);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// x >> 32 per 64-bit lane, arithmetic (AVX2 has no 64-bit arithmetic shift):
// the high half moved down, its sign spread over the upper half.
[[gnu::always_inline]] inline __m256i lanes_sar64_32(__m256i x) {
    return _mm256_blend_epi32(_mm256_srli_epi64(x, 32), _mm256_srai_epi32(x, 31), 0xaa);
}

// 16 bytes from p (any alignment) to q (16-byte aligned), stored non-temporally.
[[gnu::always_inline]] inline void lanes_stream_copy128(void* q, const void* p) {
    _mm_stream_si128(static_cast<__m128i*>(q), _mm_loadu_si128(static_cast<const __m128i*>(p)));
}

}  // namespace kvp
