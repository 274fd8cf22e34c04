// Conversions between 64-bit integer lanes and doubles without the wider
// instruction sets' conversions, exact in every rounding mode.
#pragma once

#include <immintrin.h>

namespace kvp {

// Exact: every lane's integer is nonnegative and below 2^52.
[[gnu::always_inline]] inline __m256d lanes_unsigned_to_double(__m256i x) {
    const __m256d two52 = _mm256_set1_pd(0x1p52);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, _mm256_castpd_si256(two52))), two52);
}
// Exact for |x| < 2^51.
[[gnu::always_inline]] inline __m256d lanes_signed_to_double(__m256i x) {
    const __m256d magic = _mm256_set1_pd(0x1.8p52);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(x, _mm256_castpd_si256(magic))), magic);
}
// The nearest integer to t, |t| < 2^51, whatever MXCSR says: the rounding
// is the instruction's own, and the conversion of an integral double is
// exact in every mode.
[[gnu::always_inline]] inline __m256i lanes_nearest_integer(__m256d t) {
    const __m256d magic = _mm256_set1_pd(0x1.8p52);
    const __m256d r = _mm256_round_pd(t, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    return _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(r, magic)), _mm256_castpd_si256(magic));
}

}  // namespace kvp
