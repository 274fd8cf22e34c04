// The table records of the 32-bit NTT module: the static records the module's
// transform objects read, their set-up and table build, and the walk that
// marks a sizer for the module's parameter rows.
//
// Stand-in: the per-pair table bytes, the record set-up and the table build
// below are placeholders until the module's transforms exist (0 table bytes;
// a record holds only its header). The layout, order and walks are final.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "multiply/param_row.h"
#include "transforms/table_records.h"

namespace kvp {

class TwiddleSizer;

using Ntt32ModuleTables = ModuleRecordBlock<ntt32_layout.base_bytes>;
// Written once at start-up for the module's largest size; read-only after.
extern Ntt32ModuleTables ntt32_module_tables;

// The module's (p, b) pairs in ascending order.
std::span<const ModeDescriptor> ntt32_mode_map();

// The table bytes of one pair for its levels, a multiple of 64.
struct Ntt32Tables {
    static uint64_t bytes(const ModeDescriptor& mode, uint32_t bk_levels, uint32_t ck_levels);
};

// Writes the record of one pair; without levels the record has no tables.
void ntt32_tables_setup(void* record, const ModeDescriptor& mode, const TableLevels* levels);
// Builds the tables of a record with levels at pointer and returns the end;
// a record without levels returns pointer.
void* ntt32_build_tables(void* record, void* pointer, uint32_t p);

// Writes every record of the module at base from the sizer's levels.
void setup_module_tables_n32(void* base, const TwiddleSizer& sizer);
// Builds the tables of every record with levels from `tables` on, in mode
// map order; returns the end of the last one.
void* build_module_tables_n32(void* base, void* tables);

// Marks the sizer for each row in order (pbk + bk and ck, or the defaults
// when any of the three is 0), stopping after the first row whose length
// reaches the sizer's limit.
void ntt32_mark_table_levels(TwiddleSizer& sizer, const std::vector<ParamRow>& rows);

// The record of (p, b) in a record block of this module.
inline const TableRecord& ntt32_record(const void* base, uint32_t p, uint32_t b) {
    return module_record(base, ntt32_layout, p, b);
}

}  // namespace kvp
