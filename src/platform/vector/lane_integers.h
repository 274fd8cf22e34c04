// Integer lane arithmetic: adds and subtracts of 64-, 32-, 16- and 8-bit
// lanes, minima and maxima, shifts, compares, selects and blends, and the
// shuffles, permutes and unpacks that exchange lanes. One instruction each,
// inlined; an operation that takes an immediate takes it as a template
// argument, so it compiles to the immediate form at every optimisation level.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "platform/vector/lanes.h"

namespace kvp {

// ------------------------------------------------------------ add, subtract

[[gnu::always_inline]] inline __m256i lanes_add64(__m256i a, __m256i b) { return _mm256_add_epi64(a, b); }
[[gnu::always_inline]] inline __m256i lanes_sub64(__m256i a, __m256i b) { return _mm256_sub_epi64(a, b); }
[[gnu::always_inline]] inline __m256i lanes_add32(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
[[gnu::always_inline]] inline __m256i lanes_sub32(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
[[gnu::always_inline]] inline __m256i lanes_add8(__m256i a, __m256i b) { return _mm256_add_epi8(a, b); }
[[gnu::always_inline]] inline __m256i lanes_sub8(__m256i a, __m256i b) { return _mm256_sub_epi8(a, b); }

[[gnu::always_inline]] inline __m256i lanes_min_u32(__m256i a, __m256i b) { return _mm256_min_epu32(a, b); }
[[gnu::always_inline]] inline __m256i lanes_max_u8(__m256i a, __m256i b) { return _mm256_max_epu8(a, b); }

// Sums of the absolute differences of eight bytes into each 64-bit lane.
[[gnu::always_inline]] inline __m256i lanes_sad8(__m256i a, __m256i b) { return _mm256_sad_epu8(a, b); }
// Unsigned bytes of a times signed bytes of b, adjacent pairs summed into
// 16-bit lanes (saturating).
[[gnu::always_inline]] inline __m256i lanes_maddubs16(__m256i a, __m256i b) { return _mm256_maddubs_epi16(a, b); }
// Signed 16-bit products, adjacent pairs summed into 32-bit lanes.
[[gnu::always_inline]] inline __m256i lanes_madd16(__m256i a, __m256i b) { return _mm256_madd_epi16(a, b); }

// 32-bit lanes of a, then of b, to 16 bits with unsigned saturation, in
// each 128-bit half.
[[gnu::always_inline]] inline __m256i lanes_pack_u16(__m256i a, __m256i b) { return _mm256_packus_epi32(a, b); }

// ------------------------------------------------------------------ shifts

// By a count that is the same for every lane; a constant count compiles to
// the immediate form.
[[gnu::always_inline]] inline __m256i lanes_shl64(__m256i x, int n) { return _mm256_slli_epi64(x, n); }
[[gnu::always_inline]] inline __m256i lanes_shr64(__m256i x, int n) { return _mm256_srli_epi64(x, n); }
// By the count in the low 64 bits of n.
[[gnu::always_inline]] inline __m256i lanes_shr64(__m256i x, __m128i n) { return _mm256_srl_epi64(x, n); }
[[gnu::always_inline]] inline __m256i lanes_sar32(__m256i x, int n) { return _mm256_srai_epi32(x, n); }
// By each lane's own count.
[[gnu::always_inline]] inline __m256i lanes_shlv64(__m256i x, __m256i n) { return _mm256_sllv_epi64(x, n); }
[[gnu::always_inline]] inline __m256i lanes_shrv64(__m256i x, __m256i n) { return _mm256_srlv_epi64(x, n); }
// Whole 128-bit halves moved by bytes.
template <int Bytes>
[[gnu::always_inline]] inline __m256i lanes_shl_bytes(__m256i x) {
    return _mm256_bslli_epi128(x, Bytes);
}
template <int Bytes>
[[gnu::always_inline]] inline __m256i lanes_shr_bytes(__m256i x) {
    return _mm256_bsrli_epi128(x, Bytes);
}

// -------------------------------------------------------- compare, select

// All ones where the compare holds (signed), zero elsewhere.
[[gnu::always_inline]] inline __m256i lanes_cmpgt64(__m256i a, __m256i b) { return _mm256_cmpgt_epi64(a, b); }
[[gnu::always_inline]] inline __m256i lanes_cmpeq64(__m256i a, __m256i b) { return _mm256_cmpeq_epi64(a, b); }
[[gnu::always_inline]] inline __m256i lanes_cmpgt32(__m256i a, __m256i b) { return _mm256_cmpgt_epi32(a, b); }
[[gnu::always_inline]] inline __m256i lanes_cmpeq8(__m256i a, __m256i b) { return _mm256_cmpeq_epi8(a, b); }

// b's byte where mask's byte has its sign bit set, a's elsewhere.
[[gnu::always_inline]] inline __m256i lanes_blendv8(__m256i a, __m256i b, __m256i mask) {
    return _mm256_blendv_epi8(a, b, mask);
}
// b's 64-bit lane where mask's lane has its sign bit set, a's elsewhere: a
// floating-point blend moves bits only, so it is exact on integers, one
// instruction in place of a compare, a mask and an add.
[[gnu::always_inline]] inline __m256i lanes_blendv64(__m256i a, __m256i b, __m256i mask) {
    return _mm256_castpd_si256(
        _mm256_blendv_pd(_mm256_castsi256_pd(a), _mm256_castsi256_pd(b), _mm256_castsi256_pd(mask)));
}
// b's 32-bit (16-bit) element where bit i of Mask is set, a's elsewhere.
template <int Mask>
[[gnu::always_inline]] inline __m256i lanes_blend32(__m256i a, __m256i b) {
    return _mm256_blend_epi32(a, b, Mask);
}
template <int Mask>
[[gnu::always_inline]] inline __m256i lanes_blend16(__m256i a, __m256i b) {
    return _mm256_blend_epi16(a, b, Mask);
}

// ----------------------------------------------------- shuffles, permutes

// The 32-bit elements of each 128-bit half by Order (two bits an element).
template <int Order>
[[gnu::always_inline]] inline __m256i lanes_shuffle32(__m256i x) {
    return _mm256_shuffle_epi32(x, Order);
}
// The two 32-bit halves of every 64-bit lane exchanged.
[[gnu::always_inline]] inline __m256i lanes_swap_halves(__m256i x) { return _mm256_shuffle_epi32(x, 0xb1); }
// The 64-bit lanes across the register by Order (two bits a lane).
template <int Order>
[[gnu::always_inline]] inline __m256i lanes_permute64(__m256i x) {
    return _mm256_permute4x64_epi64(x, Order);
}
// 32-bit elements across the register by index lanes.
[[gnu::always_inline]] inline __m256i lanes_permutev32(__m256i x, __m256i index) {
    return _mm256_permutevar8x32_epi32(x, index);
}
// 128-bit halves of a and b chosen by Order (0x20: the low halves, 0x31: the high).
template <int Order>
[[gnu::always_inline]] inline __m256i lanes_permute128(__m256i a, __m256i b) {
    return _mm256_permute2x128_si256(a, b, Order);
}
// a's bytes after b's, each 128-bit half moved down by Bytes.
template <int Bytes>
[[gnu::always_inline]] inline __m256i lanes_alignr8(__m256i a, __m256i b) {
    return _mm256_alignr_epi8(a, b, Bytes);
}
// In each 128-bit half, two 32-bit elements of a and then two of b, chosen
// by Order (two bits an element), as the single-precision shuffle does.
template <int Order>
[[gnu::always_inline]] inline __m256i lanes_pick32(__m256i a, __m256i b) {
    return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), Order));
}
[[gnu::always_inline]] inline __m256i lanes_unpacklo64(__m256i a, __m256i b) { return _mm256_unpacklo_epi64(a, b); }
[[gnu::always_inline]] inline __m256i lanes_unpackhi64(__m256i a, __m256i b) { return _mm256_unpackhi_epi64(a, b); }
[[gnu::always_inline]] inline __m256i lanes_unpacklo32(__m256i a, __m256i b) { return _mm256_unpacklo_epi32(a, b); }
[[gnu::always_inline]] inline __m256i lanes_unpackhi32(__m256i a, __m256i b) { return _mm256_unpackhi_epi32(a, b); }

}  // namespace kvp
