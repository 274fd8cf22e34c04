// The scalar reference for the 64-bit NTT's block kernels: a naive length-L
// DFT modulo p placed in a length's spectrum order, its inverse, a naive
// cyclic convolution and the textbook radix-2 levels, all by exact 128-bit
// products. Slow on purpose: every value comes straight from its defining sum.
#pragma once

#include <cstdint>
#include <vector>

namespace kvp::test {

using u128 = unsigned __int128;

inline uint64_t oracle_mul(uint64_t a, uint64_t b, uint64_t p) { return uint64_t(u128(a % p) * (b % p) % p); }
inline uint64_t oracle_add(uint64_t a, uint64_t b, uint64_t p) { return uint64_t((u128(a % p) + b % p) % p); }

inline uint64_t oracle_pow(uint64_t base, uint64_t e, uint64_t p) {
    uint64_t r = 1 % p, b = base % p;
    for (; e != 0; e >>= 1) {
        if (e & 1) r = oracle_mul(r, b, p);
        b = oracle_mul(b, b, p);
    }
    return r;
}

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

// X[f] = sum over j of x[j] * w^(j f) mod p, natural order.
inline std::vector<uint64_t> oracle_dft(const std::vector<uint64_t>& x, uint64_t w, uint64_t p) {
    const size_t n = x.size();
    std::vector<uint64_t> out(n, 0);
    for (size_t f = 0; f < n; f++) {
        const uint64_t step = oracle_pow(w, f, p);
        uint64_t power = 1, sum = 0;
        for (size_t j = 0; j < n; j++) {
            sum = oracle_add(sum, oracle_mul(x[j], power, p), p);
            power = oracle_mul(power, step, p);
        }
        out[f] = sum;
    }
    return out;
}

// Sum over f of X[f] * w^(-f m): L times the inverse transform.
inline std::vector<uint64_t> oracle_inverse_dft(const std::vector<uint64_t>& spectrum, uint64_t w, uint64_t p) {
    return oracle_dft(spectrum, oracle_pow(w, p - 2, p), p);
}

// The DFT of length b * 2^k in the kernels' spectrum order.
inline std::vector<uint64_t> oracle_spectrum(const std::vector<uint64_t>& x, uint64_t w, uint64_t p, uint32_t base,
                                             uint32_t levels) {
    const std::vector<uint64_t> natural = oracle_dft(x, w, p);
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

// (x * y)[m] = sum over i + j = m mod L of x[i] * y[j], times `scale`.
inline std::vector<uint64_t> oracle_cyclic_convolution(const std::vector<uint64_t>& x, const std::vector<uint64_t>& y,
                                                       uint64_t p, uint64_t scale = 1) {
    const size_t n = x.size();
    std::vector<uint64_t> out(n, 0);
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < n; j++) out[(i + j) % n] = oracle_add(out[(i + j) % n], oracle_mul(x[i], y[j], p), p);
    for (auto& v : out) v = oracle_mul(v, scale, p);
    return out;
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
