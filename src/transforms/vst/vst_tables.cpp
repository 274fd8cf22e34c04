/*
 * Connects the Vector Transform's tables to the module-wide sizing, setup and build routines.
 * Setup and build hand over the same layout and mode map and differ in the callback applied to a
 * record. Setup takes the sizer as const, so the levels the parameter rows need must be marked
 * before it runs.
 */
#include "transforms/vst/vst_tables.h"

#include "multiply/table_sizers.h"
#include "transforms/vst/vst_params.h"

namespace kvp {

VstModuleTables vst_module_tables;

namespace {

constexpr FullModeMap<vst_layout.min_mode, vst_layout.max_mode> mode_map;

uint64_t pair_bytes(const ModeDescriptor& mode, uint32_t bk_levels, uint32_t ck_levels) {
    return VstTableSpec::bytes(mode, bk_levels, ck_levels);
}

}  // namespace

std::span<const ModeDescriptor> vst_mode_map() { return mode_map.pairs; }

// Stand-in: no tables until the transform exists.
uint64_t VstTableSpec::bytes(const ModeDescriptor& mode, uint32_t bk_levels, uint32_t ck_levels) {
    return 0;
}

void vst_tables_setup(void* record, const ModeDescriptor& mode, const TableLevels* levels) {
    standin_tables_setup(record, mode, levels);
}

void* VstTables::build(void* record, void* pointer, uint32_t p) {
    return standin_build_tables(record, pointer, pair_bytes);
}

void setup_module_tables_vst(void* base, const TwiddleSizer& sizer) {
    setup_module_records(base, sizer, vst_layout, vst_mode_map(), vst_tables_setup);
}

void* build_module_tables_vst(void* base, void* tables) {
    return build_module_records(base, tables, vst_layout, vst_mode_map(), VstTables::build);
}

void vst_mark_table_levels(TwiddleSizer& sizer, const std::vector<ParamRow>& rows) {
    for (const ParamRow& row : rows) {
        // A row counts as tuned when all three values are nonzero; otherwise both level counts go
        // in as 0. For example pbk 2, bk 5, ck 6 marks levels 7 and 6.
        bool tuned = row.pbk != 0 && row.bk != 0 && row.ck != 0;
        uint32_t bk_levels = tuned ? uint32_t(row.pbk + row.bk) : 0;
        uint32_t ck_levels = tuned ? uint32_t(row.ck) : 0;
        sizer.mark_levels(uint32_t(row.p), uint32_t(row.m), bk_levels, ck_levels);
        // Tested after marking, so the first row that reaches the limit is still included. Later
        // rows are not looked at, which relies on the rows being ordered by length.
        if (cbitlen(row, vst_unit_bits) >= sizer.limit) return;
    }
}

}  // namespace kvp
