// The packed residue form: 16 residues of one prime (four vectors V0..V3 of
// four consecutive points each) in 96 bytes, three 32-byte words W0..W2.
// Word j of Wk holds u = r + 2^47 of Vk lane j in its low 48 bits, r the
// balanced residue, and bits 16k .. 16k + 15 of V3 lane j's u on top. Adding
// C = 2^52 + 2^47 inside the reducing fma leaves u in the low 48 bits of a
// double whose top bits are 0x4330, so neither direction converts to
// integers. Kept spectra and everything stored between passes use it; the
// steps are inlined into the pass kernels.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace kvp {

// The bytes of one group.
inline constexpr uint64_t vst_group_bytes = 96;

// C in four lanes, then -C: the bit pattern of C is 0x4330800000000000.
struct alignas(64) VstPackedConstant {
    double lane[8];
};
inline constexpr VstPackedConstant vst_packed_constant{
    {4644337115725824.0, 4644337115725824.0, 4644337115725824.0, 4644337115725824.0, -4644337115725824.0,
     -4644337115725824.0, -4644337115725824.0, -4644337115725824.0}};

namespace packed_detail {
constexpr int high_words = 0x88;  // 16-bit words 3 and 7 of each 128-bit half

[[gnu::always_inline]] inline __m256i field_of(__m256d x, __m256d p, __m256d q, __m256d offset) {
    const __m256d quotient = _mm256_round_pd(_mm256_mul_pd(x, q), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    return _mm256_castpd_si256(_mm256_fmadd_pd(quotient, p, _mm256_add_pd(x, offset)));
}
}  // namespace packed_detail

// Reduces V0..V3 (integer-valued, below 2^51 in magnitude) with p and -1/p
// and writes the group at `destination` (32-byte aligned) with streaming
// stores, W0 first.
[[gnu::always_inline]] inline void vst_pack_residue_group(__m256d v0, __m256d v1, __m256d v2, __m256d v3, __m256d p,
                                                          __m256d q, void* destination) {
    using namespace packed_detail;
    const __m256d offset = _mm256_load_pd(vst_packed_constant.lane);
    const __m256i f0 = field_of(v0, p, q, offset), f1 = field_of(v1, p, q, offset);
    const __m256i f2 = field_of(v2, p, q, offset), f3 = field_of(v3, p, q, offset);
    // V3's pieces moved up to bits 48-63 of each lane.
    auto* out = static_cast<__m256i*>(destination);
    _mm256_stream_si256(out, _mm256_blend_epi16(f0, _mm256_bslli_epi128(f3, 6), high_words));
    _mm256_stream_si256(out + 1, _mm256_blend_epi16(f1, _mm256_shuffle_epi32(f3, 0xb1), high_words));
    _mm256_stream_si256(out + 2, _mm256_blend_epi16(f2, _mm256_bslli_epi128(f3, 2), high_words));
}

// Reads the group at `source` (32-byte aligned) with streaming loads into
// V0..V3, the balanced residues r = u - 2^47.
[[gnu::always_inline]] inline void vst_unpack_residue_group(const void* source, __m256d& v0, __m256d& v1, __m256d& v2,
                                                            __m256d& v3) {
    using namespace packed_detail;
    const __m256d offset = _mm256_load_pd(vst_packed_constant.lane);
    const __m256i top = _mm256_castpd_si256(offset);
    const auto* in = static_cast<const __m256i*>(source);
    const __m256i w0 = _mm256_stream_load_si256(in);
    const __m256i w1 = _mm256_stream_load_si256(in + 1);
    const __m256i w2 = _mm256_stream_load_si256(in + 2);
    // V3's pieces moved down to bits 0-15, 16-31, 32-47.
    __m256i f3 = _mm256_blend_epi16(_mm256_bsrli_epi128(w0, 6), _mm256_shuffle_epi32(w1, 0xb1), 0x22);
    f3 = _mm256_blend_epi16(f3, _mm256_bsrli_epi128(w2, 2), 0x44);
    const auto value = [&](__m256i field) {
        return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_blend_epi16(field, top, high_words)), offset);
    };
    v0 = value(w0);
    v1 = value(w1);
    v2 = value(w2);
    v3 = value(f3);
}

}  // namespace kvp
