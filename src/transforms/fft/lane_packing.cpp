#include "transforms/fft/lane_packing.h"

#include <immintrin.h>

namespace kvp {
namespace {

[[gnu::always_inline]] inline __m256i load(const Limb48Vector* v) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(v));
}
[[gnu::always_inline]] inline void store(Limb48Vector* v, __m256i x) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(v), x);
}

// Four limbs (most significant first) into three words, lane by lane.
[[gnu::always_inline]] inline void pack4(__m256i d0, __m256i d1, __m256i d2, __m256i d3, __m256i out[3]) {
    out[0] = _mm256_or_si256(_mm256_slli_epi64(d0, 16), _mm256_srli_epi64(d1, 32));
    out[1] = _mm256_or_si256(_mm256_slli_epi64(d1, 32), _mm256_srli_epi64(d2, 16));
    out[2] = _mm256_or_si256(_mm256_slli_epi64(d2, 48), d3);
}

}  // namespace

uint64_t normalize_pack_lanes48(Limb48Vector* vectors, uint64_t n) {
    if (n == 0) return 0;

    // AVX2 has no 64-bit arithmetic shift: the excess is sign-extended as
    // ((a >> 48) ^ 0x8000) - 0x8000. The subtraction is folded into the next
    // limb before the carry arrives, keeping the chain to add, shift, xor.
    const __m256i mask = _mm256_set1_epi64x((int64_t(1) << 48) - 1);
    const __m256i flip = _mm256_set1_epi64x(0x8000);
    const __m256i bias = _mm256_set1_epi64x(-0x8000);
    __m256i a = load(vectors + n - 1);
    store(vectors + n - 1, _mm256_and_si256(a, mask));
    for (uint64_t i = n - 1; i-- > 0;) {
        const __m256i limb = _mm256_add_epi64(load(vectors + i), bias);
        a = _mm256_add_epi64(limb, _mm256_xor_si256(_mm256_srli_epi64(a, 48), flip));
        store(vectors + i, _mm256_and_si256(a, mask));
    }

    // Group g reads vectors 4g .. 4g + 3 before writing 3g .. 3g + 2, all at
    // or below the first it read, so the packing runs in place.
    const uint64_t whole = n / 4;
    __m256i out[3];
    for (uint64_t g = 0; g < whole; g++) {
        const Limb48Vector* in = vectors + 4 * g;
        pack4(load(in), load(in + 1), load(in + 2), load(in + 3), out);
        for (int o = 0; o < 3; o++) store(vectors + 3 * g + o, out[o]);
    }
    const uint64_t rest = n % 4;
    if (rest == 0) return 3 * whole;
    // The last group's missing limbs count as zero; each store stays below n.
    const Limb48Vector* in = vectors + 4 * whole;
    const __m256i zero = _mm256_setzero_si256();
    pack4(load(in), rest > 1 ? load(in + 1) : zero, rest > 2 ? load(in + 2) : zero, zero, out);
    const uint64_t first = 3 * whole;
    for (uint64_t o = 0; o < 3 && first + o < n; o++) store(vectors + first + o, out[o]);
    return first + 3 < n ? first + 3 : n;
}

}  // namespace kvp
