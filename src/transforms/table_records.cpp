/*
 * Lays out one header record per (p, b) pair in a caller's block, then deals out table space to
 * the records that have levels. Set-up copies the sizer's level counts into the headers, and the
 * build takes them from there while it moves a cursor along the table memory, so set-up has to run
 * first. Both walks follow the same mode map, and shared_record_form ties them to the byte count
 * and the record reader.
 */
#include "transforms/table_records.h"

#include <cstring>

#include "core/raise.h"
#include "core/sizes.h"

namespace kvp {

namespace {

// Every pair a level table has room for, p from 0 to 11; a module's mode map
// is a run of it.
struct AllModes {
    ModeMapEntry pairs[TwiddleSizer::mode_slots * 4];
    constexpr AllModes() : pairs{} {
        uint32_t i = 0;
        for (uint32_t p = 0; p < TwiddleSizer::mode_slots; p++) {
            for (uint32_t b = 1; b <= 7; b += 2) pairs[i++] = ModeMapEntry{p, b};
        }
    }
};

constexpr AllModes all_modes;

}  // namespace

std::span<const ModeMapEntry> module_mode_map(const ModuleLayout& layout) {
    // The array holds four pairs per p, so modes 2 to 4 give offset 8 and 12 pairs. min_mode must
    // not exceed max_mode, and max_mode must stay below mode_slots, or the run leaves the array.
    return std::span<const ModeMapEntry>(all_modes.pairs)
        .subspan(layout.min_mode * 4, (layout.max_mode - layout.min_mode + 1) * 4);
}

TableRecord& module_record(void* base, const ModuleLayout& layout, uint32_t p, uint32_t b) {
    // b / 2 turns 1, 3, 5, 7 into 0 to 3: with min_mode 3, the pair p = 5, b = 7 gets index 11.
    // The subtraction is unsigned, so p must not be below min_mode.
    uint64_t index = uint64_t(p - layout.min_mode) * 4 + b / 2;
    return *reinterpret_cast<TableRecord*>(static_cast<unsigned char*>(base) + index * layout.record_bytes);
}

const TableRecord& module_record(const void* base, const ModuleLayout& layout, uint32_t p, uint32_t b) {
    return module_record(const_cast<void*>(base), layout, p, b);
}

// Header records: no tables of their own.
uint64_t table_pair_bytes(const ModeMapEntry&, uint32_t, uint32_t) { return 0; }

void table_record_setup(void* record, const ModeMapEntry& mode, const TableLevels* levels) {
    TableRecord header{};
    header.p = mode.p;
    header.b = mode.b;
    if (levels != nullptr) {
        header.bk_levels = levels->bk_levels;
        header.ck_levels = levels->ck_levels;
        header.has_levels = 1;
    }
    // Replaces the header and leaves the record's bytes after it alone; tables stays null and
    // table_bytes 0 until the build.
    std::memcpy(record, &header, sizeof header);
}

void* table_record_build(void* record, void* pointer, uint32_t) {
    TableRecord& header = *static_cast<TableRecord*>(record);
    if (header.has_levels == 0) return pointer;
    ModeMapEntry mode{header.p, header.b};
    header.tables = pointer;
    // The stored size is the rounded one, so the next record's tables start on the same 64-byte
    // alignment as these.
    header.table_bytes = round_up_64(table_pair_bytes(mode, header.bk_levels, header.ck_levels));
    return static_cast<unsigned char*>(pointer) + header.table_bytes;
}

void setup_module_records(void* base, const TwiddleSizer& sizer, const ModuleLayout& layout,
                          std::span<const ModeMapEntry> map) {
    std::memset(base, 0, layout.base_bytes);
    for (const ModeMapEntry& mode : map) {
        // Tested before module_record is called, whose unsigned index would wrap for a p below
        // min_mode.
        if (mode.p < layout.min_mode || mode.p > layout.max_mode) {
            throw_invalid_parameters("", "Out-of-bounds.");
        }
        const TwiddleLevels& entry = sizer.entry(mode.p, mode.b);
        TableLevels levels{entry.bk_levels, entry.ck_levels};
        table_record_setup(&module_record(base, layout, mode.p, mode.b), mode, entry.used ? &levels : nullptr);
    }
}

void* build_module_records(void* base, void* tables, const ModuleLayout& layout,
                           std::span<const ModeMapEntry> map) {
    void* cursor = tables;
    for (const ModeMapEntry& mode : map) {
        cursor = table_record_build(&module_record(base, layout, mode.p, mode.b), cursor, mode.p);
    }
    return cursor;
}

namespace {

uint64_t shared_table_bytes(const TwiddleSizer& sizer) {
    uint64_t total = 0;
    for (const ModeMapEntry& mode : module_mode_map(sizer.module->layout)) {
        const TwiddleLevels& e = sizer.entry(mode.p, mode.b);
        // Adds the same rounded sizes for the same used entries as the build, so the sum equals
        // the distance the build's cursor moves.
        if (e.used) total += round_up_64(table_pair_bytes(mode, e.bk_levels, e.ck_levels));
    }
    return total;
}

void setup_shared_records(void* base, const TwiddleSizer& sizer) {
    const ModuleLayout& layout = sizer.module->layout;
    setup_module_records(base, sizer, layout, module_mode_map(layout));
}

void build_shared_tables(const TwiddleSizer& sizer, void* base, void* tables) {
    setup_shared_records(base, sizer);
    const ModuleLayout& layout = sizer.module->layout;
    build_module_records(base, tables, layout, module_mode_map(layout));
}

TableRecord shared_record_view(const TwiddleModule& module, const void* base, uint32_t p, uint32_t b) {
    return module_record(base, module.layout, p, b);
}

}  // namespace

const ModuleRecordForm shared_record_form{
    {shared_table_bytes, build_shared_tables}, setup_shared_records, shared_record_view};

}  // namespace kvp
