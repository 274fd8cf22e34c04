// The 64-bit NTT's records and table blocks: a prime record per prime, a
// four-prime record per group of four primes, and a twiddle area per prime,
// described by one 256-byte `Ntt64Tables` per (P, b). The module keeps the
// 36 descriptors in one 9216-byte array, entry (P - 3) * 4 + b / 2; its
// record form sets them up from the twiddle sizer and builds the blocks it
// marks, in spec order, one after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "transforms/ntt/ntt_direct_forwarders.h"
#include "transforms/ntt/ntt_table_form.h"
#include "transforms/ntt64/ntt64_primes.h"
#include "transforms/table_records.h"

namespace kvp {

struct Ntt64Layout;

// The reduction constants of four primes, one per lane.
struct alignas(32) Ntt64PrimeVectors {
    uint64_t p[4];
    uint64_t neg_p_hi[4];  // -(p >> 32) mod 2^64
    uint64_t recip_lo[4];  // floor(2^128 / p), low and high words
    uint64_t recip_lo_sw[4];
    uint64_t recip_hi[4];
    uint64_t recip_hi_sw[4];
    uint64_t two_p[4];
};

// All lanes hold one prime's values; N = b << k.
struct alignas(32) Ntt64PrimeRecord {
    Ntt64PrimeVectors header;
    uint64_t prime;
    int32_t base;
    int32_t levels;  // k
    uint64_t max_length;
    Ntt64TableLevels table_levels;  // set by the twiddle build
    uint64_t mask;
    Ntt64ShoupLanes r64;  // 2^64 mod p
    Ntt64ShoupLanes lane_roots[4];  // [1, r4, 1, r4], [1, r8, r8^2, r8^3], then the inverses
    Ntt64ShoupLanes base_roots[6];  // u_b^j, u_b = root[0] of order b
    Ntt64ShoupLanes mixed_fwd[6];  // [1, v^j, v^2j, v^3j], v = root[2] of order 4b
    Ntt64ShoupLanes mixed_inv[6];
    ShoupPair inv_length[64];  // (b * 2^i)^-1
    Ntt64ShoupLanes* vec_twiddles[64];
    Ntt64ShoupLanes* vec_twiddles_inv[64];
    ShoupPair* twiddles[64];
    ShoupPair* twiddles_inv[64];
    Ntt64ShoupLanes step_fwd[64];  // [u^4, u, u^2, u^3], u = root[i]
    Ntt64ShoupLanes step_inv[64];
    ShoupPair root[64];  // order b * 2^i
    ShoupPair root_inv[64];
    ShoupPair root2[64];  // order 2^i
    ShoupPair root2_inv[64];
};

static_assert(sizeof(Ntt64PrimeRecord) == 17120);
static_assert(offsetof(Ntt64PrimeRecord, inv_length) == 1760);
static_assert(offsetof(Ntt64PrimeRecord, vec_twiddles) == 2784);
static_assert(offsetof(Ntt64PrimeRecord, step_fwd) == 4832);
static_assert(offsetof(Ntt64PrimeRecord, step_inv) == 8928);
static_assert(offsetof(Ntt64PrimeRecord, root) == 13024);

// Lane l belongs to the group's prime l; a short group repeats its first
// prime in the missing lanes.
struct alignas(32) Ntt64QuadRecord {
    Ntt64PrimeVectors header;
    Ntt64ShoupLanesSw root[64];
    Ntt64ShoupLanesSw root_inv[64];
    Ntt64ShoupLanesSw root2[64];
    Ntt64ShoupLanesSw root2_inv[64];
};

static_assert(sizeof(Ntt64QuadRecord) == 32992);

// Builds a four-prime record from up to four prime records, the list ended
// early by a null.
void ntt64_quad_record_init(Ntt64QuadRecord* quad, const Ntt64PrimeRecord* const* records);

// Bytes of one prime's twiddle area: max(32, 32 * 2^S), plus
// (128 * b) << (V - 2) when V >= 3.
uint64_t ntt64_table_bytes(int32_t base, Ntt64TableLevels levels);

// One prime's twiddle area and the record's pointers into it.
void ntt64_roots_init(Ntt64PrimeRecord* record, void* area, Ntt64TableLevels levels);

struct Ntt64Tables;
extern template struct NttDirectTables<Ntt64Tables, Ntt64Layout, uint64_t>;

// The descriptor of one (P, b). Its row bodies (ntt64_row_bodies.cpp) are
// the direct bodies: every prime of the data buffer's 2^levels rows.
struct Ntt64Tables : NttDirectTables<Ntt64Tables, Ntt64Layout, uint64_t> {
    uint32_t prime_count;
    uint32_t quad_count;
    uint32_t base;
    Ntt64PrimeRecord* prime_records;  // null until built
    Ntt64QuadRecord* quad_records;
    Ntt64TableLevels table_levels;
    const Ntt64TableSpec* spec;
    uint32_t prime_count_log2;
    uint32_t base_log2;  // smallest n with 2^n >= b
    double config_figure;
    const uint64_t* prime_product;
    const uint64_t* crt_basis;
    // Entries 0 .. 2P - 1: M in signed base-2^32 digits, each digit's 32-bit
    // pattern zero-extended.
    uint64_t product_digits[22];

    // Builds the block at `block` (64-byte aligned) and returns its end;
    // with S = 0 it builds nothing and returns `block`.
    static void* build(Ntt64Tables& tables, void* block);
};

static_assert(sizeof(Ntt64Tables) == 256);

// The descriptors of P = 3..11, b = 1, 3, 5, 7.
using Ntt64ModuleTable = NttModuleTable<Ntt64Tables, ntt64_min_primes, ntt64_min_primes + 8>;
static_assert(sizeof(Ntt64ModuleTable) == 9216);

struct Ntt64TableTraits {
    using Spec = Ntt64TableSpec;
    using Levels = Ntt64TableLevels;
    using Tables = Ntt64Tables;
    using Block = NttTableBlock<Ntt64PrimeRecord, Ntt64QuadRecord, 4, ntt64_table_bytes, ntt64_build_prime_record,
                                ntt64_roots_init, ntt64_quad_record_init>;
    static constexpr uint32_t group = 4;
    static constexpr int32_t min_primes = ntt64_min_primes;
    static constexpr int32_t max_primes = ntt64_min_primes + 8;
    static std::span<const Spec> specs() { return ntt64_table_specs(); }
    static int32_t prime_count(const Spec& spec) { return spec.prime_count; }
    static int32_t base(const Spec& spec) { return spec.base; }
    static NttDescriptorHead<uint32_t, Ntt64PrimeRecord, Ntt64QuadRecord, Spec> head(Tables& t) {
        return {t.prime_count, t.quad_count, t.base, t.prime_records, t.quad_records, t.table_levels.vector_levels,
                t.table_levels.scalar_levels, t.spec, t.prime_count_log2, t.base_log2};
    }
    static void fill(Tables& t, const Spec& spec) {
        t.config_figure = spec.config_figure;
        t.prime_product = spec.prime_product;
        t.crt_basis = spec.crt_basis;
        std::memset(t.product_digits, 0, sizeof t.product_digits);
        uint64_t carry = 0;
        for (uint32_t j = 0; j < t.prime_count; j++) {
            for (int half = 0; half < 2; half++) {
                uint64_t s = carry + ((spec.prime_product[j] >> (32 * half)) & 0xffffffffu);
                if ((s >> 31) & 1) s += uint64_t(1) << 32;
                t.product_digits[2 * j + half] = s & 0xffffffffu;
                carry = s >> 32;
            }
        }
    }
};

using Ntt64TableForm = NttTableForm<Ntt64TableTraits>;

// The counts, base, levels and spec, both record pointers null, then the
// logarithms, the copied constants and the digits.
inline void ntt64_tables_setup(Ntt64Tables& tables, const Ntt64TableSpec& spec, Ntt64TableLevels levels) {
    Ntt64TableForm::setup(tables, spec, levels);
}

inline void* Ntt64Tables::build(Ntt64Tables& tables, void* block) { return Ntt64TableForm::build(tables, block); }

inline Ntt64Tables& ntt64_descriptor(void* table, int32_t prime_count, int32_t base) {
    return Ntt64TableForm::descriptor(table, prime_count, base);
}
inline const Ntt64Tables& ntt64_descriptor(const void* table, int32_t prime_count, int32_t base) {
    return Ntt64TableForm::descriptor(table, prime_count, base);
}

// Clears the module table and sets up every descriptor from the sizer's
// levels (none where it marks no row).
inline void ntt64_setup_descriptors(void* table, const TwiddleSizer& sizer) {
    Ntt64TableForm::setup_records(table, sizer);
}
// Builds, in spec order from `address` on, the block of every descriptor with
// scalar levels; returns the end of the last one.
inline void* ntt64_build_descriptor_blocks(void* table, void* address) {
    return Ntt64TableForm::build_blocks(table, address);
}

// The module's record form: table bytes and build from the twiddle sizer,
// the set-up of the descriptors alone, and the view of one descriptor.
inline constexpr const ModuleRecordForm& ntt64_record_form = Ntt64TableForm::form;

}  // namespace kvp
