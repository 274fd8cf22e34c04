// The table records of the integer transform modules: one record per (p, b)
// pair at base + ((p - min_mode) * 4 + b / 2) * record_bytes, records in
// ascending (p, b) order, and the shared walks that set them up and build
// their tables.
//
// Stand-in: the record contents, the mode descriptors' prime data and the
// table byte counts belong to the transform modules, which do not exist yet.
// Until then a record holds only the header below and every pair needs 0
// table bytes, so the walks place nothing beyond the records.
#pragma once

#include <cstdint>
#include <span>

#include "core/sizes.h"

namespace kvp {

class TwiddleSizer;

struct ModuleLayout {
    uint64_t base_bytes;
    uint64_t record_bytes;
    uint32_t min_mode;
    uint32_t max_mode;
};

inline constexpr ModuleLayout ntt32_layout{3584, 128, 3, 9};
inline constexpr ModuleLayout ntt64_layout{9216, 256, 3, 11};
inline constexpr ModuleLayout vst_layout{36864, 1152, 4, 11};
inline constexpr ModuleLayout c17_layout{19200, 800, 4, 9};

// One (p, b) pair of a module's mode map.
struct ModeDescriptor {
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
    uint32_t reserved;
    void* tables;  // where the build put them; null before
    uint64_t table_bytes;
};

// The static record block of a module, written at start-up.
template <uint64_t Bytes>
struct alignas(64) ModuleRecordBlock {
    unsigned char data[Bytes];
};

// Every (p, b) with p from min_mode to max_mode and b in 1, 3, 5, 7, ascending.
template <uint32_t MinMode, uint32_t MaxMode>
struct FullModeMap {
    ModeDescriptor pairs[(MaxMode - MinMode + 1) * 4];
    constexpr FullModeMap() : pairs{} {
        uint32_t i = 0;
        for (uint32_t p = MinMode; p <= MaxMode; p++) {
            for (uint32_t b = 1; b <= 7; b += 2) pairs[i++] = ModeDescriptor{p, b};
        }
    }
};


TableRecord& module_record(void* base, const ModuleLayout& layout, uint32_t p, uint32_t b);
const TableRecord& module_record(const void* base, const ModuleLayout& layout, uint32_t p, uint32_t b);

using RecordSetup = void (*)(void* record, const ModeDescriptor& mode, const TableLevels* levels);
using RecordBuild = void* (*)(void* record, void* pointer, uint32_t p);
using PairBytes = uint64_t (*)(const ModeDescriptor& mode, uint32_t bk_levels, uint32_t ck_levels);

// Clears layout.base_bytes at base, then sets up the record of every pair of
// the map in order, with the sizer's levels where its entry is used. A pair
// whose p lies outside the layout's modes raises InvalidParametersException
// with an empty operation name and "Out-of-bounds.".
void setup_module_records(void* base, const TwiddleSizer& sizer, const ModuleLayout& layout,
                          std::span<const ModeDescriptor> map, RecordSetup setup);

// Builds the tables of every record of the map, in order, from `tables` on;
// returns the end of the last one.
void* build_module_records(void* base, void* tables, const ModuleLayout& layout,
                           std::span<const ModeDescriptor> map, RecordBuild build);

// The record set-up and build shared by the modules until they have their own.
void standin_tables_setup(void* record, const ModeDescriptor& mode, const TableLevels* levels);
void* standin_build_tables(void* record, void* pointer, PairBytes bytes);

}  // namespace kvp
