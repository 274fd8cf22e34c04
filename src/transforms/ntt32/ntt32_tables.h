// The 32-bit NTT's record of one (primes, base) pair: where its prime and
// group records lie, the levels its tables cover, and the pair's CRT data the
// output stages read. A block of 28 of them, in pair order, starts every
// table area of the module.
#pragma once

#include <cstdint>

namespace kvp {

struct Ntt32PrimeRecord;
struct Ntt32GroupRecord;
struct Ntt32TableSpec;

struct alignas(32) Ntt32Tables {
    uint32_t prime_count;
    uint32_t group_count;  // (n - 1) / 8 + 1
    uint32_t base;
    Ntt32PrimeRecord* prime_records;  // n in a row; null: the pair has no tables
    Ntt32GroupRecord* group_records;
    // The levels the tables cover: the vector twiddles up to vector_levels
    // (L1), the scalar ones up to scalar_levels (L2); L2 = 0: no tables.
    uint32_t vector_levels;
    uint32_t scalar_levels;
    const Ntt32TableSpec* spec;
    uint32_t prime_count_log2;  // ceil(log2 n)
    uint32_t base_log2;         // ceil(log2 b): the coefficient check's bound
    alignas(32) double spec_figure[4];  // the spec's 2^(32 n) / M in four lanes
    const uint32_t* crt_product;
    const uint32_t* crt_idempotents;
};
static_assert(sizeof(Ntt32Tables) == 128);

inline constexpr uint32_t ntt32_pair_count = 28;

struct alignas(64) Ntt32ModuleTable {
    Ntt32Tables records[ntt32_pair_count];
};
static_assert(sizeof(Ntt32ModuleTable) == 3584);

// The index of (n, b) in a block: (n - 3) * 4 + b / 2.
constexpr uint32_t ntt32_pair_index(uint32_t n, uint32_t b) { return (n - 3) * 4 + b / 2; }

// The record of (n, b) in a block of 28; n outside 3..9 or b not odd below
// 8: InvalidParametersException "Out-of-bounds.".
Ntt32Tables& ntt32_descriptor(void* table, int32_t n, int32_t b);
const Ntt32Tables& ntt32_descriptor(const void* table, int32_t n, int32_t b);

// Clears the record and writes what follows from n and b alone: the counts,
// the base and the two logs. No tables, no levels, no spec.
void ntt32_tables_init(Ntt32Tables& tables, uint32_t n, uint32_t b);

}  // namespace kvp
