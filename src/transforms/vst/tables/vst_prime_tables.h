// The prime records of the Vector Transform: per-prime constants, roots and
// twiddle-table pointers, the four-prime records that serve four primes in one
// vector, and the 32 static table specs they are built from.
#pragma once

#include <cstdint>

#include "platform/vector/lanes.h"

namespace kvp {

// Four doubles, loaded whole by the kernels.
struct alignas(32) VstVector {
    double lane[4];
};

[[gnu::always_inline]] inline __m256d vst_load(const VstVector& v) { return lanes_load_doubles(v.lane); }
[[gnu::always_inline]] inline __m256d vst_load(const VstVector* table, uint64_t i) {
    return lanes_load_doubles(table[i].lane);
}
[[gnu::always_inline]] inline void vst_store(VstVector& v, __m256d x) { lanes_store(v.lane, x); }

// Per-prime arrays hold one entry per level 0 to 47.
inline constexpr int vst_max_levels = 48;

// The two table levels of a table block: the top level of the vector twiddle
// tables (k0), then that of the scalar ones (k1). Stored as one 64-bit value.
struct VstLevelPair {
    uint32_t max_fused_total;
    uint32_t max_column_levels;
};

// One per (number of primes, base): the primes, their roots and the
// reconstruction constants. Residues are balanced; digit sequences are base
// 2^48, lowest first, digits below the top one in [-2^47, 2^47).
struct VstTableSpec {
    int8_t primes;
    int8_t base;
    int8_t root_log2;               // every root has order base * 2^root_log2
    const double* prime_values;     // decreasing
    const double* prime_roots;
    const double* half_base_inverses;  // (2 * base)^-1 mod each prime
    const double* idempotent_digits;   // primes x primes, row i the digits of e_i
    const double* modulus_digits;      // the digits of the product of the primes
    double inverse_modulus_scale;      // 2^(48 * primes) / modulus

    // Bytes of the table block of `spec` for `levels`.
    static uint64_t bytes(const VstTableSpec& spec, VstLevelPair levels);
};

// The 32 specs: primes 4 to 11, within each base 1, 3, 5, 7.
inline constexpr int vst_table_spec_count = 32;
extern const VstTableSpec vst_table_specs[vst_table_spec_count];

// The kernels reach record i at the first record plus i * 7360 bytes, and
// select a pointer-table family by an offset from `vector_tables`: the four
// tables must stay in this order.
struct alignas(32) VstPrimeRecord {
    VstVector prime;
    VstVector neg_inverse;
    VstVector neg_scaled_inverse;  // neg_inverse * 2^48
    double prime_scalar;
    int32_t base;
    int32_t root_log2;
    int64_t root_order;
    VstLevelPair levels;
    VstVector radix4_pattern;  // (1, w4, 1, w4)
    VstVector radix8_roots;    // (1, w8, w8^2, w8^3)
    VstVector radix4_pattern_inv;
    VstVector radix8_roots_inv;
    VstVector base_roots[6];
    VstVector base_twiddles[6];
    VstVector base_twiddles_inv[6];
    double length_inverses[vst_max_levels];
    const VstVector* vector_tables[vst_max_levels];
    const VstVector* vector_tables_inv[vst_max_levels];
    const double* scalar_tables[vst_max_levels];
    const double* scalar_tables_inv[vst_max_levels];
    VstVector root_vectors[vst_max_levels];  // (r^4, r, r^2, r^3)
    VstVector root_vectors_inv[vst_max_levels];
    double roots[vst_max_levels];  // entry L has order base * 2^L
    double roots_inv[vst_max_levels];
    double pow2_roots[vst_max_levels];  // entry L has order 2^L
    double pow2_roots_inv[vst_max_levels];
};
static_assert(sizeof(VstPrimeRecord) == 7360);

// Lane j holds prime j of a group of four consecutive primes.
struct alignas(32) VstQuadRecord {
    VstVector prime;
    VstVector neg_inverse;
    VstVector neg_scaled_inverse;
    VstVector roots[vst_max_levels];
    VstVector roots_inv[vst_max_levels];
    VstVector pow2_roots[vst_max_levels];
    VstVector pow2_roots_inv[vst_max_levels];
};
static_assert(sizeof(VstQuadRecord) == 6240);

// Bytes of one prime's root area for `levels`.
uint64_t vst_root_area_bytes(int32_t base, VstLevelPair levels);

// Lane by lane base^exponent with the record's constants; exponent 0 gives ones.
VstVector vst_pow_mod(const VstPrimeRecord& record, const VstVector& base, uint64_t exponent);

// Fills record `index` of `spec` but for its level pair and pointer tables,
// which it clears. Stops on a root whose order is not base * 2^root_log2.
void vst_build_prime_record(VstPrimeRecord* record, const VstTableSpec& spec, int index);
// Fills `root_area` (vst_root_area_bytes, 32-byte aligned), the pointer
// tables and the level pair of a record built by vst_build_prime_record.
void vst_build_root_tables(VstPrimeRecord* record, void* root_area, VstLevelPair levels);
// From up to four built records; a null pointer ends the list and the missing
// lanes repeat the first record.
void vst_build_quad_record(VstQuadRecord* quad, const VstPrimeRecord* const sources[4]);

}  // namespace kvp
