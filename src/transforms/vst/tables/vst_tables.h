// The map of the Vector Transform's table specs, its descriptor `VstTables` (one
// per (primes, base) pair in a 36,864-byte module table) and the table block
// of one pair: m prime records, the four-prime records, then one root area
// per prime, 64-byte aligned and rounded to 64 bytes. The module's descriptor
// reaches the setup and the builds of the tables through its record form.
// Also the module's tag and the refusal of a twisted form its primes' roots
// do not reach.
#pragma once

#include <cstdint>
#include <map>
#include <ranges>
#include <utility>

#include "transforms/ntt/ntt_direct_forwarders.h"
#include "transforms/ntt/ntt_table_form.h"
#include "transforms/table_records.h"
#include "transforms/vst/tables/vst_prime_tables.h"

namespace kvp {

struct VstLayout;

inline constexpr uint64_t vst_prime_record_bytes = sizeof(VstPrimeRecord);
inline constexpr uint64_t vst_quad_record_bytes = sizeof(VstQuadRecord);
// The module's tag, which its refusals name.
inline constexpr char vst_tag[] = "VST";
inline constexpr int32_t vst_min_primes = 4;
inline constexpr int32_t vst_max_primes = 11;

using VstSpecKey = std::pair<int32_t, int32_t>;  // (primes, base)

// All 32 table specs (`vst_table_specs`) in (primes, base) order, built on first use.
const std::map<VstSpecKey, VstTableSpec>& vst_spec_map();
// The `VstTableSpec` of (primes, base), or null.
const VstTableSpec* vst_find_spec(int32_t primes, int32_t base);

// ceil(log2 n) by halving, rounding up.
int32_t vst_log2_primes(int32_t primes);
int32_t vst_log2_base(int32_t base);
// The reconstruction constants of a descriptor: 0-3 the negated inverse
// modulus scale, 4 on the modulus digits, 15 on the idempotent digits, the
// digits times 2^-48; other entries are left alone.
void vst_descriptor_constants(double* constants, const VstTableSpec& spec);

struct VstTables;
extern template struct NttDirectTables<VstTables, VstLayout, double>;

// The descriptor of one (primes, base) pair. Its direct bodies
// (vst_operations.cpp; at any size the operations are the shared
// schedule's, NttOperationPaths over VstFamily) hold packed rows as their
// stored rows.
struct alignas(32) VstTables : NttDirectTables<VstTables, VstLayout, double> {
    int32_t primes;
    int32_t groups;  // four-prime records
    int32_t base;
    VstPrimeRecord* prime_records;  // 7360 bytes apart; null until built
    VstQuadRecord* group_records;   // 6240 bytes apart; null until built
    uint32_t max_fused_total;
    uint32_t max_column_levels;
    const VstTableSpec* spec;
    int32_t log2_primes;
    int32_t log2_base;
    double crt_constants[136];

    VstLevelPair levels() const { return {max_fused_total, max_column_levels}; }

    // The counts, levels and spec; both record pointers null.
    static void init(VstTables& record, const VstTableSpec& spec, VstLevelPair levels);
    // Builds the block of the record at `block` (64-byte aligned) and returns
    // its end; a record without column levels writes nothing and returns
    // `block`.
    static void* build(VstTables& record, void* block);
    // Builds the block in an aligned_malloc block of its own, released again
    // when the build throws; the caller frees prime_records.
    static void allocate(VstTables& record);
};
static_assert(sizeof(VstTables) == 1152);

// The twisted form of a row of exponent k needs roots of order base * 2^(k + 1):
// at the primes' root order k runs cyclic only (throw_top_level_twist).
void vst_check_twist(const VstTables& tables, int32_t k, bool cyclic);

// One record per (primes, base), primes 4 to 11 by 4608 bytes, base / 2 by
// 1152.
using VstModuleTable = NttModuleTable<VstTables, vst_min_primes, vst_max_primes>;
static_assert(sizeof(VstModuleTable) == 36864);

constexpr uint64_t vst_record_offset(int32_t primes, int32_t base) {
    return uint64_t(primes - vst_min_primes) * 4608 + uint64_t(base / 2) * 1152;
}

struct VstTableTraits {
    using Spec = VstTableSpec;
    using Levels = VstLevelPair;
    using Tables = VstTables;
    using Block = NttTableBlock<VstPrimeRecord, VstQuadRecord, 4, vst_root_area_bytes, vst_build_prime_record,
                                vst_build_root_tables, vst_build_quad_record>;
    static constexpr uint32_t group = 4;
    static constexpr int32_t min_primes = vst_min_primes;
    static constexpr int32_t max_primes = vst_max_primes;
    // The map's specs, which the descriptors point at, in (primes, base) order.
    static auto specs() { return std::views::values(vst_spec_map()); }
    static int32_t prime_count(const Spec& spec) { return spec.primes; }
    static int32_t base(const Spec& spec) { return spec.base; }
    static NttDescriptorHead<int32_t, VstPrimeRecord, VstQuadRecord, Spec> head(Tables& t) {
        return {t.primes,          t.groups,            t.base, t.prime_records, t.group_records,
                t.max_fused_total, t.max_column_levels, t.spec, t.log2_primes,   t.log2_base};
    }
    static void fill(Tables& t, const Spec& spec) { vst_descriptor_constants(t.crt_constants, spec); }
};

using VstTableForm = NttTableForm<VstTableTraits>;

inline void VstTables::init(VstTables& record, const VstTableSpec& spec, VstLevelPair levels) {
    VstTableForm::init(record, spec, levels);
}

inline void* VstTables::build(VstTables& record, void* block) { return VstTableForm::build(record, block); }

// init, then the two logarithms and the reconstruction constants.
inline void vst_tables_setup(VstTables& record, const VstTableSpec& spec, VstLevelPair levels) {
    VstTableForm::setup(record, spec, levels);
}

inline VstTables& vst_table_record(void* table, int32_t primes, int32_t base) {
    return VstTableForm::descriptor(table, primes, base);
}
inline const VstTables& vst_table_record(const void* table, int32_t primes, int32_t base) {
    return VstTableForm::descriptor(table, primes, base);
}

// Clears the module table and sets up the record of every spec from the
// sizer's levels.
inline void setup_module_tables_vst(void* table, const TwiddleSizer& sizer) {
    VstTableForm::setup_records(table, sizer);
}
// Builds, in spec order from `address` on, the block of every record with
// column levels; returns the end of the last one.
inline void* build_module_blocks_vst(void* table, void* address) { return VstTableForm::build_blocks(table, address); }
// setup_module_tables_vst, then build_module_blocks_vst.
inline void* place_module_tables_vst(void* table, const TwiddleSizer& sizer, void* address) {
    setup_module_tables_vst(table, sizer);
    return build_module_blocks_vst(table, address);
}

// The module's records (the shared NttTableForm over these descriptors):
// table bytes and build from the twiddle sizer, the set-up alone, and a
// descriptor's header, whose coefficient bound is log2_base.
inline constexpr const ModuleRecordForm& vst_record_form = VstTableForm::form;

}  // namespace kvp
