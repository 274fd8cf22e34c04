/*
 * Sizes, sets up and builds Code 17's part of the module tables. c17_mark_table_levels must run
 * first, since setup reads the level counts from the sizer. Setup and build then walk the same
 * layout and mode map, so both visit the same records.
 */
#include "transforms/c17/c17_tables.h"

#include "multiply/table_sizers.h"
#include "transforms/c17/c17_params.h"

namespace kvp {

C17ModuleTables c17_module_tables;

namespace {

constexpr FullModeMap<c17_layout.min_mode, c17_layout.max_mode> mode_map;

uint64_t pair_bytes(const ModeDescriptor& mode, uint32_t bk_levels, uint32_t ck_levels) {
    return C17Tables::bytes_needed(mode, bk_levels, ck_levels);
}

}  // namespace

std::span<const ModeDescriptor> c17_mode_map() { return mode_map.pairs; }

// Stand-in: no tables until the transform exists.
uint64_t C17Tables::bytes_needed(const ModeDescriptor& mode, uint32_t bk_levels, uint32_t ck_levels) {
    return 0;
}

void c17_tables_setup(void* record, const ModeDescriptor& mode, const TableLevels* levels) {
    standin_tables_setup(record, mode, levels);
}

void* c17_build_tables(void* record, void* pointer, uint32_t p) {
    return standin_build_tables(record, pointer, pair_bytes);
}

void setup_module_tables_c17(void* base, const TwiddleSizer& sizer) {
    setup_module_records(base, sizer, c17_layout, c17_mode_map(), c17_tables_setup);
}

void* build_module_tables_c17(void* base, void* tables) {
    return build_module_records(base, tables, c17_layout, c17_mode_map(), c17_build_tables);
}

void c17_mark_table_levels(TwiddleSizer& sizer, const std::vector<ParamRow>& rows) {
    for (const ParamRow& row : rows) {
        // A row counts as tuned only when all three values are set; otherwise both level counts
        // are 0. With pbk = 1, bk = 2 and ck = 3 it marks 3 and 3.
        bool tuned = row.pbk != 0 && row.bk != 0 && row.ck != 0;
        uint32_t bk_levels = tuned ? uint32_t(row.pbk + row.bk) : 0;
        uint32_t ck_levels = tuned ? uint32_t(row.ck) : 0;
        sizer.mark_levels(uint32_t(row.p), uint32_t(row.m), bk_levels, ck_levels);
        // Tested after marking, so the row that reaches the limit is still marked and later rows
        // are not.
        if (cbitlen(row, c17_unit_bits) >= sizer.limit) return;
    }
}

}  // namespace kvp
