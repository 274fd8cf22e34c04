// The 32-bit NTT's tables of one prime (`Ntt32PrimeRecord`, fixed layout, plus
// a root-table area whose size depends on the level pair) and of up to eight
// primes side by side (`Ntt32GroupRecord`). Notation, for a prime of the set
// (n, b, s) with root w of order N = b * 2^s: w_j = w^(2^(s - j)), of order
// b * 2^j; r_j = w_j^b, of order 2^j; u = w_0, of order b.
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_prime_records.h"
#include "transforms/ntt32/ntt32_arithmetic.h"
#include "transforms/ntt32/ntt32_primes.h"

namespace kvp {

// Levels of vector twiddles (k0) and of scalar twiddles (k1) of an area.
using Ntt32TableLevels = NttTableLevels;

struct alignas(32) Ntt32PrimeRecord {
    Ntt32PrimeVector constants;  // p in all lanes
    uint32_t prime;
    int32_t base;
    int32_t level_count;
    uint64_t max_length;                 // b << s
    Ntt32TableLevels table_levels;       // of the built area; zero before
    uint32_t mask;                       // 2^(bit length of p) - 1
    Ntt32ShoupRow two32;                 // 2^32 mod p
    Ntt32ShoupRow lane_twiddles_fwd[3];  // r_2^(a mod 2), r_3^(a mod 4), r_4^a in lane a
    Ntt32ShoupRow lane_twiddles_inv[3];
    Ntt32ShoupRow b_root_powers[6];         // row k - 1: u^k broadcast (k = 1..b-1; b = 1: one row of 1)
    Ntt32ShoupRow radix_b_twiddles_fwd[6];  // row k - 1: lane i holds w_3^(i k)
    Ntt32ShoupRow radix_b_twiddles_inv[6];
    Ntt32ShoupPair scales[32];                     // 1 / (b 2^j)
    const Ntt32ShoupRow* vector_twiddles_fwd[32];  // by level
    const Ntt32ShoupRow* vector_twiddles_inv[32];
    const Ntt32ShoupPair* scalar_twiddles_fwd[32];  // [0] the table, [i] its block F_i
    const Ntt32ShoupPair* scalar_twiddles_inv[32];
    Ntt32ShoupRow power_rows_fwd[32];  // row j: w_j^8, w_j^1 .. w_j^7
    Ntt32ShoupRow power_rows_inv[32];
    Ntt32ShoupPair ladder_w[32];  // w_j
    Ntt32ShoupPair ladder_w_inv[32];
    Ntt32ShoupPair ladder_r[32];  // r_j
    Ntt32ShoupPair ladder_r_inv[32];
};

struct alignas(32) Ntt32GroupRecord {
    Ntt32PrimeVector constants;  // lane i: prime i of the group
    Ntt32ShoupVector ladder_w[32];
    Ntt32ShoupVector ladder_w_inv[32];
    Ntt32ShoupVector ladder_r[32];
    Ntt32ShoupVector ladder_r_inv[32];
};

static_assert(sizeof(Ntt32PrimeRecord) == 8256 && sizeof(Ntt32GroupRecord) == 16576);

// Bytes of one root-table area: the scalar tables, then b 2^(k0 - 3) vector
// rows each way when k0 > 3.
uint64_t ntt32_table_bytes(uint32_t b, Ntt32TableLevels levels);

// Writes every byte of the record from prime i of the prime set (the area is
// ntt32_roots_init's). Stops the program on a prime outside (2^30, 2^31) or a
// root whose (N/2)-th power is not -1. The record must sit on the 32-byte grid
// its type asks for; the builder of a whole block places it there.
void ntt32_build_prime_record(Ntt32PrimeRecord* record, const Ntt32TableSpec& spec, int32_t i);

// The steps of the build, in this order.
void ntt32_init_two32(Ntt32PrimeRecord& record);
void ntt32_init_scales(Ntt32PrimeRecord& record, uint32_t inverse_2b);
void ntt32_init_root_ladders(Ntt32PrimeRecord& record, uint32_t root);
void ntt32_init_radix_b_tables(Ntt32PrimeRecord& record);
void ntt32_init_lane_twiddles(Ntt32PrimeRecord& record);
void ntt32_init_power_rows(Ntt32PrimeRecord& record);

// Builds the area of ntt32_table_bytes(b, levels) bytes at `area` (32-byte
// aligned, every byte written) and the record's pointers into it.
void ntt32_roots_init(Ntt32PrimeRecord* record, void* area, Ntt32TableLevels levels);
void ntt32_init_scalar_twiddles(Ntt32PrimeRecord& record, void* area, uint32_t scalar_levels);
void ntt32_init_scalar_level(const Ntt32PrimeRecord& record, Ntt32ShoupPair* fwd, Ntt32ShoupPair* inv, uint32_t i);
void ntt32_init_vector_twiddles(Ntt32PrimeRecord& record, void* rows, uint32_t vector_levels);
void ntt32_init_vector_level(const Ntt32PrimeRecord& record, Ntt32ShoupRow* fwd, Ntt32ShoupRow* inv, uint32_t i);

// `list` holds up to eight records, ended by a null pointer when fewer; the
// lanes past its end repeat its first record.
void ntt32_group_record_init(Ntt32GroupRecord* group, const Ntt32PrimeRecord* const* list);

inline const Ntt32ShoupRow& ntt32_power_row(const Ntt32PrimeRecord& r, uint32_t j) { return r.power_rows_fwd[j]; }
inline const Ntt32ShoupRow& ntt32_power_row_inv(const Ntt32PrimeRecord& r, uint32_t j) { return r.power_rows_inv[j]; }

// Lane by lane x^2 mod p of canonical x with its quotient, canonical.
void ntt32_square_row(const Ntt32PrimeRecord& record, const uint32_t values[8], const uint32_t quotients[8],
                      uint32_t out[8]);

}  // namespace kvp
