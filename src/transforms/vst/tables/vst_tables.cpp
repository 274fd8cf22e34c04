/*
 * Finds table specs by (primes, base), derives a descriptor's reconstruction constants and builds
 * its table block on the heap. Lookups return pointers into one map that lasts for the whole run.
 * allocate needs the record's spec and levels set beforehand, as they size the block.
 */
#include "transforms/vst/tables/vst_tables.h"

#include <algorithm>

#include "core/raise.h"
#include "core/sizes.h"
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

uint64_t VstTableSpec::bytes(const VstTableSpec& spec, VstLevelPair levels) { return VstTableForm::bytes(spec, levels); }

// Counts below 1 are treated as 1 and give 0; 11 primes give 4.
int32_t vst_log2_primes(int32_t primes) { return int32_t(ceil_log2(uint64_t(std::max(primes, 1)))); }

int32_t vst_log2_base(int32_t base) { return int32_t(ceil_log2(uint64_t(std::max(base, 1)))); }

void vst_descriptor_constants(double* constants, const VstTableSpec& spec) {
    const int32_t m = spec.primes;
    for (int lane = 0; lane < 4; lane++) constants[lane] = -spec.inverse_modulus_scale;
    // Eleven digits fill entries 4 to 14, right up to the idempotent digits at 15.
    for (int32_t i = 0; i < m; i++) constants[4 + i] = two_pow_minus48 * spec.modulus_digits[i];
    for (int32_t i = 0; i < m * m; i++) constants[15 + i] = two_pow_minus48 * spec.idempotent_digits[i];
}

void VstTables::allocate(VstTables& record) {
    void* block = aligned_malloc(VstTableSpec::bytes(*record.spec, record.levels()), 64);
    try {
        build(record, block);
    } catch (...) {
        // The build may have stored pointers into the block before it threw, so they are cleared
        // before the block is freed.
        record.prime_records = nullptr;
        record.group_records = nullptr;
        aligned_free(block);
        throw;
    }
}

void vst_check_twist(const VstTables& tables, int32_t k, bool cyclic) {
    if (!cyclic && k >= tables.spec->root_log2) throw_top_level_twist(vst_tag);
}

}  // namespace kvp
