// The 64-bit NTT's static prime tables: one `Ntt64TableSpec` per (prime
// count P, base b), P = 3..11, b = 1, 3, 5, 7, each with its primes
// h * 2^48 + 1, their roots of order b * 2^k, (2b)^-1, the Chinese-remainder
// basis and the primes' product; and the builder of one prime's record.
#pragma once

#include <cstdint>
#include <span>

#include "transforms/ntt/ntt_prime_records.h"
#include "transforms/ntt64/ntt64_arithmetic.h"

namespace kvp {

// Four constants of ShoupPair's form, one per lane, as records store them;
// the Sw form with copies whose 32-bit halves are exchanged in every lane.
using Ntt64ShoupLanes = NttShoupRow<uint64_t, 4>;
using Ntt64ShoupLanesSw = NttShoupRowSw<uint64_t, 4>;

static_assert(sizeof(ShoupPair) == 16 && sizeof(Ntt64ShoupLanes) == 64 && sizeof(Ntt64ShoupLanesSw) == 128);

using Ntt64TableLevels = NttTableLevels;

struct Ntt64PrimeRecord;

struct Ntt64TableSpec {
    int8_t prime_count;
    int8_t base;
    int8_t max_levels;  // k: b * 2^k divides p - 1 for every prime
    const uint64_t* primes;
    const uint64_t* roots;  // per prime, of order b * 2^k
    const uint64_t* half_inv_base;  // (2b)^-1 mod p
    const uint64_t* crt_basis;  // P rows of P words, least significant first
    const uint64_t* prime_product;  // P words, least significant first
    double config_figure;

    // The table block of this spec for the levels: the prime and four-prime
    // records and one twiddle area per prime, rounded up to 64 bytes.
    static uint64_t bytes(const Ntt64TableSpec& spec, Ntt64TableLevels levels);
};

inline constexpr int32_t ntt64_min_primes = 3;
inline constexpr int32_t ntt64_max_primes = 11;
inline constexpr uint32_t ntt64_spec_count = 36;

// The 36 specs in ascending (P, b) order.
std::span<const Ntt64TableSpec> ntt64_table_specs();
// The prime set of (P, b), or null.
const Ntt64TableSpec* ntt64_find_spec(int32_t prime_count, int32_t base);

// Fills the seven header vectors, one prime per lane.
struct Ntt64PrimeVectors;
void ntt64_prime_vector_init(Ntt64PrimeVectors& header, const uint64_t (&primes)[4]);

// Fills the record of spec.primes[index]. A prime not above 2^62 - 1, or a
// root whose power N/2 is not p - 1, stops the program with the assertion;
// a record not 32-byte aligned gets a warning and is built all the same.
void ntt64_build_prime_record(Ntt64PrimeRecord* record, const Ntt64TableSpec& spec, int32_t index);

}  // namespace kvp
