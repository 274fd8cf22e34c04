// The Code 17 transform's prime sets: one per prime count 4..9 and odd
// factor c = 1, 3, 5, 7. Each holds `count` primes below 2^48 of the form
// k * 2^m + 1 (m >= 37), their roots w of order N = c * 2^max_log, 1/(2c) mod
// p, the Chinese-remainder idempotents and the product P of the primes in
// base-2^48 digits, and the double nearest to 2^(48 * count) / P.
#pragma once

#include <cstdint>

namespace kvp {

struct C17PrimeSet {
    uint8_t count;
    uint8_t odd_factor;
    uint8_t max_log;
    const uint64_t* primes;
    const uint64_t* roots;  // g^((p - 1) / N), g the smallest primitive root
    const uint64_t* half_inverses;  // 1 / (2c) mod p
    const uint64_t* crt_basis;  // count rows of count digits, least significant first
    const uint64_t* crt_modulus;  // count digits of P, least significant first
    double crt_scale;
};

// Prime count 4..9 in increasing order, within each the odd factors 1, 3, 5, 7:
// element (count - 4) * 4 + odd / 2.
extern const C17PrimeSet c17_prime_sets[24];

// Null when (count, odd) names no set.
const C17PrimeSet* c17_prime_set(int32_t count, int32_t odd);

}  // namespace kvp
