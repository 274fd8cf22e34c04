#include "transforms/vst/vst_module.h"

#include "transforms/vst/drivers/vst_drivers.h"
#include "transforms/vst/drivers/vst_swap_kernel.h"
#include "transforms/vst/kernels/vst_block_kernel.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/kernels/vst_stage_kernels.h"
#include "transforms/vst/tables/vst_tables.h"
#include "transforms/vst/vst_params.h"

namespace kvp {

Broadcast64 vst_two_pow48_a;
Broadcast64 vst_two_pow48_b;
Broadcast64 vst_two_pow_minus48;
Broadcast64 vst_two_pow52;
Broadcast64 vst_one;
Broadcast64 vst_zero;

namespace {

constexpr RowRange vst_default_ranges[] = {
    {7, 1, 11, 11}, {7, 3, 39, 39}, {8, 1, 11, 11}, {8, 3, 10, 39}, {9, 1, 11, 40}, {9, 3, 10, 39}, {9, 5, 38, 38},
    {9, 7, 9, 37}, {10, 1, 11, 39}, {10, 3, 10, 39}, {10, 5, 9, 38}, {10, 7, 9, 37}, {11, 1, 11, 39}, {11, 3, 10, 38},
    {11, 5, 9, 38}, {11, 7, 9, 37},
};

// Tuning results, in increasing cbitlen.
constexpr ParamRow vst_tuned_data[] = {
    {7, 1, 9, 5, 4, 8}, {8, 1, 9, 5, 4, 8}, {9, 1, 9, 5, 4, 9}, {10, 1, 9, 5, 3, 8}, {11, 1, 9, 5, 3, 8},
    {8, 3, 8, 4, 8, 8}, {7, 1, 10, 5, 4, 8}, {8, 1, 10, 5, 4, 8}, {9, 1, 10, 5, 4, 8}, {7, 3, 9, 4, 3, 8},
    {11, 1, 10, 5, 4, 8}, {8, 3, 9, 4, 3, 8}, {7, 1, 11, 7, 7, 8}, {8, 1, 11, 5, 4, 9}, {9, 1, 11, 5, 4, 9},
    {10, 1, 11, 5, 4, 9}, {11, 1, 11, 5, 4, 9}, {8, 3, 10, 5, 4, 8}, {7, 1, 12, 5, 4, 9}, {8, 1, 12, 5, 4, 9},
    {9, 1, 12, 5, 4, 9}, {10, 1, 12, 5, 4, 9}, {11, 1, 12, 5, 4, 9}, {8, 3, 11, 5, 4, 9}, {7, 1, 13, 5, 5, 9},
    {10, 3, 11, 5, 4, 9}, {8, 1, 13, 5, 5, 9}, {11, 3, 11, 5, 4, 9}, {9, 1, 13, 5, 5, 9}, {10, 1, 13, 5, 5, 9},
    {11, 1, 13, 5, 5, 9}, {8, 3, 12, 5, 4, 9}, {9, 3, 12, 5, 4, 9}, {10, 3, 12, 5, 4, 9}, {8, 1, 14, 5, 5, 9},
    {11, 3, 12, 5, 4, 9}, {10, 7, 11, 5, 4, 9}, {11, 7, 11, 5, 4, 9}, {10, 1, 14, 5, 5, 9}, {11, 1, 14, 5, 5, 9},
    {8, 3, 13, 5, 5, 9}, {10, 5, 12, 5, 4, 9}, {7, 1, 15, 5, 5, 10}, {11, 5, 12, 5, 4, 9}, {10, 3, 13, 5, 5, 9},
    {8, 1, 15, 5, 5, 10}, {11, 3, 13, 5, 5, 9}, {9, 1, 15, 5, 5, 10}, {10, 1, 15, 5, 5, 10}, {11, 1, 15, 5, 5, 10},
    {8, 3, 14, 5, 5, 9}, {10, 5, 13, 5, 5, 9}, {9, 3, 14, 5, 5, 9}, {11, 5, 13, 5, 5, 9}, {10, 3, 14, 5, 5, 9},
    {11, 3, 14, 5, 5, 9}, {9, 1, 16, 5, 6, 10}, {7, 3, 15, 5, 5, 10}, {11, 1, 16, 5, 6, 10}, {8, 3, 15, 5, 5, 10},
    {10, 5, 14, 5, 5, 9}, {9, 3, 15, 5, 5, 10}, {11, 5, 14, 5, 5, 9}, {10, 3, 15, 5, 5, 10}, {11, 3, 15, 5, 5, 10},
    {9, 1, 17, 5, 6, 10}, {7, 3, 16, 5, 6, 10}, {11, 1, 17, 5, 6, 10}, {8, 3, 16, 5, 6, 10}, {10, 5, 15, 5, 5, 10},
    {9, 3, 16, 5, 6, 10}, {11, 5, 15, 5, 5, 10}, {10, 3, 16, 5, 6, 10}, {11, 3, 16, 5, 6, 10}, {9, 1, 18, 5, 6, 10},
    {7, 3, 17, 5, 6, 10}, {11, 1, 18, 5, 6, 10}, {8, 3, 17, 5, 6, 10}, {10, 5, 16, 5, 6, 10}, {9, 3, 17, 5, 6, 10},
    {11, 5, 16, 5, 6, 10}, {10, 3, 17, 5, 6, 10}, {11, 3, 17, 5, 6, 10}, {9, 1, 19, 6, 7, 11}, {7, 3, 18, 5, 6, 10},
    {9, 5, 17, 5, 6, 10}, {8, 3, 18, 5, 6, 10}, {9, 3, 18, 5, 6, 10}, {11, 5, 17, 5, 6, 10}, {10, 3, 18, 5, 6, 10},
    {8, 1, 20, 6, 7, 11}, {11, 3, 18, 5, 6, 10}, {9, 1, 20, 6, 7, 11}, {10, 1, 20, 6, 7, 11}, {11, 1, 20, 6, 7, 11},
    {8, 3, 19, 6, 7, 11}, {10, 5, 18, 5, 6, 10}, {9, 3, 19, 6, 7, 11}, {11, 5, 18, 5, 6, 10}, {10, 3, 19, 6, 7, 11},
    {8, 1, 21, 6, 7, 11}, {11, 3, 19, 6, 7, 11}, {9, 1, 21, 6, 7, 11}, {10, 1, 21, 6, 7, 11}, {11, 1, 21, 6, 7, 11},
    {8, 3, 20, 6, 7, 11}, {10, 5, 19, 5, 7, 11}, {9, 3, 20, 6, 7, 11}, {11, 5, 19, 5, 7, 11}, {10, 3, 20, 6, 7, 11},
    {8, 1, 22, 6, 7, 11}, {11, 3, 20, 6, 7, 11}, {9, 1, 22, 6, 7, 11}, {10, 1, 22, 6, 7, 11}, {11, 1, 22, 6, 7, 11},
    {8, 3, 21, 6, 7, 11}, {10, 5, 20, 5, 7, 11}, {9, 3, 21, 6, 7, 11}, {11, 5, 20, 5, 7, 11}, {10, 3, 21, 6, 7, 11},
    {8, 1, 23, 6, 8, 11}, {11, 3, 21, 6, 7, 11}, {9, 1, 23, 6, 8, 11}, {10, 1, 23, 6, 8, 11}, {11, 1, 23, 6, 8, 11},
    {8, 3, 22, 6, 7, 11}, {7, 1, 24, 6, 8, 12}, {8, 1, 24, 6, 8, 12}, {11, 3, 22, 6, 3, 10}, {10, 7, 21, 5, 7, 11},
    {9, 1, 24, 6, 8, 12}, {11, 7, 21, 5, 7, 11}, {10, 1, 24, 6, 8, 12}, {11, 1, 24, 6, 8, 12}, {8, 3, 23, 6, 8, 11},
    {7, 1, 25, 5, 10, 13}, {11, 5, 22, 5, 7, 11}, {10, 3, 23, 6, 8, 11}, {9, 7, 22, 5, 7, 11}, {11, 3, 23, 6, 8, 11},
    {10, 7, 22, 5, 7, 11}, {9, 1, 25, 6, 8, 12}, {11, 7, 22, 5, 7, 11}, {7, 3, 24, 6, 8, 12}, {9, 5, 23, 5, 8, 11},
    {8, 3, 24, 6, 8, 12}, {10, 5, 23, 5, 8, 11}, {9, 3, 24, 6, 8, 12}, {11, 5, 23, 5, 8, 11}, {10, 3, 24, 6, 8, 12},
    {9, 7, 23, 5, 8, 11}, {11, 3, 24, 6, 8, 12}, {9, 1, 26, 6, 9, 12}, {11, 7, 23, 5, 8, 11}, {7, 3, 25, 6, 8, 12},
    {11, 1, 26, 6, 9, 12}, {8, 3, 25, 6, 8, 12}, {10, 5, 24, 5, 8, 12}, {9, 3, 25, 6, 8, 12}, {11, 5, 24, 5, 8, 12},
    {10, 3, 25, 6, 8, 12}, {8, 1, 27, 7, 9, 12}, {11, 3, 25, 6, 8, 12}, {9, 1, 27, 7, 9, 12}, {11, 7, 24, 5, 8, 12},
    {7, 3, 26, 6, 9, 12}, {11, 1, 27, 7, 9, 12}, {8, 3, 26, 6, 9, 12}, {10, 5, 25, 5, 8, 12}, {9, 3, 26, 6, 9, 12},
    {11, 5, 25, 5, 8, 12}, {10, 3, 26, 6, 9, 12}, {8, 1, 28, 7, 9, 13}, {11, 3, 26, 6, 9, 12}, {9, 1, 28, 7, 9, 13},
    {7, 3, 27, 6, 9, 12}, {11, 1, 28, 7, 9, 13}, {8, 3, 27, 6, 9, 12}, {10, 5, 26, 5, 9, 12}, {9, 3, 27, 6, 9, 12},
    {11, 5, 26, 5, 9, 12}, {10, 3, 27, 6, 9, 12}, {8, 1, 29, 7, 10, 13}, {11, 3, 27, 6, 9, 12}, {9, 1, 29, 7, 10, 13},
    {11, 7, 26, 5, 9, 12}, {10, 1, 29, 7, 10, 13}, {11, 1, 29, 7, 10, 13}, {8, 3, 28, 6, 9, 13}, {10, 5, 27, 5, 9, 12},
    {9, 3, 28, 6, 9, 13}, {11, 5, 27, 5, 9, 12}, {10, 3, 28, 5, 7, 10}, {8, 1, 30, 6, 9, 10},
};

constexpr ModePair vst_enabled_data[] = {
    {7, 1}, {7, 3}, {8, 1}, {8, 3}, {9, 1}, {9, 3}, {9, 5}, {9, 7}, {10, 1}, {10, 3}, {10, 5}, {10, 7}, {11, 1},
    {11, 3}, {11, 5}, {11, 7},
};

constexpr BroadcastValue vst_constants[] = {
    {&vst_two_pow48_a, 0x42f0000000000000}, {&vst_two_pow48_b, 0x42f0000000000000},
    {&vst_two_pow_minus48, 0x3cf0000000000000}, {&vst_two_pow52, 0x4330000000000000},
    {&vst_one, 0x3ff0000000000000}, {&vst_zero, 0},
};

constexpr ModuleLayout vst_module_layout{36864, 1152, 4, 11};

static_assert(vst_module_layout.base_bytes == sizeof(VstModuleTable));
static_assert(vst_module_layout.record_bytes == sizeof(VstTables));

// The records are its own descriptors (VstTables), read into the shared
// header's fields: levels set when the column levels are, tables the first
// prime record.
TableRecord vst_record_view(const TwiddleModule&, const void* base, uint32_t p, uint32_t b) {
    const VstTables& tables = vst_table_record(base, int32_t(p), int32_t(b));
    const uint64_t bytes = tables.prime_records != nullptr ? VstTableSpec::bytes(*tables.spec, tables.levels()) : 0;
    // Coefficients reach 2 << (exponent + log2 base) before they fail.
    return table_record_header(uint32_t(tables.primes), uint32_t(tables.base), tables.max_fused_total,
                               tables.max_column_levels, uint32_t(tables.log2_base), tables.prime_records, bytes);
}

void vst_build_tables(const TwiddleSizer& sizer, void* base, void* tables) {
    place_module_tables_vst(base, sizer, tables);
}

constexpr ModuleRecordForm vst_records{{vst_table_bytes, vst_build_tables}, setup_module_tables_vst, vst_record_view};

bool vst_has_kernel(int32_t base, int32_t kernel_levels) { return vst_kernel_lookup(base, kernel_levels) != nullptr; }

}  // namespace

// Largest product: 81 * 2^42 bits, row (10, 3, 39).
constinit ModuleDescriptor vst_module{
    .tag = vst_tag, .name = "VST Algorithm", .version = "VSTv2", .description = "VST Algorithm",
    .max_bits = uint64_t(81) << 42,
    .stages = vst_stage_family,
    .sizing = {.layout = vst_module_layout, .unit_bits = 48, .levels = vst_level_rule,
               .row_refused = vst_row_refused},
    .rows = {.default_ranges = vst_default_ranges, .tuned = vst_tuned_data, .enabled = vst_enabled_data},
    // The spectra pack 16 points in 3 units.
    .transform = {.point_bits = 24, .row_bytes = 96, .units_per_16 = 4, .spectrum_units = 3},
    .stress = {"Vector Transform", "AVX2 Float", 7, 3, 7},
    .tuning = {.has_kernel = vst_has_kernel},
    .record_form = &vst_records,
    .constants = vst_constants,
    .drivers = vst_ntt_drivers,
    .far_form = true,
    .swap_drivers = vst_swap_drivers,
    .start_tables = true,
};

}  // namespace kvp
