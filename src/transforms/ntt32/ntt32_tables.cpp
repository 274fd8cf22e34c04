#include "transforms/ntt32/ntt32_tables.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/exceptions.h"
#include "core/sizes.h"

namespace kvp {

namespace {

uint32_t checked_index(int32_t n, int32_t b) {
    if (n < 3 || n > 9 || b < 1 || b > 7 || (b & 1) == 0) throw InvalidParametersException("", "Out-of-bounds.");
    return ntt32_pair_index(uint32_t(n), uint32_t(b));
}

Ntt32TableLevels marked_levels(const TwiddleSizer& sizer, const Ntt32TableSpec& spec) {
    const TwiddleLevels& entry = sizer.entry(spec.prime_count, uint32_t(spec.base));
    return entry.used ? Ntt32TableLevels{entry.bk_levels, entry.ck_levels} : Ntt32TableLevels{};
}

// The specs in the order the block's tables are laid out: n * 256 + b.
std::vector<const Ntt32TableSpec*> specs_in_layout_order() {
    std::vector<const Ntt32TableSpec*> out;
    for (const Ntt32TableSpec& spec : ntt32_table_specs()) out.push_back(&spec);
    std::sort(out.begin(), out.end(), [](const Ntt32TableSpec* x, const Ntt32TableSpec* y) {
        return x->prime_count * 256 + x->base < y->prime_count * 256 + y->base;
    });
    return out;
}

uint64_t ntt32_sizer_bytes(const TwiddleSizer& sizer) {
    return marked_pair_bytes(sizer, ntt32_table_specs(), [](const Ntt32TableSpec& spec, uint32_t l1, uint32_t l2) {
        return Ntt32Tables::bytes(spec, {l1, l2});
    });
}

void ntt32_build_tables(const TwiddleSizer& sizer, void* base, void* tables) {
    ntt32_setup_records(base, sizer);
    for (const Ntt32TableSpec* spec : specs_in_layout_order())
        tables = Ntt32Tables::build(ntt32_descriptor(base, spec->prime_count, spec->base), tables);
}

// Coefficients reach 2 << (point levels + base_log2) before they fail.
TableRecord ntt32_record_view(const TwiddleModule&, const void* base, uint32_t p, uint32_t b) {
    const Ntt32Tables& tables = ntt32_descriptor(base, int32_t(p), int32_t(b));
    const uint64_t bytes = tables.prime_records != nullptr
                               ? Ntt32Tables::bytes(*tables.spec, {tables.vector_levels, tables.scalar_levels})
                               : 0;
    return table_record_header(tables.prime_count, tables.base, tables.vector_levels, tables.scalar_levels,
                               tables.base_log2, tables.prime_records, bytes);
}

}  // namespace

Ntt32Tables& ntt32_descriptor(void* table, int32_t n, int32_t b) {
    return static_cast<Ntt32ModuleTable*>(table)->records[checked_index(n, b)];
}

const Ntt32Tables& ntt32_descriptor(const void* table, int32_t n, int32_t b) {
    return static_cast<const Ntt32ModuleTable*>(table)->records[checked_index(n, b)];
}

void ntt32_tables_init(Ntt32Tables& tables, const Ntt32TableSpec& spec, const Ntt32TableLevels* levels) {
    std::memset(static_cast<void*>(&tables), 0, sizeof tables);
    tables.prime_count = spec.prime_count;
    tables.group_count = (uint32_t(spec.prime_count) - 1) / 8 + 1;
    tables.base = uint32_t(spec.base);
    tables.spec = &spec;
    if (levels != nullptr) {
        tables.vector_levels = levels->vector_levels;
        tables.scalar_levels = levels->scalar_levels;
    }
}

void ntt32_tables_setup(Ntt32Tables& tables, const Ntt32TableSpec& spec, const Ntt32TableLevels* levels) {
    ntt32_tables_init(tables, spec, levels);
    tables.prime_count_log2 = ceil_log2(tables.prime_count);
    tables.base_log2 = ceil_log2(tables.base);
    std::fill(std::begin(tables.spec_figure), std::end(tables.spec_figure), spec.figure);
    tables.crt_product = spec.crt_product;
    tables.crt_idempotents = spec.crt_idempotents;
}

uint64_t Ntt32Tables::bytes(const Ntt32TableSpec& spec, Ntt32TableLevels levels, uint64_t* area_bytes) {
    const uint64_t n = spec.prime_count;
    const uint64_t groups = (n - 1) / 8 + 1;
    const uint64_t areas = n * ntt32_table_bytes(uint32_t(spec.base), levels);
    if (area_bytes != nullptr) *area_bytes = areas;
    return (groups * sizeof(Ntt32GroupRecord) + areas + n * sizeof(Ntt32PrimeRecord) + 63) & ~uint64_t(63);
}

void* Ntt32Tables::build(Ntt32Tables& tables, void* block) {
    if (tables.scalar_levels == 0) return block;
    const Ntt32TableLevels levels{tables.vector_levels, tables.scalar_levels};
    const uint32_t n = tables.prime_count;
    unsigned char* start = static_cast<unsigned char*>(block);
    const uint64_t area = ntt32_table_bytes(tables.base, levels);
    unsigned char* areas = start + n * sizeof(Ntt32PrimeRecord) + tables.group_count * sizeof(Ntt32GroupRecord);
    tables.prime_records = reinterpret_cast<Ntt32PrimeRecord*>(start);
    const Ntt32PrimeRecord* list[17] = {};
    for (uint32_t i = 0; i < n; i++) {
        Ntt32PrimeRecord* record = tables.prime_records + i;
        ntt32_build_prime_record(record, *tables.spec, int32_t(i));
        ntt32_roots_init(record, areas + i * area, levels);
        list[i] = record;
    }
    tables.group_records = reinterpret_cast<Ntt32GroupRecord*>(start + n * sizeof(Ntt32PrimeRecord));
    for (uint32_t g = 0; g < tables.group_count; g++) ntt32_group_record_init(tables.group_records + g, &list[8 * g]);
    // The area ends on the 64-byte grid; its padding is written too, so that
    // a block reads the same whatever the memory held.
    unsigned char* end = start + Ntt32Tables::bytes(*tables.spec, levels);
    unsigned char* used = areas + n * area;
    std::memset(used, 0, uint64_t(end - used));
    return end;
}

void ntt32_setup_records(void* base, const TwiddleSizer& sizer) {
    std::memset(base, 0, sizeof(Ntt32ModuleTable));
    for (const Ntt32TableSpec* spec : specs_in_layout_order()) {
        const Ntt32TableLevels levels = marked_levels(sizer, *spec);
        ntt32_tables_setup(ntt32_descriptor(base, spec->prime_count, spec->base), *spec, &levels);
    }
}

const ModuleRecordForm ntt32_record_form{{ntt32_sizer_bytes, ntt32_build_tables}, ntt32_setup_records,
                                         ntt32_record_view};

}  // namespace kvp
