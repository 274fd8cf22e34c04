/*
 * Describes the 32-bit NTT to the rest of the program as one constant-initialized descriptor,
 * which gathers limits, parameter rows and pointers to the functions that build the kernel table,
 * set up a plan and supply the drivers.
 */
#include "transforms/ntt32/ntt32_module.h"

#include "transforms/ntt32/ntt32_drivers.h"
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_params.h"
#include "transforms/ntt32/ntt32_tables.h"
#include "transforms/ntt32/ntt32_tuned_rows.h"

namespace kvp {

// A pair may take two rows with a gap between them: {4, 3} has 11 to 11 and 23 to 24.
constexpr RowRange ntt32_default_ranges[] = {
    {4, 3, 11, 11}, {4, 3, 23, 24}, {4, 7, 10, 10}, {4, 7, 21, 22}, {5, 1, 12, 12}, {5, 1, 23, 24}, {5, 3, 11, 11},
    {5, 3, 22, 23}, {6, 1, 12, 12}, {6, 1, 22, 23}, {6, 3, 22, 22}, {6, 5, 10, 20}, {7, 3, 11, 21}, {7, 5, 10, 20},
    {8, 3, 11, 20}, {8, 5, 10, 19}, {8, 7, 10, 19}, {9, 1, 12, 21}, {9, 3, 11, 19}, {9, 5, 10, 18}, {9, 7, 10, 18},
};

// Holds each pair that has a default range, and also {5, 5}, which has none.
constexpr ModePair ntt32_enabled_data[] = {
    {4, 3}, {4, 7}, {5, 1}, {5, 3}, {5, 5}, {6, 1}, {6, 3}, {6, 5}, {7, 3}, {7, 5}, {8, 3}, {8, 5}, {8, 7}, {9, 1},
    {9, 3}, {9, 5}, {9, 7},
};

// In max_bits the cast comes before the shift, because 9 << 28 = 2415919104 does not fit a 32-bit
// int.
constinit ModuleDescriptor ntt32_module{
    .tag = "N32", .name = "32-bit NTT", .version = "NTT32", .description = "32-bit NTT",
    .max_bits = uint64_t(9) << 28,
    .stages = {.min_mode = 3, .max_mode = 9},
    .sizing = {.layout = {3584, 128, 3, 9}, .unit_bits = 32, .levels = ntt32_level_rule,
               .row_refused = ntt32_row_refused},
    .rows = {.default_ranges = ntt32_default_ranges, .tuned = ntt32_tuned_rows, .enabled = ntt32_enabled_data},
    .transform = {.point_bits = 16, .row_bytes = 288, .units_per_16 = 2, .spectrum_units = 2, .flag_bits = 32},
    .stress = {"Classic NTT (32-bit)", "AVX2 Integer", 6, 2, 4},
    .tuning = {.first_kernel_levels = 3,
               .first_point_levels = 7,
               .has_kernel = ntt32_kernel_class_exists,
               .rows_prefix = "ntt32"},
    .record_form = &ntt32_record_form,
    .build_kernel_table = ntt32_build_kernel_table,
    .plan_setup = ntt32_transform_plan_setup,
    .drivers = ntt32_ntt_drivers,
};

}  // namespace kvp
