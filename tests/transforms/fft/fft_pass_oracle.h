// Shared by the FFT pass tests: pass arrays with random lanes, the root and
// quarter tables, and long double oracles written from the definitions.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "transforms/fft/fft_lengths.h"
#include "transforms/fft/fft_twiddles.h"

namespace kvp::test {

using Cld = std::complex<long double>;
inline constexpr long double pi_ld = 3.141592653589793238462643383279502884L;

inline uint64_t bit_reverse(uint64_t v, uint32_t bits) {
    uint64_t r = 0;
    for (uint32_t b = 0; b < bits; b++) r |= ((v >> b) & 1) << (bits - 1 - b);
    return r;
}

inline Cld unit(long double turns) { return {std::cos(2 * pi_ld * turns), std::sin(2 * pi_ld * turns)}; }

// Lane l of block j as a long double complex value, and back.
inline Cld value(const std::vector<FftBlock>& a, uint64_t j, int l) { return {a[j].re[l], a[j].im[l]}; }

// 2^n blocks of values uniform in [-1, 1).
inline std::vector<FftBlock> random_blocks(uint32_t n, uint32_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<FftBlock> a(uint64_t(1) << n);
    for (FftBlock& b : a)
        for (int l = 0; l < 4; l++) {
            b.re[l] = d(rng);
            b.im[l] = d(rng);
        }
    return a;
}

// Sum of |x| over one lane: the scale of any output's rounding error.
inline long double lane_norm(const std::vector<FftBlock>& a, int l) {
    long double s = 0;
    for (uint64_t j = 0; j < a.size(); j++) s += std::abs(value(a, j, l));
    return s;
}

// The root table: entries 2^m + r hold e^(iπ(2 rev_m(r) + 1) / 2^(m + 2)).
inline Cld root_entry(uint64_t e) {
    if (e == 0) return 1;
    const uint32_t m = 63 - __builtin_clzll(e);
    const uint64_t r = e - (uint64_t(1) << m);
    return unit((2 * (long double)bit_reverse(r, m) + 1) / (long double)(uint64_t(1) << (m + 3)));
}

inline std::vector<FftTwiddle> root_table(uint32_t m) {
    std::vector<FftTwiddle> t(uint64_t(1) << (m - 1));
    fft_build_root_table(t.data(), m);
    return t;
}

inline std::vector<FftTwiddle> quarter_table(uint32_t L) {
    std::vector<FftTwiddle> t(uint64_t(1) << L);
    fft_build_quarter_tables(t.data(), 1, L);
    return t;
}

}  // namespace kvp::test
