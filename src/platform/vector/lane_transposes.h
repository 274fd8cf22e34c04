// Transposes of lane blocks: four vectors of four 64-bit lanes (integers or
// doubles) and eight vectors of eight 32-bit lanes, rows becoming columns.
// They move bits only, so the integer and the double forms agree exactly.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace kvp {

// Lane r of the new a, b, c, d is lane 0, 1, 2, 3 of the old vector r.
[[gnu::always_inline]] inline void lanes_transpose4x4(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
    const __m256i t0 = _mm256_unpacklo_epi64(a, b);
    const __m256i t1 = _mm256_unpackhi_epi64(a, b);
    const __m256i t2 = _mm256_unpacklo_epi64(c, d);
    const __m256i t3 = _mm256_unpackhi_epi64(c, d);
    a = _mm256_permute2x128_si256(t0, t2, 0x20);
    b = _mm256_permute2x128_si256(t1, t3, 0x20);
    c = _mm256_permute2x128_si256(t0, t2, 0x31);
    d = _mm256_permute2x128_si256(t1, t3, 0x31);
}
[[gnu::always_inline]] inline void lanes_transpose4x4(__m256d& a, __m256d& b, __m256d& c, __m256d& d) {
    const __m256d t0 = _mm256_unpacklo_pd(a, b);
    const __m256d t1 = _mm256_unpackhi_pd(a, b);
    const __m256d t2 = _mm256_unpacklo_pd(c, d);
    const __m256d t3 = _mm256_unpackhi_pd(c, d);
    a = _mm256_permute2f128_pd(t0, t2, 0x20);
    b = _mm256_permute2f128_pd(t1, t3, 0x20);
    c = _mm256_permute2f128_pd(t0, t2, 0x31);
    d = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// Vector c gets lane c of the eight vectors. Left to the inliner: the
// kernels that call it keep one copy out of line.
inline void lanes_transpose8x8(__m256i (&u)[8]) {
    __m256i t[8], s[8];
#pragma GCC unroll 8
    for (uint32_t i = 0; i < 4; i++) {
        t[2 * i] = _mm256_unpacklo_epi32(u[2 * i], u[2 * i + 1]);
        t[2 * i + 1] = _mm256_unpackhi_epi32(u[2 * i], u[2 * i + 1]);
    }
#pragma GCC unroll 8
    for (uint32_t i = 0; i < 2; i++) {
        s[4 * i] = _mm256_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
        s[4 * i + 1] = _mm256_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
        s[4 * i + 2] = _mm256_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
        s[4 * i + 3] = _mm256_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
    }
#pragma GCC unroll 8
    for (uint32_t i = 0; i < 4; i++) {
        u[i] = _mm256_permute2x128_si256(s[i], s[i + 4], 0x20);
        u[i + 4] = _mm256_permute2x128_si256(s[i], s[i + 4], 0x31);
    }
}

}  // namespace kvp
