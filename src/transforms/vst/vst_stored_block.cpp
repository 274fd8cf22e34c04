// The 48-bit stored form of a block. Group g (96 bytes) holds block vectors
// 4g .. 4g+3: S0, S1, S2 carry the fields of the first three vectors in their
// low 48 bits and 16-bit pieces of the fourth vector's field on top (bits
// 0-15, 16-31, 32-47), lane for lane. The field of x is r + 2^47, r the
// balanced residue; adding 2^52 + 2^47 inside the reducing fma leaves it in
// the low 48 bits of the double, so no conversion to integers is needed.
#include <immintrin.h>

#include <cstdint>

#include "transforms/vst/vst_kernel_networks.h"
#include "transforms/vst/vst_prime_tables.h"

namespace kvp {
namespace {

// 2^52 + 2^47: as a double its top 16 bits are 0x4330 and its low 48 bits
// the field of 0.
constexpr double field_offset = 4644337115725824.0;
constexpr int high_words = 0x88;  // 16-bit words 3 and 7 of each 128-bit half

inline __attribute__((always_inline)) __m256i field_of(__m256d x, __m256d p, __m256d q, __m256d offset) {
    const __m256d quotient = _mm256_round_pd(_mm256_mul_pd(x, q), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    return _mm256_castpd_si256(_mm256_fmadd_pd(quotient, p, _mm256_add_pd(x, offset)));
}

}  // namespace

void vst_store_block(const VstPrimeRecord& record, const double* block, void* stored, uint32_t length) {
    const __m256d p = _mm256_load_pd(record.prime.lane);
    const __m256d q = _mm256_load_pd(record.neg_inverse.lane);
    const __m256d offset = _mm256_set1_pd(field_offset);
    auto* out = static_cast<__m256i*>(stored);
    for (uint32_t g = 0; g < length / 16; ++g, block += 16, out += 3) {
        const __m256i f0 = field_of(_mm256_load_pd(block), p, q, offset);
        const __m256i f1 = field_of(_mm256_load_pd(block + 4), p, q, offset);
        const __m256i f2 = field_of(_mm256_load_pd(block + 8), p, q, offset);
        const __m256i f3 = field_of(_mm256_load_pd(block + 12), p, q, offset);
        // The fourth field's pieces moved up to bits 48-63 of each lane.
        const __m256i s0 = _mm256_blend_epi16(f0, _mm256_bslli_epi128(f3, 6), high_words);
        const __m256i s1 = _mm256_blend_epi16(f1, _mm256_shuffle_epi32(f3, 0xb1), high_words);
        const __m256i s2 = _mm256_blend_epi16(f2, _mm256_bslli_epi128(f3, 2), high_words);
        _mm256_stream_si256(out, s0);
        _mm256_stream_si256(out + 1, s1);
        _mm256_stream_si256(out + 2, s2);
    }
}

void vst_decode_block(const void* stored, double* block, uint32_t length) {
    const __m256i top = _mm256_castpd_si256(_mm256_set1_pd(field_offset));
    const __m256d offset = _mm256_set1_pd(field_offset);
    const auto* in = static_cast<const __m256i*>(stored);
    for (uint32_t g = 0; g < length / 16; ++g, block += 16, in += 3) {
        const __m256i s0 = _mm256_stream_load_si256(in);
        const __m256i s1 = _mm256_stream_load_si256(in + 1);
        const __m256i s2 = _mm256_stream_load_si256(in + 2);
        // The fourth field's pieces moved down to bits 0-15, 16-31, 32-47.
        __m256i f3 = _mm256_blend_epi16(_mm256_bsrli_epi128(s0, 6), _mm256_shuffle_epi32(s1, 0xb1), 0x22);
        f3 = _mm256_blend_epi16(f3, _mm256_bsrli_epi128(s2, 2), 0x44);
        const auto value = [&](__m256i field) {
            return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_blend_epi16(field, top, high_words)), offset);
        };
        _mm256_store_pd(block, value(s0));
        _mm256_store_pd(block + 4, value(s1));
        _mm256_store_pd(block + 8, value(s2));
        _mm256_store_pd(block + 12, value(f3));
    }
}

}  // namespace kvp
