/*
 * Gathers the 64-bit NTT's parameter rows, level rule, table layout and driver sets into one
 * descriptor that other code reaches through the header's extern. Nothing here runs: constinit
 * makes the descriptor ready before any dynamic initialiser could read it.
 */
#include "transforms/ntt64/ntt64_module.h"

#include "transforms/ntt/ntt_module_parts.h"
#include "transforms/ntt64/ntt64_drivers.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_swap_kernel.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/ntt64/ntt64_tuned_rows.h"

namespace kvp {

// Ordered by mode, then base, with each pair at most once. Five enabled pairs have no range here:
// (5, 5), (6, 3), (6, 7), (7, 1) and (8, 1).
constexpr RowRange ntt64_default_ranges[] = {
    {5, 1, 54, 54}, {5, 3, 53, 53}, {5, 7, 52, 52}, {6, 1, 54, 54}, {6, 5, 50, 52}, {7, 3, 51, 52}, {7, 5, 50, 51},
    {7, 7, 51, 51}, {8, 3, 10, 51}, {8, 5, 50, 51}, {8, 7, 49, 50}, {9, 1, 12, 52}, {9, 3, 10, 51}, {9, 5, 50, 50},
    {9, 7, 9, 50}, {10, 1, 11, 51}, {10, 3, 10, 50}, {10, 5, 9, 49}, {10, 7, 9, 49}, {11, 1, 11, 51}, {11, 3, 10, 49},
    {11, 5, 9, 48}, {11, 7, 9, 48},
};

// Modes 5 to 11 with each of the bases 1, 3, 5 and 7, 28 pairs; modes 3 and 4 have none, though
// the stages accept them.
constexpr ModePair ntt64_enabled_data[] = {
    {5, 1}, {5, 3}, {5, 5}, {5, 7}, {6, 1}, {6, 3}, {6, 5}, {6, 7}, {7, 1}, {7, 3}, {7, 5}, {7, 7}, {8, 1}, {8, 3},
    {8, 5}, {8, 7}, {9, 1}, {9, 3}, {9, 5}, {9, 7}, {10, 1}, {10, 3}, {10, 5}, {10, 7}, {11, 1}, {11, 3}, {11, 5},
    {11, 7},
};

// The closing 3 and 11 must agree with min_mode and max_mode below.
constexpr ModuleLayout ntt64_module_layout{9216, 256, 3, 11};

// Stops the build when a change to either table type no longer fits these numbers.
static_assert(ntt_layout_fits<Ntt64ModuleTable, Ntt64Tables>(ntt64_module_layout));

// Untuned (ntt64_tuned_rows.h is empty): the default rows serve every size.
constinit ModuleDescriptor ntt64_module{
    .tag = "N64", .name = "64-bit NTT", .version = "NTT64", .description = "64-bit NTT",
    .max_bits = uint64_t(7) << 59,
    .stages = {.min_mode = 3, .max_mode = 11, .reads_ahead = false, .carry_unit_words = 2},
    .sizing = {.layout = ntt64_module_layout, .unit_bits = 64, .levels = ntt64_level_rule},
    .rows = {.default_ranges = ntt64_default_ranges, .tuned = ntt64_tuned_rows, .enabled = ntt64_enabled_data},
    .transform = {.point_bits = 32, .row_bytes = 288, .units_per_16 = 4, .spectrum_units = 4},
    .stress = {"Classic NTT (64-bit)", "AVX2 Integer", 4, 2, 5},
    .tuning = {.rows_prefix = "ntt64"},
    .record_form = &ntt64_record_form,
    .plan_setup = ntt64_plan_setup,
    .drivers = ntt64_ntt_drivers,
    .far_form = true,
    .swap_drivers = ntt64_swap_drivers,
    .start_tables = true,
};

}  // namespace kvp
