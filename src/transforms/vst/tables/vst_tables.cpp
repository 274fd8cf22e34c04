#include "transforms/vst/tables/vst_tables.h"

#include <cstring>

#include "core/raise.h"
#include "core/sizes.h"
#include "multiply/twiddle_sizer.h"
#include "platform/aligned_malloc.h"
#include "transforms/ntt/ntt_transform.h"

namespace kvp {

namespace {

constexpr double two_pow_minus48 = 0x1p-48;

std::map<VstSpecKey, VstTableSpec> make_spec_map() {
    std::map<VstSpecKey, VstTableSpec> map;
    for (const VstTableSpec& spec : vst_table_specs) map.emplace(VstSpecKey{spec.primes, spec.base}, spec);
    return map;
}

int32_t group_count(int32_t primes) { return ((primes - 1) >> 2) + 1; }

}  // namespace

const std::map<VstSpecKey, VstTableSpec>& vst_spec_map() {
    static const std::map<VstSpecKey, VstTableSpec> map = make_spec_map();
    return map;
}

const VstTableSpec* vst_find_spec(int32_t primes, int32_t base) {
    const auto& map = vst_spec_map();
    auto it = map.find(VstSpecKey{primes, base});
    return it == map.end() ? nullptr : &it->second;
}

uint64_t VstTableSpec::bytes(const VstTableSpec& spec, VstLevelPair levels) {
    const uint64_t m = uint64_t(spec.primes);
    const uint64_t area = vst_root_area_bytes(spec.base, levels);
    return (group_count(spec.primes) * vst_quad_record_bytes + m * (vst_prime_record_bytes + area) + 63) &
           ~uint64_t(63);
}

int32_t vst_log2_primes(int32_t primes) {
    int32_t n = 0;
    for (int32_t x = primes; x > 1; x = (x + 1) / 2) n++;
    return n;
}

int32_t vst_log2_base(int32_t base) {
    int32_t n = 0;
    for (int32_t power = 1; power < base; power *= 2) n++;
    return n;
}

void vst_descriptor_constants(double* constants, const VstTableSpec& spec) {
    const int32_t m = spec.primes;
    for (int lane = 0; lane < 4; lane++) constants[lane] = -spec.inverse_modulus_scale;
    for (int32_t i = 0; i < m; i++) constants[4 + i] = two_pow_minus48 * spec.modulus_digits[i];
    for (int32_t i = 0; i < m * m; i++) constants[15 + i] = two_pow_minus48 * spec.idempotent_digits[i];
}

void VstTables::init(VstTables& record, const VstTableSpec& spec, VstLevelPair levels) {
    record.primes = spec.primes;
    record.groups = group_count(spec.primes);
    record.base = spec.base;
    record.prime_records = nullptr;
    record.group_records = nullptr;
    // One 64-bit copy, k0 first.
    std::memcpy(&record.max_fused_total, &levels, sizeof levels);
    record.spec = &spec;
}

void vst_tables_setup(VstTables& record, const VstTableSpec& spec, VstLevelPair levels) {
    VstTables::init(record, spec, levels);
    record.log2_primes = vst_log2_primes(record.primes);
    record.log2_base = vst_log2_base(record.base);
    vst_descriptor_constants(record.crt_constants, spec);
}

void* VstTables::build(VstTables& record, void* block) {
    if (record.max_column_levels == 0) return block;
    unsigned char* start = static_cast<unsigned char*>(block);
    const int32_t m = record.primes;
    const VstLevelPair levels = record.levels();
    const uint64_t area = vst_root_area_bytes(record.base, levels);
    record.prime_records = reinterpret_cast<VstPrimeRecord*>(start);
    unsigned char* roots = start + uint64_t(m) * vst_prime_record_bytes + uint64_t(record.groups) * vst_quad_record_bytes;
    // The records in prime order, then a null: each group takes up to four.
    const VstPrimeRecord* list[vst_max_primes + 1] = {};
    for (int32_t i = 0; i < m; i++) {
        auto* prime = reinterpret_cast<VstPrimeRecord*>(start + uint64_t(i) * vst_prime_record_bytes);
        vst_build_prime_record(prime, *record.spec, i);
        vst_build_root_tables(prime, roots + uint64_t(i) * area, levels);
        list[i] = prime;
    }
    unsigned char* groups = start + uint64_t(m) * vst_prime_record_bytes;
    record.group_records = reinterpret_cast<VstQuadRecord*>(groups);
    for (int32_t first = 0; first < m; first += 4, groups += vst_quad_record_bytes) {
        vst_build_quad_record(reinterpret_cast<VstQuadRecord*>(groups), &list[first]);
    }
    return start + VstTableSpec::bytes(*record.spec, levels);
}

void VstTables::allocate(VstTables& record) {
    void* block = aligned_malloc(VstTableSpec::bytes(*record.spec, record.levels()), 64);
    try {
        build(record, block);
    } catch (...) {
        record.prime_records = nullptr;
        record.group_records = nullptr;
        aligned_free(block);
        throw;
    }
}

VstTables& vst_table_record(void* table, int32_t primes, int32_t base) {
    return *reinterpret_cast<VstTables*>(static_cast<unsigned char*>(table) + vst_record_offset(primes, base));
}

const VstTables& vst_table_record(const void* table, int32_t primes, int32_t base) {
    return vst_table_record(const_cast<void*>(table), primes, base);
}

void vst_check_twist(const VstTables& tables, int32_t k, bool cyclic) {
    if (!cyclic && k >= tables.spec->root_log2) throw_top_level_twist(vst_tag);
}

VstLevelPair vst_sizer_levels(const TwiddleSizer& sizer, int32_t primes, int32_t base) {
    const TwiddleLevels& entry = sizer.entry(uint32_t(primes), uint32_t(base));
    if (!entry.used) return VstLevelPair{};
    return VstLevelPair{entry.bk_levels, entry.ck_levels};
}

uint64_t vst_table_bytes(const TwiddleSizer& sizer) {
    uint64_t total = 0;
    for (const auto& [key, spec] : vst_spec_map()) {
        if (sizer.entry(uint32_t(key.first), uint32_t(key.second)).used) {
            total += VstTableSpec::bytes(spec, vst_sizer_levels(sizer, key.first, key.second));
        }
    }
    return total;
}

void setup_module_tables_vst(void* table, const TwiddleSizer& sizer) {
    std::memset(table, 0, sizeof(VstModuleTable));
    for (const auto& [key, spec] : vst_spec_map()) {
        const auto [primes, base] = key;
        if (primes < vst_min_primes || primes > vst_max_primes) throw_invalid_parameters("", "Out-of-bounds.");
        vst_tables_setup(vst_table_record(table, primes, base), spec, vst_sizer_levels(sizer, primes, base));
    }
}

void* build_module_blocks_vst(void* table, void* address) {
    for (const auto& [key, spec] : vst_spec_map()) {
        VstTables& record = vst_table_record(table, key.first, key.second);
        if (record.max_column_levels != 0) address = VstTables::build(record, address);
    }
    return address;
}

void* place_module_tables_vst(void* table, const TwiddleSizer& sizer, void* address) {
    setup_module_tables_vst(table, sizer);
    return build_module_blocks_vst(table, address);
}

}  // namespace kvp
