#include "transforms/ntt64/ntt64_tables.h"

#include "multiply/table_sizers.h"
#include "transforms/ntt64/ntt64_params.h"

namespace kvp {

Ntt64ModuleTables ntt64_module_tables;

namespace {

constexpr FullModeMap<ntt64_layout.min_mode, ntt64_layout.max_mode> mode_map;

uint64_t pair_bytes(const ModeDescriptor& mode, uint32_t bk_levels, uint32_t ck_levels) {
    return Ntt64TableSpec::bytes(mode, bk_levels, ck_levels);
}

}  // namespace

std::span<const ModeDescriptor> ntt64_mode_map() { return mode_map.pairs; }

// Stand-in: no tables until the transform exists.
uint64_t Ntt64TableSpec::bytes(const ModeDescriptor& mode, uint32_t bk_levels, uint32_t ck_levels) {
    return 0;
}

void ntt64_tables_setup(void* record, const ModeDescriptor& mode, const TableLevels* levels) {
    standin_tables_setup(record, mode, levels);
}

void* Ntt64Tables::build(void* record, void* pointer, uint32_t p) {
    return standin_build_tables(record, pointer, pair_bytes);
}

void setup_module_tables_n64(void* base, const TwiddleSizer& sizer) {
    setup_module_records(base, sizer, ntt64_layout, ntt64_mode_map(), ntt64_tables_setup);
}

void* build_module_tables_n64(void* base, void* tables) {
    return build_module_records(base, tables, ntt64_layout, ntt64_mode_map(), Ntt64Tables::build);
}

void ntt64_mark_table_levels(TwiddleSizer& sizer, const std::vector<ParamRow>& rows) {
    for (const ParamRow& row : rows) {
        bool tuned = row.pbk != 0 && row.bk != 0 && row.ck != 0;
        uint32_t bk_levels = tuned ? uint32_t(row.pbk + row.bk) : 0;
        uint32_t ck_levels = tuned ? uint32_t(row.ck) : 0;
        sizer.mark_levels(uint32_t(row.p), uint32_t(row.m), bk_levels, ck_levels);
        if (cbitlen(row, ntt64_unit_bits) >= sizer.limit) return;
    }
}

}  // namespace kvp
