// The Code 17 table descriptor of one prime set: where the set's prime
// records and four-prime blocks lie, the twiddle depths they were built for,
// and the Chinese-remainder constants the output stages read. The module's
// record block is the 24 descriptors in (prime count, odd factor) order;
// their tables are built into a product's table block, never at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/assertion.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/ntt/ntt_direct_forwarders.h"
#include "transforms/ntt/ntt_table_form.h"
#include "transforms/table_records.h"

namespace kvp {

struct C17Plan;

struct C17TableBytes {
    uint64_t total;  // the whole table block, a multiple of 64
    uint64_t twiddle_total;  // the primes' twiddle areas
};

// Plain fields only, the first at offset 0. The one-task bodies of the
// eight operations are its members (c17_row_bodies.cpp).
struct C17Tables : NttDirectTables<C17Tables, C17Plan, int64_t> {
    uint32_t prime_count;
    uint32_t block_count;  // (n - 1) / 4 + 1
    uint32_t odd_factor;
    C17Prime* records;  // n in a row; null until built
    C17PrimeBlock* first_block;  // block_count in a row, right after the records
    uint32_t max_depth;  // of the level-table entry; both 0 when it is unmarked
    uint32_t max_outer;
    const C17PrimeSet* prime_set;
    uint32_t log_primes;  // ceil(log2 n)
    uint32_t log_odd;  // ceil(log2 c): the coefficient check's bound
    double crt_scale;  // 2^(48 n) / P
    double crt_top2;  // limb n - 2 of P times 2^-96
    double crt_top1;  // limb n - 1 of P times 2^-48
    double crt_modulus[9];  // limbs of P, least significant first
    double crt_idempotents[81];  // n rows of n limbs: row i is 1 mod prime i, 0 mod the others

    // Sets the seven leading fields (counts, null table addresses, the
    // levels, the set); touches nothing else.
    static void init_descriptor(C17Tables& tables, const C17PrimeSet& set, C17TableLevels levels);
    // init_descriptor, then the two logs and the CRT fields. A prime count
    // below 2 stops the program ("Invalid Function Parameters:   ").
    static void setup(C17Tables& tables, const C17PrimeSet& set, C17TableLevels levels);
    // The table block of a set at these levels: records, blocks, areas.
    static C17TableBytes bytes_needed(const C17PrimeSet& set, C17TableLevels levels);
};
static_assert(sizeof(C17Tables) == 800);
static_assert(offsetof(C17Tables, records) == 16);
static_assert(offsetof(C17Tables, max_depth) == 32);
static_assert(offsetof(C17Tables, prime_set) == 40);
static_assert(offsetof(C17Tables, log_primes) == 48);
static_assert(offsetof(C17Tables, crt_scale) == 56);
static_assert(offsetof(C17Tables, crt_modulus) == 80);
static_assert(offsetof(C17Tables, crt_idempotents) == 152);

inline constexpr uint32_t c17_descriptor_count = 24;

// Descriptors in increasing (count, odd), each block built right after the
// last.
struct C17TableTraits {
    using Spec = C17PrimeSet;
    using Levels = C17TableLevels;
    using Tables = C17Tables;
    static constexpr uint32_t group = 4;
    static constexpr int32_t min_primes = 4;
    static constexpr int32_t max_primes = 9;
    static std::span<const Spec> specs() { return c17_prime_sets; }
    static int32_t prime_count(const Spec& set) { return set.count; }
    static int32_t base(const Spec& set) { return set.odd_factor; }
    static NttDescriptorHead<uint32_t, C17Prime, C17PrimeBlock, Spec> head(Tables& t) {
        return {t.prime_count, t.block_count, t.odd_factor, t.records,    t.first_block,
                t.max_depth,   t.max_outer,   t.prime_set,  t.log_primes, t.log_odd};
    }
    static void fill(Tables& t, const Spec& set) {
        const uint32_t n = t.prime_count;
        t.crt_scale = set.crt_scale;
        if (n < 2) invalid_function_parameters();
        if (n > 9) return;
        for (uint32_t i = 0; i < n; i++) t.crt_modulus[i] = double(set.crt_modulus[i]);
        for (uint32_t j = 0; j < n * n; j++) t.crt_idempotents[j] = double(set.crt_basis[j]);
        t.crt_top2 = double(set.crt_modulus[n - 2]) * 0x1p-96;
        t.crt_top1 = double(set.crt_modulus[n - 1]) * 0x1p-48;
    }
    static uint64_t bytes(const Spec& set, Levels levels) { return C17Tables::bytes_needed(set, levels).total; }
    static void* build(Tables& t, void* block) { return c17_build_prime_tables(t, block, 0).end; }
};

using C17TableForm = NttTableForm<C17TableTraits>;

inline void C17Tables::init_descriptor(C17Tables& tables, const C17PrimeSet& set, C17TableLevels levels) {
    C17TableForm::init(tables, set, levels);
}

inline void C17Tables::setup(C17Tables& tables, const C17PrimeSet& set, C17TableLevels levels) {
    C17TableForm::setup(tables, set, levels);
}

// Descriptor (count, odd) of the 24 at base; count outside 4..9 or odd not
// 1, 3, 5, 7: InvalidParametersException "Out-of-bounds.".
inline C17Tables& c17_descriptor_at(void* base, int32_t count, int32_t odd) {
    return C17TableForm::descriptor(base, count, odd);
}
inline const C17Tables& c17_descriptor_at(const void* base, int32_t count, int32_t odd) {
    return C17TableForm::descriptor(base, count, odd);
}

// The 24 descriptors at base from the sizer's levels, in increasing
// (count, odd); an unmarked pair gets zero depths. No tables are built.
inline void c17_setup_records(void* base, const TwiddleSizer& sizer) { C17TableForm::setup_records(base, sizer); }

// The module's records: the 24 descriptors, the tables of the marked ones
// built after the block, and a header whose coefficient bound is log_odd.
inline constexpr const ModuleRecordForm& c17_record_form = C17TableForm::form;

}  // namespace kvp
