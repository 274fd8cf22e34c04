// Arithmetic modulo a prime below 2^48 on residues held exactly in doubles,
// with the prime p and q = -1.0 / p of a prime record: scalar forms for the
// builders, vector forms for the kernels, the same operations lane by lane.
//
// vst_mul_mod is exact while |x * w| stays below about 2^99, for instance one
// factor balanced and the other up to 8p. Its result is congruent to x * w
// and within about p/2, but rint(c * q) may miss -x*w/p rounded by one, so
// callers may rely on |result| < 1.5p only.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/vector/lane_doubles.h"

namespace kvp {

// Four lanes at a 32-byte aligned address (vector v of a block lies 4·v
// doubles in).
[[gnu::always_inline]] inline __m256d vst_load(const double* p) { return lanes_load_doubles(p); }
[[gnu::always_inline]] inline __m256d vst_load(const double* block, uint64_t v) {
    return lanes_load_doubles(block + 4 * v);
}
[[gnu::always_inline]] inline void vst_store(double* p, __m256d x) { lanes_store(p, x); }
[[gnu::always_inline]] inline void vst_store(double* block, uint64_t v, __m256d x) { lanes_store(block + 4 * v, x); }

inline double vst_mul_mod(double x, double w, double p, double q) {
    double c = x * w;
    double e = std::fma(-x, w, c);  // c - x*w, exactly
    double t = std::rint(c * q);
    double s = std::fma(t, p, c);
    return s - e;
}

// y - rint(y / p) * p, without a division.
inline double vst_reduce(double y, double p, double q) { return std::fma(std::rint(y * q), p, y); }

inline __m256d vst_mul_mod(__m256d x, __m256d w, __m256d p, __m256d q) {
    __m256d c = lanes_mul(x, w);
    __m256d e = lanes_fnmadd(x, w, c);
    __m256d t = lanes_round(lanes_mul(c, q));
    __m256d s = lanes_fmadd(t, p, c);
    return lanes_sub(s, e);
}

inline __m256d vst_reduce(__m256d y, __m256d p, __m256d q) {
    __m256d t = lanes_round(lanes_mul(y, q));
    return lanes_fmadd(t, p, y);
}

// One prime's p and -1/p in four lanes, from any record that holds them as
// `prime` and `neg_inverse`, with the two operations above.
struct VstModulus {
    __m256d p;
    __m256d q;

    template <typename Record>
    explicit VstModulus(const Record& record)
        : p(lanes_load_doubles(record.prime.lane)), q(lanes_load_doubles(record.neg_inverse.lane)) {}
    [[gnu::always_inline]] __m256d mul(__m256d x, __m256d w) const { return vst_mul_mod(x, w, p, q); }
    [[gnu::always_inline]] __m256d reduce(__m256d x) const { return vst_reduce(x, p, q); }
};

}  // namespace kvp
