/*
 * Defines the descriptor through which this transform is registered with the generic transform
 * code, together with the constants it refers to. The descriptor gathers sizing rules, parameter
 * rows, tuning data, the record form and both driver sets. It is constant-initialized, so it is
 * ready before any dynamic initialization runs.
 */
#include "transforms/vst/vst_module.h"

#include "transforms/ntt/ntt_module_parts.h"
#include "transforms/vst/drivers/vst_drivers.h"
#include "transforms/vst/drivers/vst_swap_kernel.h"
#include "transforms/vst/kernels/vst_block_kernel.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/kernels/vst_stage_kernels.h"
#include "transforms/vst/tables/vst_tables.h"
#include "transforms/vst/vst_params.h"
#include "transforms/vst/vst_tuned_rows.h"

namespace kvp {

// These objects get their bit patterns through the address list in vst_constants, so a constant
// added here needs an entry there too.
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

// The pairs equal the first two numbers of the entries in vst_default_ranges, in the same order;
// keep both lists in step.
constexpr ModePair vst_enabled_data[] = {
    {7, 1}, {7, 3}, {8, 1}, {8, 3}, {9, 1}, {9, 3}, {9, 5}, {9, 7}, {10, 1}, {10, 3}, {10, 5}, {10, 7}, {11, 1},
    {11, 3}, {11, 5}, {11, 7},
};

// Values are the bits of IEEE doubles: the exponent field 0x42f is 1071, and 1071 - 1023 = 48
// gives 2^48.
constexpr BroadcastValue vst_constants[] = {
    {&vst_two_pow48_a, 0x42f0000000000000}, {&vst_two_pow48_b, 0x42f0000000000000},
    {&vst_two_pow_minus48, 0x3cf0000000000000}, {&vst_two_pow52, 0x4330000000000000},
    {&vst_one, 0x3ff0000000000000}, {&vst_zero, 0},
};

constexpr ModuleLayout vst_module_layout{36864, 1152, 4, 11};

// Ties the numbers above to the real table types at compile time, so a change to either type is
// checked against them.
static_assert(ntt_layout_fits<VstModuleTable, VstTables>(vst_module_layout));

}  // namespace

// Largest product: 81 * 2^42 bits, row (10, 3, 39).
constinit ModuleDescriptor vst_module{
    .tag = vst_tag, .name = "VST Algorithm", .version = "VSTv2", .description = "VST Algorithm",
    .max_bits = uint64_t(81) << 42,
    .stages = vst_stage_family,
    .sizing = {.layout = vst_module_layout, .unit_bits = 48, .levels = vst_level_rule,
               .row_refused = vst_row_refused},
    .rows = {.default_ranges = vst_default_ranges, .tuned = vst_tuned_rows, .enabled = vst_enabled_data},
    // The spectra pack 16 points in 3 units.
    .transform = {.point_bits = 24, .row_bytes = 96, .units_per_16 = 4, .spectrum_units = 3},
    .stress = {"Vector Transform", "AVX2 Float", 7, 3, 7},
    .tuning = {.has_kernel = ntt_table_has_kernel<vst_kernel_lookup>, .rows_prefix = "vst"},
    .record_form = &vst_record_form,
    .constants = vst_constants,
    .drivers = vst_ntt_drivers,
    .far_form = true,
    .swap_drivers = vst_swap_drivers,
    .start_tables = true,
};

}  // namespace kvp
