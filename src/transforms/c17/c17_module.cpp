/*
 * Defines the module's data: its broadcast constant, its parameter tables and the descriptor that
 * ties them to the functions called for sizing, kernel building, plan setup and drivers. The
 * tables are constexpr and the descriptor is constinit, so all of them are in place before any
 * dynamic initialisation runs.
 */
#include "transforms/c17/c17_module.h"

#include "transforms/ntt/ntt_module_parts.h"
#include "transforms/c17/c17_drivers.h"
#include "transforms/c17/c17_task.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/kernels/c17_program_kernels.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/c17/c17_tuned_rows.h"

namespace kvp {

Broadcast64 c17_zero;

namespace {

// The third number equals the depth h + 4 given in the sizing comment below for the odd factor in
// the second: 11, 10, 9, 9 for 1, 3, 5, 7.
constexpr RowRange c17_default_ranges[] = {
    {6, 1, 11, 11}, {6, 5, 9, 39}, {7, 1, 11, 11}, {7, 3, 10, 39}, {7, 5, 9, 38}, {8, 1, 11, 11}, {8, 3, 10, 39},
    {8, 5, 9, 38}, {8, 7, 9, 37}, {9, 1, 11, 40}, {9, 3, 10, 39}, {9, 5, 9, 38}, {9, 7, 9, 37},
};

// Holds each pair of the table above and also {6, 3}, which has no default range.
constexpr ModePair c17_enabled_data[] = {
    {6, 1}, {6, 3}, {6, 5}, {7, 1}, {7, 3}, {7, 5}, {8, 1}, {8, 3}, {8, 5}, {8, 7}, {9, 1}, {9, 3}, {9, 5}, {9, 7},
};

// Pairs the constant's address with its value; the address is a constant expression because
// c17_zero has static storage.
constexpr BroadcastValue c17_constants[] = {{&c17_zero, 0}};

}  // namespace

// Its two widest modes have no kernels.
constinit ModuleDescriptor c17_module{
    .tag = "C17", .name = "Code 17 Experiment", .version = "C17v1", .description = "Code 17 Experiment",
    .max_bits = uint64_t(75) << 42,
    .stages = {.min_mode = 4, .max_mode = 11, .carry_limbs = true, .kernel_free_from = 10},
    // The shared level walk: these constants give every pair outer depth 9
    // and depth h + 4 (h = 7, 6, 5, 5 by odd factor) where a row has no hints.
    .sizing = {.layout = {19200, 800, 4, 9}, .unit_bits = 48, .levels = c17_level_rule},
    .rows = {.default_ranges = c17_default_ranges, .tuned = c17_tuned_rows, .enabled = c17_enabled_data},
    .transform = {.point_bits = 24, .row_bytes = 160, .units_per_16 = 4, .spectrum_units = 4},
    .stress = {"Code 17 Experiment", "AVX2 Mixed", 4, 4, 8},
    .tuning = {.has_kernel = ntt_table_has_kernel<c17_kernel_lookup>, .rows_prefix = "c17"},
    .record_form = &c17_record_form,
    .build_kernel_table = c17_build_program_kernel_table,
    .constants = c17_constants,
    .plan_setup = c17_plan_setup,
    .drivers = c17_ntt_drivers,
    .far_form = true,
    .swap_drivers = c17_swap_drivers,
};

}  // namespace kvp
