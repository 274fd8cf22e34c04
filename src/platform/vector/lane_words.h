// Lane helpers of the stage kernels' word handling: the arithmetic shift of
// 64-bit lanes by one word, and a 16-byte streaming copy for the tail of a
// block stored with non-temporal stores.
#pragma once

#include <immintrin.h>

namespace kvp {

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
