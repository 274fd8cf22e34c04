#include "transforms/vst/tables/vst_tables.h"

#include <algorithm>
#include <cstring>
#include <ranges>

#include "core/raise.h"
#include "core/sizes.h"
#include "multiply/twiddle_sizer.h"
#include "platform/aligned_malloc.h"
#include "transforms/ntt/ntt_table_form.h"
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

using VstBlockForm = NttTableBlock<VstPrimeRecord, VstQuadRecord, 4, vst_root_area_bytes, vst_build_prime_record,
                                   vst_build_root_tables, vst_build_quad_record>;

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
    return VstBlockForm::bytes(uint64_t(spec.primes), uint32_t(spec.base), levels);
}

int32_t vst_log2_primes(int32_t primes) { return int32_t(ceil_log2(uint64_t(std::max(primes, 1)))); }

int32_t vst_log2_base(int32_t base) { return int32_t(ceil_log2(uint64_t(std::max(base, 1)))); }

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
    return VstBlockForm::build(block, *record.spec, uint32_t(record.primes), uint32_t(record.base), record.levels(),
                               record.prime_records, record.group_records);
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

// Named, not anonymous: unity builds join this file with others.
namespace vst_table_form {

struct Family {
    using Spec = VstTableSpec;
    using Levels = VstLevelPair;
    static constexpr uint64_t module_bytes = sizeof(VstModuleTable);
    // The map's specs, which the descriptors point at, in (primes, base) order.
    static auto specs() { return std::views::values(vst_spec_map()); }
    static int32_t prime_count(const Spec& spec) { return spec.primes; }
    static int32_t base(const Spec& spec) { return spec.base; }
    static VstTables& descriptor(void* table, int32_t n, int32_t b) { return vst_table_record(table, n, b); }
    static void setup(VstTables& record, const Spec& spec, Levels levels) { vst_tables_setup(record, spec, levels); }
    static uint64_t bytes(const Spec& spec, Levels levels) { return VstTableSpec::bytes(spec, levels); }
    static void* build(VstTables& record, void* block) { return VstTables::build(record, block); }
    // The shared header's tables are the first prime record.
    static NttDescriptorHead<Spec, Levels> head(const VstTables& t) {
        return {uint32_t(t.primes), uint32_t(t.base), t.levels(), uint32_t(t.log2_base), t.prime_records, t.spec};
    }
};

using Form = NttTableForm<Family>;

}  // namespace vst_table_form

VstLevelPair vst_sizer_levels(const TwiddleSizer& sizer, int32_t primes, int32_t base) {
    return ntt_sizer_levels<VstLevelPair>(sizer, uint32_t(primes), uint32_t(base));
}

uint64_t vst_table_bytes(const TwiddleSizer& sizer) { return vst_table_form::Form::sizer_bytes(sizer); }

void setup_module_tables_vst(void* table, const TwiddleSizer& sizer) { vst_table_form::Form::setup(table, sizer); }

void* build_module_blocks_vst(void* table, void* address) { return vst_table_form::Form::build_blocks(table, address); }

void* place_module_tables_vst(void* table, const TwiddleSizer& sizer, void* address) {
    setup_module_tables_vst(table, sizer);
    return build_module_blocks_vst(table, address);
}

const ModuleRecordForm vst_record_form = vst_table_form::Form::form;

}  // namespace kvp
