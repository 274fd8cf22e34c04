#include "transforms/table_records.h"

#include <cstring>

#include "core/raise.h"
#include "core/sizes.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {

namespace {

// Every pair a level table has room for, p from 0 to 11; a module's mode map
// is a run of it.
struct AllModes {
    ModeDescriptor pairs[TwiddleSizer::mode_slots * 4];
    constexpr AllModes() : pairs{} {
        uint32_t i = 0;
        for (uint32_t p = 0; p < TwiddleSizer::mode_slots; p++) {
            for (uint32_t b = 1; b <= 7; b += 2) pairs[i++] = ModeDescriptor{p, b};
        }
    }
};

constexpr AllModes all_modes;

}  // namespace

std::span<const ModeDescriptor> module_mode_map(const ModuleLayout& layout) {
    return std::span<const ModeDescriptor>(all_modes.pairs)
        .subspan(layout.min_mode * 4, (layout.max_mode - layout.min_mode + 1) * 4);
}

TableRecord& module_record(void* base, const ModuleLayout& layout, uint32_t p, uint32_t b) {
    uint64_t index = uint64_t(p - layout.min_mode) * 4 + b / 2;
    return *reinterpret_cast<TableRecord*>(static_cast<unsigned char*>(base) + index * layout.record_bytes);
}

const TableRecord& module_record(const void* base, const ModuleLayout& layout, uint32_t p, uint32_t b) {
    return module_record(const_cast<void*>(base), layout, p, b);
}

TableRecord module_record_view(TransformModule module, const void* base, uint32_t p, uint32_t b) {
    if (module != TransformModule::vst) return module_record(base, twiddle_module(module).layout, p, b);
    const VstTables& tables = vst_table_record(base, int32_t(p), int32_t(b));
    TableRecord header{};
    header.p = uint32_t(tables.primes);
    header.b = uint32_t(tables.base);
    header.bk_levels = tables.max_fused_total;
    header.ck_levels = tables.max_column_levels;
    header.has_levels = tables.max_column_levels != 0 ? 1 : 0;
    // Coefficients reach 2 << (exponent + log2 base) before they fail.
    header.bound = uint32_t(tables.log2_base);
    header.tables = tables.prime_records;
    if (tables.prime_records != nullptr) header.table_bytes = VstTableSpec::bytes(*tables.spec, tables.levels());
    return header;
}

// Stand-in: no tables until the transforms exist.
uint64_t table_pair_bytes(const ModeDescriptor&, uint32_t, uint32_t) { return 0; }

void table_record_setup(void* record, const ModeDescriptor& mode, const TableLevels* levels) {
    TableRecord header{};
    header.p = mode.p;
    header.b = mode.b;
    if (levels != nullptr) {
        header.bk_levels = levels->bk_levels;
        header.ck_levels = levels->ck_levels;
        header.has_levels = 1;
    }
    std::memcpy(record, &header, sizeof header);
}

void* table_record_build(void* record, void* pointer, uint32_t) {
    TableRecord& header = *static_cast<TableRecord*>(record);
    if (header.has_levels == 0) return pointer;
    ModeDescriptor mode{header.p, header.b};
    header.tables = pointer;
    header.table_bytes = round_up_64(table_pair_bytes(mode, header.bk_levels, header.ck_levels));
    return static_cast<unsigned char*>(pointer) + header.table_bytes;
}

void setup_module_records(void* base, const TwiddleSizer& sizer, const ModuleLayout& layout,
                          std::span<const ModeDescriptor> map) {
    std::memset(base, 0, layout.base_bytes);
    for (const ModeDescriptor& mode : map) {
        if (mode.p < layout.min_mode || mode.p > layout.max_mode) {
            throw_invalid_parameters("", "Out-of-bounds.");
        }
        const TwiddleLevels& entry = sizer.entry(mode.p, mode.b);
        TableLevels levels{entry.bk_levels, entry.ck_levels};
        table_record_setup(&module_record(base, layout, mode.p, mode.b), mode, entry.used ? &levels : nullptr);
    }
}

void* build_module_records(void* base, void* tables, const ModuleLayout& layout,
                           std::span<const ModeDescriptor> map) {
    void* cursor = tables;
    for (const ModeDescriptor& mode : map) {
        cursor = table_record_build(&module_record(base, layout, mode.p, mode.b), cursor, mode.p);
    }
    return cursor;
}

uint64_t twiddle_table_bytes(const TwiddleSizer& sizer) {
    if (sizer.module == TransformModule::vst) return vst_table_bytes(sizer);
    uint64_t total = 0;
    for (const ModeDescriptor& mode : module_mode_map(twiddle_module(sizer.module).layout)) {
        const TwiddleLevels& e = sizer.entry(mode.p, mode.b);
        if (e.used) total += round_up_64(table_pair_bytes(mode, e.bk_levels, e.ck_levels));
    }
    return total;
}

void build_twiddle_tables(const TwiddleSizer& sizer, void* base, void* tables) {
    if (sizer.module == TransformModule::vst) {
        place_module_tables_vst(base, sizer, tables);
        return;
    }
    const ModuleLayout& layout = twiddle_module(sizer.module).layout;
    const std::span<const ModeDescriptor> map = module_mode_map(layout);
    setup_module_records(base, sizer, layout, map);
    build_module_records(base, tables, layout, map);
}

}  // namespace kvp
