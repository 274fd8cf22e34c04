// The exact sum modulo 1 of BBP-type terms by GMP, truncated to L 32-bit
// words: each term is taken to 64 bits beyond the cut (floor), so the
// truncation errors of up to 2^32 terms stay below the last word.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <vector>

#include "stress/bbp/bbp_summer.h"

namespace kvp::test {

inline uint64_t oracle_pow2_mod(int64_t e, uint64_t m) {
    unsigned __int128 result = 1 % m;
    unsigned __int128 base = 2 % m;
    for (uint64_t x = uint64_t(e); x != 0; x >>= 1) {
        if (x & 1) result = result * base % m;
        base = base * base % m;
    }
    return static_cast<uint64_t>(result);
}

// Adds floor(frac(2^e / m) * 2^bits) to acc.
inline void oracle_add_term(mpz_t acc, mpz_t scratch, uint64_t m, int64_t e, uint64_t bits) {
    if (e > 0) {
        mpz_set_ui(scratch, oracle_pow2_mod(e, m));
        mpz_mul_2exp(scratch, scratch, bits);
        mpz_fdiv_q_ui(scratch, scratch, m);
    } else {
        if (int64_t(bits) + e < 0) return;
        mpz_set_ui(scratch, 1);
        mpz_mul_2exp(scratch, scratch, bits + e);
        mpz_fdiv_q_ui(scratch, scratch, m);
        mpz_fdiv_r_2exp(scratch, scratch, bits);  // frac(1) = 0 for m = 1, e = 0
    }
    mpz_add(acc, acc, scratch);
}

// acc (bits + 64 bits, modulo 1) cut to `words` words, word 0 first.
inline std::vector<uint32_t> oracle_words(mpz_t acc, uint64_t words) {
    const uint64_t bits = 32 * words;
    mpz_fdiv_r_2exp(acc, acc, bits + 64);
    mpz_fdiv_q_2exp(acc, acc, 64);
    std::vector<uint32_t> out(words, 0);
    size_t count = 0;
    std::vector<uint32_t> low(words + 1, 0);
    mpz_export(low.data(), &count, -1, sizeof(uint32_t), 0, 0, acc);
    for (uint64_t i = 0; i < words; i++) out[words - 1 - i] = low[i];
    return out;
}

inline std::vector<uint32_t> oracle_sum(const BBPv2::Term& t, uint64_t start, uint64_t end, uint64_t words) {
    mpz_t acc, scratch;
    mpz_init(acc);
    mpz_init(scratch);
    for (uint64_t k = start; k < end; k++) {
        const uint64_t m = t.denominator_step * k + t.denominator_base;
        const int64_t e = static_cast<int64_t>(uint64_t(t.exponent_step) * k + uint64_t(t.exponent_base));
        oracle_add_term(acc, scratch, m, e, 32 * words + 64);
    }
    std::vector<uint32_t> out = oracle_words(acc, words);
    mpz_clear(acc);
    mpz_clear(scratch);
    return out;
}

}  // namespace kvp::test
