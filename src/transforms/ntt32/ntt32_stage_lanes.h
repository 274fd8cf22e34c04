// Eight-lane residue arithmetic of the 32-bit NTT's stages, primes below 2^31.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace kvp::ntt32_stage_lanes {

[[gnu::always_inline]] inline __m256i load(const uint32_t* x) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(x));
}
[[gnu::always_inline]] inline void store(uint32_t* x, __m256i v) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(x), v);
}
// x or x - m, whichever is in range: min as unsigned, the difference wraps
// when x < m.
[[gnu::always_inline]] inline __m256i min_sub(__m256i x, __m256i m) {
    return _mm256_min_epu32(x, _mm256_sub_epi32(x, m));
}
// The high halves of the lanes' 32 x 32-bit products; b the same in both
// halves of every 64-bit lane.
[[gnu::always_inline]] inline __m256i mul_high(__m256i a, __m256i b) {
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(a, b), 32);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), b);
    return _mm256_blend_epi32(even, odd, 0xaa);
}
// x w mod p in [0, p) for any 32-bit x, w < p, wq = floor(w 2^32 / p): the
// estimate leaves x w - q p in [0, 2p).
[[gnu::always_inline]] inline __m256i mul_shoup(__m256i x, __m256i w, __m256i wq, __m256i p) {
    const __m256i q = mul_high(x, wq);
    const __m256i r = _mm256_sub_epi32(_mm256_mullo_epi32(x, w), _mm256_mullo_epi32(q, p));
    return min_sub(r, p);
}

}  // namespace kvp::ntt32_stage_lanes
