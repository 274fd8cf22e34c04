// The table records of the integer transform modules: one record per (p, b)
// pair at base + ((p - min_mode) * 4 + b / 2) * record_bytes, records in
// ascending (p, b) order, and the walks that set them up and build their
// tables, the same for every module whose records are these.
//
// Every module of the program brings its own record form (its prime
// records and tables). The shared form below is the default of a module
// that brings none, such as a test's own: a record holds only the header
// below and every pair needs 0 table bytes, so the walks place nothing
// beyond the records.
#pragma once

#include <cstdint>
#include <span>

#include "multiply/twiddle_sizer.h"

namespace kvp {

// One (p, b) pair of a module's mode map.
struct ModeMapEntry {
    uint32_t p;
    uint32_t b;
};

struct TableLevels {
    uint32_t bk_levels;
    uint32_t ck_levels;
};

// The start of every record.
struct TableRecord {
    uint32_t p;
    uint32_t b;
    uint32_t bk_levels;  // both 0 when the record has no levels
    uint32_t ck_levels;
    uint32_t has_levels;
    uint32_t bound;  // added to the point levels by the coefficient check; 0 until the modules fill it
    void* tables;  // where the build put them; null before
    uint64_t table_bytes;
};

// The header of a module whose records are its own descriptors, read from
// their fields: levels count when ck_levels is set; table_bytes is the
// caller's figure for `tables` (0 while it is null).
inline TableRecord table_record_header(uint32_t p, uint32_t b, uint32_t bk_levels, uint32_t ck_levels, uint32_t bound,
                                       void* tables, uint64_t table_bytes) {
    TableRecord header{};
    header.p = p;
    header.b = b;
    header.bk_levels = bk_levels;
    header.ck_levels = ck_levels;
    header.has_levels = ck_levels != 0 ? 1 : 0;
    header.bound = bound;
    header.tables = tables;
    header.table_bytes = table_bytes;
    return header;
}

// Every (p, b) with p from the layout's min_mode to its max_mode and b in
// 1, 3, 5, 7, ascending.
std::span<const ModeMapEntry> module_mode_map(const ModuleLayout& layout);

TableRecord& module_record(void* base, const ModuleLayout& layout, uint32_t p, uint32_t b);
const TableRecord& module_record(const void* base, const ModuleLayout& layout, uint32_t p, uint32_t b);
// The table bytes of one pair for its levels, a multiple of 64.
uint64_t table_pair_bytes(const ModeMapEntry& mode, uint32_t bk_levels, uint32_t ck_levels);
// Writes the record of one pair; without levels the record has no tables.
void table_record_setup(void* record, const ModeMapEntry& mode, const TableLevels* levels);
// Builds the tables of a record with levels at pointer and returns the end;
// a record without levels returns pointer.
void* table_record_build(void* record, void* pointer, uint32_t p);

// Clears layout.base_bytes at base, then sets up the record of every pair of
// the map in order, with the sizer's levels where its entry is used. A pair
// whose p lies outside the layout's modes raises InvalidParametersException
// with an empty operation name and "Out-of-bounds.".
void setup_module_records(void* base, const TwiddleSizer& sizer, const ModuleLayout& layout,
                          std::span<const ModeMapEntry> map);

// Builds the tables of every record of the map, in order, from `tables` on;
// returns the end of the last one.
void* build_module_records(void* base, void* tables, const ModuleLayout& layout,
                           std::span<const ModeMapEntry> map);

// How a module's records are set up, built and read: its table bytes and
// build (TwiddleTables), the set-up of the records alone (their static
// block at start-up: no tables) and the header of (p, b)'s record in a
// record block, by value.
struct ModuleRecordForm : TwiddleTables {
    void (*setup)(void* base, const TwiddleSizer& sizer);
    TableRecord (*view)(const TwiddleModule& module, const void* base, uint32_t p, uint32_t b);
};

// The records of this file: a header per pair at its place in the layout,
// the walks above over the layout's mode map.
extern const ModuleRecordForm shared_record_form;

}  // namespace kvp
