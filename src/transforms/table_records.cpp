#include "transforms/table_records.h"

#include <cstring>

#include "core/raise.h"
#include "multiply/table_sizers.h"

namespace kvp {

TableRecord& module_record(void* base, const ModuleLayout& layout, uint32_t p, uint32_t b) {
    uint64_t index = uint64_t(p - layout.min_mode) * 4 + b / 2;
    return *reinterpret_cast<TableRecord*>(static_cast<unsigned char*>(base) + index * layout.record_bytes);
}

const TableRecord& module_record(const void* base, const ModuleLayout& layout, uint32_t p, uint32_t b) {
    return module_record(const_cast<void*>(base), layout, p, b);
}

void setup_module_records(void* base, const TwiddleSizer& sizer, const ModuleLayout& layout,
                          std::span<const ModeDescriptor> map, RecordSetup setup) {
    std::memset(base, 0, layout.base_bytes);
    for (const ModeDescriptor& mode : map) {
        if (mode.p < layout.min_mode || mode.p > layout.max_mode) {
            throw_invalid_parameters("", "Out-of-bounds.");
        }
        const TwiddleLevels& entry = sizer.entry(mode.p, mode.b);
        TableLevels levels{entry.bk_levels, entry.ck_levels};
        setup(&module_record(base, layout, mode.p, mode.b), mode, entry.used ? &levels : nullptr);
    }
}

void* build_module_records(void* base, void* tables, const ModuleLayout& layout,
                           std::span<const ModeDescriptor> map, RecordBuild build) {
    void* cursor = tables;
    for (const ModeDescriptor& mode : map) {
        cursor = build(&module_record(base, layout, mode.p, mode.b), cursor, mode.p);
    }
    return cursor;
}

void standin_tables_setup(void* record, const ModeDescriptor& mode, const TableLevels* levels) {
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

void* standin_build_tables(void* record, void* pointer, PairBytes bytes) {
    TableRecord& header = *static_cast<TableRecord*>(record);
    if (header.has_levels == 0) return pointer;
    ModeDescriptor mode{header.p, header.b};
    header.tables = pointer;
    header.table_bytes = round_up_64(bytes(mode, header.bk_levels, header.ck_levels));
    return static_cast<unsigned char*>(pointer) + header.table_bytes;
}

}  // namespace kvp
