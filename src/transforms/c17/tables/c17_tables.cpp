#include "transforms/c17/tables/c17_tables.h"

#include <cstring>

#include "core/assertion.h"
#include "core/exceptions.h"
#include "core/sizes.h"

namespace kvp {
// Named, not anonymous: unity builds join this file with others.
namespace c17_table_form {

C17TableLevels marked_levels(const TwiddleSizer& sizer, const C17PrimeSet& set) {
    const TwiddleLevels& entry = sizer.entry(set.count, set.odd_factor);
    return entry.used ? C17TableLevels{entry.bk_levels, entry.ck_levels} : C17TableLevels{};
}

uint64_t sizer_bytes(const TwiddleSizer& sizer) {
    uint64_t total = 0;
    for (const C17PrimeSet& set : c17_prime_sets) {
        const C17TableLevels levels = marked_levels(sizer, set);
        if (levels.max_outer != 0) total += C17Tables::bytes_needed(set, levels).total;
    }
    return total;
}

// Descriptors in increasing (count, odd), each built right after the last.
void build_tables(const TwiddleSizer& sizer, void* base, void* tables) {
    c17_setup_records(base, sizer);
    uint64_t carried = 0;
    for (const C17PrimeSet& set : c17_prime_sets) {
        const C17BuiltTables built =
            c17_build_prime_tables(c17_descriptor_at(base, set.count, set.odd_factor), tables, carried);
        tables = built.end;
        carried = built.twiddle_bytes;
    }
}

TableRecord record_view(const TwiddleModule&, const void* base, uint32_t p, uint32_t b) {
    const C17Tables& tables = c17_descriptor_at(base, int32_t(p), int32_t(b));
    const uint64_t bytes =
        tables.records != nullptr
            ? C17Tables::bytes_needed(*tables.prime_set, {tables.max_depth, tables.max_outer}).total
            : 0;
    return table_record_header(tables.prime_count, tables.odd_factor, tables.max_depth, tables.max_outer,
                               tables.log_odd, tables.records, bytes);
}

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
    const int32_t n = int8_t(set.count);
    const uint64_t groups = uint64_t(((n - 1) >> 2) + 1);
    const uint64_t areas = uint64_t(n) * c17_twiddle_bytes(uint32_t(int8_t(set.odd_factor)), levels);
    const uint64_t sum = groups * sizeof(C17PrimeBlock) + areas + uint64_t(n) * sizeof(C17Prime);
    return {(sum + 63) & ~uint64_t(63), areas};
}

C17Tables& c17_descriptor_at(void* base, int32_t count, int32_t odd) {
    if (count < 4 || count > 9 || odd < 1 || odd > 7 || (odd & 1) == 0)
        throw InvalidParametersException("", "Out-of-bounds.");
    return static_cast<C17Tables*>(base)[c17_descriptor_index(uint32_t(count), uint32_t(odd))];
}

const C17Tables& c17_descriptor_at(const void* base, int32_t count, int32_t odd) {
    return c17_descriptor_at(const_cast<void*>(base), count, odd);
}

void c17_setup_records(void* base, const TwiddleSizer& sizer) {
    std::memset(base, 0, c17_descriptor_count * sizeof(C17Tables));
    for (const C17PrimeSet& set : c17_prime_sets)
        C17Tables::setup(c17_descriptor_at(base, set.count, set.odd_factor), set,
                         c17_table_form::marked_levels(sizer, set));
}

const ModuleRecordForm c17_record_form{{c17_table_form::sizer_bytes, c17_table_form::build_tables},
                                       c17_setup_records, c17_table_form::record_view};

}  // namespace kvp
