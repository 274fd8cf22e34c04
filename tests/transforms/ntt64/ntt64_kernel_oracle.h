// The 64-bit NTT's block kernels against the shared scalar reference: its
// transform placed in a length's spectrum order and back, and the textbook
// radix-2 levels, all by exact 128-bit products.
#pragma once

#include <cstdint>
#include <vector>

#include "support/prime_field_oracle.h"

namespace kvp::test {

using u128 = unsigned __int128;

inline uint64_t oracle_mul(uint64_t a, uint64_t b, uint64_t p) { return PrimeField{p}.mul(a, b); }
inline uint64_t oracle_add(uint64_t a, uint64_t b, uint64_t p) { return PrimeField{p}.add(a, b); }
inline uint64_t oracle_pow(uint64_t base, uint64_t e, uint64_t p) { return PrimeField{p}.pow(base, e); }

inline uint32_t oracle_bitrev(uint32_t i, uint32_t bits) {
    uint32_t r = 0;
    for (uint32_t b = 0; b < bits; b++) r |= ((i >> b) & 1) << (bits - 1 - b);
    return r;
}

// The frequency held at a position of the spectrum of length b * 2^k (k of
// at least 2): with pos = 16g + 4j + i and v = 4g + i, it is
// 2^(k - 2) * (b * r4(j) + v mod b) + rev(v div b), r4 the 2-bit reversal and
// rev the (k - 2)-bit one. For b = 1 that is the bit-reversed order with
// every tile of four vectors by four lanes transposed.
inline uint32_t spectrum_frequency(uint32_t position, uint32_t base, uint32_t levels) {
    const uint32_t g = position >> 4, j = (position >> 2) & 3, i = position & 3;
    const uint32_t v = 4 * g + i;
    return (base * oracle_bitrev(j, 2) + v % base) * (uint32_t(1) << (levels - 2)) + oracle_bitrev(v / base, levels - 2);
}

inline uint32_t pow2_spectrum_frequency(uint32_t position, uint32_t bits) {
    return spectrum_frequency(position, 1, bits);
}

// The DFT of length b * 2^k in the kernels' spectrum order.
inline std::vector<uint64_t> oracle_spectrum(const std::vector<uint64_t>& x, uint64_t w, uint64_t p, uint32_t base,
                                             uint32_t levels) {
    const std::vector<uint64_t> natural = prime_field_dft(PrimeField{p}, x, w);
    std::vector<uint64_t> out(x.size());
    for (uint32_t i = 0; i < x.size(); i++) out[i] = natural[spectrum_frequency(i, base, levels)];
    return out;
}

// Spectrum order back to natural order.
inline std::vector<uint64_t> oracle_natural(const std::vector<uint64_t>& ordered, uint32_t base, uint32_t levels) {
    std::vector<uint64_t> out(ordered.size());
    for (uint32_t i = 0; i < ordered.size(); i++) out[spectrum_frequency(i, base, levels)] = ordered[i];
    return out;
}

inline uint32_t oracle_log2(size_t length) {
    uint32_t bits = 0;
    while ((size_t(1) << bits) < length) bits++;
    return bits;
}
inline std::vector<uint64_t> oracle_pow2_spectrum(const std::vector<uint64_t>& x, uint64_t w, uint64_t p) {
    return oracle_spectrum(x, w, p, 1, oracle_log2(x.size()));
}
inline std::vector<uint64_t> oracle_pow2_natural(const std::vector<uint64_t>& ordered) {
    return oracle_natural(ordered, 1, oracle_log2(ordered.size()));
}

// The first `a` textbook decimation-in-frequency levels of x in natural
// order (length N, w of order N): half-distances N/2 down to N/2^a.
inline void oracle_dif_levels(std::vector<uint64_t>& x, uint32_t a, uint64_t w, uint64_t p) {
    const size_t n = x.size();
    for (uint32_t level = 0; level < a; ++level) {
        const size_t half = n >> (level + 1);
        const uint64_t step = oracle_pow(w, uint64_t(1) << level, p);  // order 2 * half
        for (size_t block = 0; block < n; block += 2 * half) {
            uint64_t power = 1;
            for (size_t i = 0; i < half; ++i) {
                const uint64_t u = x[block + i] % p, v = x[block + i + half] % p;
                x[block + i] = oracle_add(u, v, p);
                x[block + i + half] = oracle_mul(oracle_add(u, p - v, p), power, p);
                power = oracle_mul(power, step, p);
            }
        }
    }
}

// Their mirror in time (w_inv of order N): half-distances N/2^a up to N/2.
inline void oracle_dit_levels(std::vector<uint64_t>& x, uint32_t a, uint64_t w_inv, uint64_t p) {
    const size_t n = x.size();
    for (uint32_t i_level = a; i_level-- > 0;) {
        const size_t half = n >> (i_level + 1);
        const uint64_t step = oracle_pow(w_inv, uint64_t(1) << i_level, p);
        for (size_t block = 0; block < n; block += 2 * half) {
            uint64_t power = 1;
            for (size_t i = 0; i < half; ++i) {
                const uint64_t u = x[block + i] % p, v = oracle_mul(x[block + i + half], power, p);
                x[block + i] = oracle_add(u, v, p);
                x[block + i + half] = oracle_add(u, p - v, p);
                power = oracle_mul(power, step, p);
            }
        }
    }
}

}  // namespace kvp::test
