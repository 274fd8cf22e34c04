/*
 * Sizes, sets up and builds the tables of the 32-bit prime sets, and finds a set's descriptor in
 * the module table. Setup clears a descriptor and stores the spec, counts and levels; build reads
 * them back from it, so setup has to come first. Family offers these functions as static members
 * to the shared table form, through which ntt32_setup_records runs.
 */
#include "transforms/ntt32/ntt32_tables.h"

#include <algorithm>
#include <cstring>
#include <ranges>

#include "core/sizes.h"
#include "transforms/ntt/ntt_table_form.h"

namespace kvp {

using Ntt32BlockForm = NttTableBlock<Ntt32PrimeRecord, Ntt32GroupRecord, 8, ntt32_table_bytes,
                                     ntt32_build_prime_record, ntt32_roots_init, ntt32_group_record_init>;

// Named, not anonymous: unity builds join this file with others.
namespace ntt32_table_form {

// Adapter without state: the members forward to the functions below or copy fields out, so a
// change of table layout belongs there and not here.
struct Family {
    using Spec = Ntt32TableSpec;
    using Levels = Ntt32TableLevels;
    static constexpr uint64_t module_bytes = sizeof(Ntt32ModuleTable);
    // The block's tables lie in ascending n * 256 + b: the specs' reverse.
    static auto specs() { return std::views::reverse(ntt32_table_specs()); }
    static int32_t prime_count(const Spec& spec) { return spec.prime_count; }
    static int32_t base(const Spec& spec) { return spec.base; }
    static Ntt32Tables& descriptor(void* table, int32_t n, int32_t b) { return ntt32_descriptor(table, n, b); }
    static void setup(Ntt32Tables& tables, const Spec& spec, Levels levels) {
        ntt32_tables_setup(tables, spec, &levels);
    }
    static uint64_t bytes(const Spec& spec, Levels levels) { return Ntt32Tables::bytes(spec, levels); }
    static void* build(Ntt32Tables& tables, void* block) { return Ntt32Tables::build(tables, block); }
    static NttDescriptorHead<Spec, Levels> head(const Ntt32Tables& t) {
        return {t.prime_count, t.base, {t.vector_levels, t.scalar_levels}, t.base_log2, t.prime_records, t.spec};
    }
};

using Form = NttTableForm<Family>;

}  // namespace ntt32_table_form

Ntt32Tables& ntt32_descriptor(void* table, int32_t n, int32_t b) {
    // Both overloads must pass the same bounds, 3 and 9, or const and mutable access would reach
    // different records.
    return static_cast<Ntt32ModuleTable*>(table)->records[ntt_checked_pair_index(n, b, 3, 9)];
}

const Ntt32Tables& ntt32_descriptor(const void* table, int32_t n, int32_t b) {
    return static_cast<const Ntt32ModuleTable*>(table)->records[ntt_checked_pair_index(n, b, 3, 9)];
}

void ntt32_tables_init(Ntt32Tables& tables, const Ntt32TableSpec& spec, const Ntt32TableLevels* levels) {
    // Wipes the whole object, padding included, so whatever is not assigned below stays zero;
    // without levels both level counts are zero.
    std::memset(static_cast<void*>(&tables), 0, sizeof tables);
    tables.prime_count = spec.prime_count;
    // Groups of eight, rounded up: 8 primes give 7 / 8 + 1 = 1 group, 9 give 2. The count must be
    // at least 1, as the unsigned subtraction wraps at zero.
    tables.group_count = (uint32_t(spec.prime_count) - 1) / 8 + 1;
    tables.base = uint32_t(spec.base);
    // Only the address is kept, so the spec must outlive the descriptor.
    tables.spec = &spec;
    if (levels != nullptr) {
        tables.vector_levels = levels->vector_levels;
        tables.scalar_levels = levels->scalar_levels;
    }
}

void ntt32_tables_setup(Ntt32Tables& tables, const Ntt32TableSpec& spec, const Ntt32TableLevels* levels) {
    // Has to stay first, because it clears the fields filled in below.
    ntt32_tables_init(tables, spec, levels);
    // Rounded up: 3 primes give 2, 9 give 4.
    tables.prime_count_log2 = ceil_log2(tables.prime_count);
    tables.base_log2 = ceil_log2(tables.base);
    std::fill(std::begin(tables.spec_figure), std::end(tables.spec_figure), spec.figure);
    tables.crt_product = spec.crt_product;
    tables.crt_idempotents = spec.crt_idempotents;
}

uint64_t Ntt32Tables::bytes(const Ntt32TableSpec& spec, Ntt32TableLevels levels, uint64_t* area_bytes) {
    const uint64_t n = spec.prime_count;
    // Optional second result: the root-table areas alone, one per prime, while the return value
    // covers the entire block.
    if (area_bytes != nullptr) *area_bytes = n * ntt32_table_bytes(uint32_t(spec.base), levels);
    return Ntt32BlockForm::bytes(n, uint32_t(spec.base), levels);
}

void* Ntt32Tables::build(Ntt32Tables& tables, void* block) {
    // The levels come from the descriptor, so the block must have been sized with the same ones;
    // other levels give areas of another size.
    return Ntt32BlockForm::build(block, *tables.spec, tables.prime_count, tables.base,
                                 Ntt32TableLevels{tables.vector_levels, tables.scalar_levels}, tables.prime_records,
                                 tables.group_records);
}

void ntt32_setup_records(void* base, const TwiddleSizer& sizer) { ntt32_table_form::Form::setup(base, sizer); }

const ModuleRecordForm ntt32_record_form = ntt32_table_form::Form::form;

}  // namespace kvp
