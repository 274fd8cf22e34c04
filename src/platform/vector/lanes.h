// The AVX2 lane types' memory side: loads and stores of 32-byte vectors
// (aligned, unaligned, streaming, masked), gathers, broadcasts, the halves,
// the bit-pattern casts between integer and double lanes, whole-register bit
// operations and lane extraction. Every kernel reaches the vector unit through
// this layer; a helper is the instruction it wraps (or the few it names),
// always inlined, so code over it compiles to what the intrinsics gave.
// Addresses are `void*`: a vector of any element type lies there.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace kvp {

// ------------------------------------------------------------ integer lanes

[[gnu::always_inline]] inline __m256i lanes_load(const void* p) {
    return _mm256_load_si256(static_cast<const __m256i*>(p));
}
[[gnu::always_inline]] inline __m256i lanes_loadu(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
// A non-temporal load (32-byte aligned): data read once.
[[gnu::always_inline]] inline __m256i lanes_stream_load(const void* p) {
    return _mm256_stream_load_si256(static_cast<const __m256i*>(p));
}
[[gnu::always_inline]] inline void lanes_store(void* p, __m256i x) { _mm256_store_si256(static_cast<__m256i*>(p), x); }
[[gnu::always_inline]] inline void lanes_storeu(void* p, __m256i x) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), x);
}
// A non-temporal store (32-byte aligned): data written once, kept out of the cache.
[[gnu::always_inline]] inline void lanes_stream(void* p, __m256i x) {
    _mm256_stream_si256(static_cast<__m256i*>(p), x);
}
// One 128-bit half of x (Half 0: the low one), 16-byte aligned.
template <int Half>
[[gnu::always_inline]] inline void lanes_store_half(void* p, __m256i x) {
    _mm_store_si128(static_cast<__m128i*>(p), Half == 0 ? _mm256_castsi256_si128(x) : _mm256_extracti128_si256(x, 1));
}
// The 32-bit elements whose mask element has its sign bit set.
[[gnu::always_inline]] inline void lanes_maskstore32(void* p, __m256i mask, __m256i x) {
    _mm256_maskstore_epi32(static_cast<int*>(p), mask, x);
}
// The 64-bit elements at base + Scale * index (bytes) of each lane.
template <int Scale>
[[gnu::always_inline]] inline __m256i lanes_gather64(const void* base, __m256i index) {
    return _mm256_i64gather_epi64(static_cast<const long long*>(base), index, Scale);
}
// The 32-bit elements at base + Scale * index (bytes) of each 64-bit index lane.
template <int Scale>
[[gnu::always_inline]] inline __m128i lanes_gather32(const void* base, __m256i index) {
    return _mm256_i64gather_epi32(static_cast<const int*>(base), index, Scale);
}

[[gnu::always_inline]] inline __m256i lanes_zero() { return _mm256_setzero_si256(); }
[[gnu::always_inline]] inline __m256i lanes_set64(int64_t x) { return _mm256_set1_epi64x(x); }
[[gnu::always_inline]] inline __m256i lanes_set32(int32_t x) { return _mm256_set1_epi32(x); }
[[gnu::always_inline]] inline __m256i lanes_set16(int16_t x) { return _mm256_set1_epi16(x); }
[[gnu::always_inline]] inline __m256i lanes_set8(char x) { return _mm256_set1_epi8(x); }
// Four 64-bit lanes, the highest first.
[[gnu::always_inline]] inline __m256i lanes_set64x4(int64_t e3, int64_t e2, int64_t e1, int64_t e0) {
    return _mm256_set_epi64x(e3, e2, e1, e0);
}
// Four 64-bit lanes, the lowest first.
[[gnu::always_inline]] inline __m256i lanes_setr64x4(int64_t e0, int64_t e1, int64_t e2, int64_t e3) {
    return _mm256_setr_epi64x(e0, e1, e2, e3);
}
// Eight 32-bit lanes, the lowest first.
[[gnu::always_inline]] inline __m256i lanes_setr32x8(int32_t e0, int32_t e1, int32_t e2, int32_t e3, int32_t e4,
                                                     int32_t e5, int32_t e6, int32_t e7) {
    return _mm256_setr_epi32(e0, e1, e2, e3, e4, e5, e6, e7);
}

template <int Lane>
[[gnu::always_inline]] inline int64_t lanes_extract64(__m256i x) {
    return _mm256_extract_epi64(x, Lane);
}
// The sign bits of the 32 bytes.
[[gnu::always_inline]] inline int lanes_movemask8(__m256i x) { return _mm256_movemask_epi8(x); }
// Two 128-bit halves as one vector, lo below hi.
[[gnu::always_inline]] inline __m256i lanes_join(__m128i lo, __m128i hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}
// The low and the high 128-bit half.
[[gnu::always_inline]] inline __m128i lanes_low128(__m256i x) { return _mm256_castsi256_si128(x); }
[[gnu::always_inline]] inline __m128i lanes_high128(__m256i x) { return _mm256_extracti128_si256(x, 1); }
// The OR of the four 64-bit lanes.
[[gnu::always_inline]] inline uint64_t lanes_or_across64(__m256i x) {
    const __m128i half = _mm_or_si128(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    return uint64_t(_mm_cvtsi128_si64(half)) | uint64_t(_mm_extract_epi64(half, 1));
}
// Eight unsigned 16-bit integers widened to 32-bit lanes.
[[gnu::always_inline]] inline __m256i lanes_widen_u16(__m128i x) { return _mm256_cvtepu16_epi32(x); }
// Four unsigned 32-bit integers widened to 64-bit lanes.
[[gnu::always_inline]] inline __m256i lanes_widen_u32(__m128i x) { return _mm256_cvtepu32_epi64(x); }
// Whether every bit of x is clear.
[[gnu::always_inline]] inline bool lanes_all_zero(__m256i x) { return _mm256_testz_si256(x, x) != 0; }

[[gnu::always_inline]] inline __m256i lanes_and(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
[[gnu::always_inline]] inline __m256i lanes_or(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
[[gnu::always_inline]] inline __m256i lanes_xor(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
// ~a & b.
[[gnu::always_inline]] inline __m256i lanes_andnot(__m256i a, __m256i b) { return _mm256_andnot_si256(a, b); }

// ------------------------------------------------------------- double lanes

[[gnu::always_inline]] inline __m256d lanes_load_doubles(const void* p) {
    return _mm256_load_pd(static_cast<const double*>(p));
}
[[gnu::always_inline]] inline void lanes_store(void* p, __m256d x) { _mm256_store_pd(static_cast<double*>(p), x); }
[[gnu::always_inline]] inline void lanes_storeu(void* p, __m256d x) { _mm256_storeu_pd(static_cast<double*>(p), x); }
[[gnu::always_inline]] inline void lanes_stream(void* p, __m256d x) { _mm256_stream_pd(static_cast<double*>(p), x); }

[[gnu::always_inline]] inline __m256d lanes_zero_doubles() { return _mm256_setzero_pd(); }
[[gnu::always_inline]] inline __m256d lanes_set_double(double x) { return _mm256_set1_pd(x); }
// One double in every lane, read from memory.
[[gnu::always_inline]] inline __m256d lanes_broadcast_double(const double* p) { return _mm256_broadcast_sd(p); }
// Four double lanes, the lowest first.
[[gnu::always_inline]] inline __m256d lanes_setr_doubles(double e0, double e1, double e2, double e3) {
    return _mm256_setr_pd(e0, e1, e2, e3);
}
// Four double lanes, the highest first.
[[gnu::always_inline]] inline __m256d lanes_set_doubles(double e3, double e2, double e1, double e0) {
    return _mm256_set_pd(e3, e2, e1, e0);
}

[[gnu::always_inline]] inline __m256d lanes_and(__m256d a, __m256d b) { return _mm256_and_pd(a, b); }
[[gnu::always_inline]] inline __m256d lanes_or(__m256d a, __m256d b) { return _mm256_or_pd(a, b); }
[[gnu::always_inline]] inline __m256d lanes_xor(__m256d a, __m256d b) { return _mm256_xor_pd(a, b); }
[[gnu::always_inline]] inline __m256d lanes_andnot(__m256d a, __m256d b) { return _mm256_andnot_pd(a, b); }

// ----------------------------------------------------------------- casts

// The same 256 bits seen as the other kind of lane; no instruction.
[[gnu::always_inline]] inline __m256d lanes_as_doubles(__m256i x) { return _mm256_castsi256_pd(x); }
[[gnu::always_inline]] inline __m256i lanes_as_ints(__m256d x) { return _mm256_castpd_si256(x); }

}  // namespace kvp
