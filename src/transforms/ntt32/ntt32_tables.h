// The 32-bit NTT's record of one (primes, base) pair: where its prime and
// group records lie, the levels its tables cover, and the pair's CRT data the
// output stages read. A block of 28 of them, in pair order, starts every
// table area of the module.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ranges>

#include "transforms/ntt/ntt_direct_forwarders.h"
#include "transforms/ntt/ntt_table_form.h"
#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_records.h"
#include "transforms/table_records.h"

namespace kvp {

struct Ntt32Tables;
extern template struct NttDirectTables<Ntt32Tables, Ntt32Plan, uint32_t>;

// Its row bodies (ntt32_row_bodies.cpp) are the direct bodies: every prime
// of the data buffer's 2^levels rows.
struct alignas(32) Ntt32Tables : NttDirectTables<Ntt32Tables, Ntt32Plan, uint32_t> {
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
    alignas(32) double spec_figure[4];  // the prime set's 2^(32 n) / M in four lanes
    const uint32_t* crt_product;
    const uint32_t* crt_idempotents;

    // The bytes of the pair's table area for `levels`: the n prime records,
    // the group records, then the n root areas, a multiple of 64; the root
    // areas' bytes (n T) go to area_bytes unless null.
    static uint64_t bytes(const Ntt32TableSpec& spec, Ntt32TableLevels levels, uint64_t* area_bytes = nullptr);
    // Builds the pair's table area at `block` (64-byte aligned) for the
    // record's levels and returns its end; a record with scalar_levels 0
    // builds nothing and returns block.
    static void* build(Ntt32Tables& tables, void* block);

    // The fused entries (ntt32_conv_entries.cpp): a run of 2^k compact blocks
    // from each array's start, every prime in turn through one scratch of 2^k
    // f vectors (two such for the mul_rr pair, the second right after the
    // first); the arrays' blocks are written with streaming stores, unfenced.
    void conv_forward(const Ntt32Plan&, uint32_t k, uint32_t* scratch, uint32_t* x) const;
    void conv_inverse_fsqr(const Ntt32Plan&, uint32_t k, uint32_t* scratch, uint32_t* x, const uint32_t* f) const;
    void conv_inverse_fmul(const Ntt32Plan&, uint32_t k, uint32_t* scratch, uint32_t* x, const uint32_t* g) const;
    void conv_sqr_r_x(const Ntt32Plan&, uint32_t k, uint32_t* scratch, uint32_t* x) const;
    void conv_sqr_rx_xf(const Ntt32Plan&, uint32_t k, uint32_t* scratch, uint32_t* x, uint32_t* f) const;
    void conv_mul_rf_xf(const Ntt32Plan&, uint32_t k, uint32_t* scratch, uint32_t* x, const uint32_t* f) const;
    void conv_mul_rr_xx(const Ntt32Plan&, uint32_t k, uint32_t* scratch, uint32_t* x, uint32_t* y) const;
    void conv_mul_rr_xf(const Ntt32Plan&, uint32_t k, uint32_t* scratch, uint32_t* x, uint32_t* y) const;
};
static_assert(sizeof(Ntt32Tables) == 128);

// The 28 pairs, n = 3..9, b = 1, 3, 5, 7.
using Ntt32ModuleTable = NttModuleTable<Ntt32Tables, 3, 9>;
static_assert(sizeof(Ntt32ModuleTable) == 3584);

// The index of (n, b) in a block: (n - 3) * 4 + b / 2.
constexpr uint32_t ntt32_pair_index(uint32_t n, uint32_t b) { return (n - 3) * 4 + b / 2; }

struct Ntt32TableTraits {
    using Spec = Ntt32TableSpec;
    using Levels = Ntt32TableLevels;
    using Tables = Ntt32Tables;
    using Block = NttTableBlock<Ntt32PrimeRecord, Ntt32GroupRecord, 8, ntt32_table_bytes, ntt32_build_prime_record,
                                ntt32_roots_init, ntt32_group_record_init>;
    static constexpr uint32_t group = 8;
    static constexpr int32_t min_primes = 3;
    static constexpr int32_t max_primes = 9;
    // The block's tables lie in ascending n * 256 + b: the specs' reverse.
    static auto specs() { return std::views::reverse(ntt32_table_specs()); }
    static int32_t prime_count(const Spec& spec) { return spec.prime_count; }
    static int32_t base(const Spec& spec) { return spec.base; }
    static NttDescriptorHead<uint32_t, Ntt32PrimeRecord, Ntt32GroupRecord, Spec> head(Tables& t) {
        return {t.prime_count,   t.group_count,   t.base, t.prime_records,    t.group_records,
                t.vector_levels, t.scalar_levels, t.spec, t.prime_count_log2, t.base_log2};
    }
    static void fill(Tables& t, const Spec& spec) {
        std::fill(std::begin(t.spec_figure), std::end(t.spec_figure), spec.figure);
        t.crt_product = spec.crt_product;
        t.crt_idempotents = spec.crt_idempotents;
    }
};

using Ntt32TableForm = NttTableForm<Ntt32TableTraits>;

// The record of (n, b) in a block of 28; n outside 3..9 or b not odd below
// 8: InvalidParametersException "Out-of-bounds.".
inline Ntt32Tables& ntt32_descriptor(void* table, int32_t n, int32_t b) {
    return Ntt32TableForm::descriptor(table, n, b);
}
inline const Ntt32Tables& ntt32_descriptor(const void* table, int32_t n, int32_t b) {
    return Ntt32TableForm::descriptor(table, n, b);
}

// Clears the record, then writes the pair's counts, base, spec and levels
// (null: none), the two logs, the figure in four lanes and the CRT data;
// the table addresses stay null. Cleared first, so that it reads the same
// whatever it held.
inline void ntt32_tables_setup(Ntt32Tables& tables, const Ntt32TableSpec& spec, const Ntt32TableLevels* levels) {
    std::memset(static_cast<void*>(&tables), 0, sizeof tables);
    Ntt32TableForm::setup(tables, spec, levels != nullptr ? *levels : Ntt32TableLevels{});
}

inline uint64_t Ntt32Tables::bytes(const Ntt32TableSpec& spec, Ntt32TableLevels levels, uint64_t* area_bytes) {
    const uint64_t n = uint64_t(spec.prime_count);
    if (area_bytes != nullptr) *area_bytes = n * ntt32_table_bytes(uint32_t(spec.base), levels);
    return Ntt32TableForm::bytes(spec, levels);
}

inline void* Ntt32Tables::build(Ntt32Tables& tables, void* block) { return Ntt32TableForm::build(tables, block); }

// The block of 28 records at `base` from the sizer's levels, pairs in
// ascending n * 256 + b; pairs the sizer did not mark get no levels.
inline void ntt32_setup_records(void* base, const TwiddleSizer& sizer) { Ntt32TableForm::setup_records(base, sizer); }

// The module's records: the block above, its tables built after it, and a
// header whose coefficient bound is the pair's base_log2.
inline constexpr const ModuleRecordForm& ntt32_record_form = Ntt32TableForm::form;

}  // namespace kvp
