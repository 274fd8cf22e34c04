#include "transforms/c17/tables/c17_tables.h"

#include <cstring>
#include <span>

#include "core/assertion.h"
#include "core/sizes.h"
#include "transforms/ntt/ntt_table_form.h"

namespace kvp {
// Named, not anonymous: unity builds join this file with others.
namespace c17_table_form {

// Descriptors in increasing (count, odd), each block built right after the
// last.
struct Family {
    using Spec = C17PrimeSet;
    using Levels = C17TableLevels;
    static constexpr uint64_t module_bytes = c17_descriptor_count * sizeof(C17Tables);
    static std::span<const Spec> specs() { return c17_prime_sets; }
    static int32_t prime_count(const Spec& set) { return set.count; }
    static int32_t base(const Spec& set) { return set.odd_factor; }
    static C17Tables& descriptor(void* table, int32_t n, int32_t b) { return c17_descriptor_at(table, n, b); }
    static void setup(C17Tables& tables, const Spec& set, Levels levels) { C17Tables::setup(tables, set, levels); }
    static uint64_t bytes(const Spec& set, Levels levels) { return C17Tables::bytes_needed(set, levels).total; }
    static void* build(C17Tables& tables, void* block) { return c17_build_prime_tables(tables, block, 0).end; }
    static NttDescriptorHead<Spec, Levels> head(const C17Tables& t) {
        return {t.prime_count, t.odd_factor, {t.max_depth, t.max_outer}, t.log_odd, t.records, t.prime_set};
    }
};

using Form = NttTableForm<Family>;

}  // namespace c17_table_form

void C17Tables::init_descriptor(C17Tables& tables, const C17PrimeSet& set, C17TableLevels levels) {
    const int32_t n = int8_t(set.count);
    tables.prime_count = uint32_t(n);
    tables.block_count = uint32_t(((n - 1) >> 2) + 1);
    tables.odd_factor = uint32_t(int8_t(set.odd_factor));
    tables.records = nullptr;
    tables.first_block = nullptr;
    tables.max_depth = levels.max_depth;
    tables.max_outer = levels.max_outer;
    tables.prime_set = &set;
}

void C17Tables::setup(C17Tables& tables, const C17PrimeSet& set, C17TableLevels levels) {
    init_descriptor(tables, set, levels);
    const uint32_t n = tables.prime_count;
    tables.log_primes = ceil_log2(n);
    tables.log_odd = ceil_log2(tables.odd_factor);
    tables.crt_scale = set.crt_scale;
    if (n < 2) invalid_function_parameters();
    if (n > 9) return;
    for (uint32_t i = 0; i < n; i++) tables.crt_modulus[i] = double(set.crt_modulus[i]);
    for (uint32_t j = 0; j < n * n; j++) tables.crt_idempotents[j] = double(set.crt_basis[j]);
    tables.crt_top2 = double(set.crt_modulus[n - 2]) * 0x1p-96;
    tables.crt_top1 = double(set.crt_modulus[n - 1]) * 0x1p-48;
}

C17TableBytes C17Tables::bytes_needed(const C17PrimeSet& set, C17TableLevels levels) {
    const uint64_t n = uint64_t(int8_t(set.count));
    const uint64_t area = c17_twiddle_bytes(uint32_t(int8_t(set.odd_factor)), levels);
    return {ntt_table_block_bytes(n, 4, sizeof(C17Prime), sizeof(C17PrimeBlock), area), n * area};
}

C17Tables& c17_descriptor_at(void* base, int32_t count, int32_t odd) {
    return static_cast<C17Tables*>(base)[ntt_checked_pair_index(count, odd, 4, 9)];
}

const C17Tables& c17_descriptor_at(const void* base, int32_t count, int32_t odd) {
    return c17_descriptor_at(const_cast<void*>(base), count, odd);
}

void c17_setup_records(void* base, const TwiddleSizer& sizer) { c17_table_form::Form::setup(base, sizer); }

const ModuleRecordForm c17_record_form = c17_table_form::Form::form;

}  // namespace kvp
