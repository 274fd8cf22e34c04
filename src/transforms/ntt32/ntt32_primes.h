// The 32-bit NTT's prime sets: one `Ntt32TableSpec` per (mode n, base b),
// n = 3..9, b = 1, 3, 5, 7. Each holds n primes h * b * 2^s + 1 between 2^30
// and 2^31, their roots of exact order N = b * 2^s, 1/(2b) mod p, the
// Chinese-remainder idempotents, the product M of the primes and the double
// nearest to 2^(32n) / M.
#pragma once

#include <cstdint>
#include <span>

namespace kvp {

struct Ntt32TableSpec {
    uint8_t prime_count;  // n
    int8_t base;  // b
    int8_t level_count;  // s
    const uint32_t* primes;
    const uint32_t* roots;
    const uint32_t* inverse_2b;
    const uint32_t* crt_idempotents;  // n blocks of n words, least significant first
    const uint32_t* crt_product;  // n words, least significant first
    double figure;
    uint64_t zero = 0;
};

// The 28 specs: n from 9 down to 3, within each n the bases 7, 5, 3, 1.
std::span<const Ntt32TableSpec> ntt32_table_specs();

// Null when (n, b) names no set.
const Ntt32TableSpec* ntt32_find_spec(int32_t n, int32_t b);

}  // namespace kvp
