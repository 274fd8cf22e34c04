#include "transforms/ntt64/ntt64_module.h"

namespace kvp {

std::vector<ParamRow> ntt64_tuned_rows;
std::vector<ParamRow> ntt64_default_rows;
std::vector<ModePair> ntt64_enabled_modes;
Ntt64ModuleTables ntt64_module_tables;

namespace {

constexpr RowRange default_ranges[] = {
    {5, 1, 54, 54},
    {5, 3, 53, 53},
    {5, 7, 52, 52},
    {6, 1, 54, 54},
    {6, 5, 50, 52},
    {7, 3, 51, 52},
    {7, 5, 50, 51},
    {7, 7, 51, 51},
    {8, 3, 10, 51},
    {8, 5, 50, 51},
    {8, 7, 49, 50},
    {9, 1, 12, 52},
    {9, 3, 10, 51},
    {9, 5, 50, 50},
    {9, 7, 9, 50},
    {10, 1, 11, 51},
    {10, 3, 10, 50},
    {10, 5, 9, 49},
    {10, 7, 9, 49},
    {11, 1, 11, 51},
    {11, 3, 10, 49},
    {11, 5, 9, 48},
    {11, 7, 9, 48},
};

constexpr ModePair enabled_data[] = {
    {5, 1}, {5, 3}, {5, 5}, {5, 7}, {6, 1}, {6, 3}, {6, 5}, {6, 7},
    {7, 1}, {7, 3}, {7, 5}, {7, 7}, {8, 1}, {8, 3}, {8, 5}, {8, 7},
    {9, 1}, {9, 3}, {9, 5}, {9, 7}, {10, 1}, {10, 3}, {10, 5}, {10, 7},
    {11, 1}, {11, 3}, {11, 5}, {11, 7},
};

}  // namespace

// Untuned: the default rows serve every size.
constinit const ModuleDescriptor ntt64_module{
    .module = TransformModule::n64,
    .tag = "N64",
    .name = "64-bit NTT",
    .version = "NTT64",
    .description = "64-bit NTT",
    .max_bits = ntt64_max_bits,
    .sizing = {.layout = ntt64_layout,
               .unit_bits = 64,
               .tuned_rows = &ntt64_tuned_rows,
               .default_rows = &ntt64_default_rows,
               .levels = {{7, 6, 5, 5}, 10, 11}},
    .records = &ntt64_module_tables,
    .enabled_modes = &ntt64_enabled_modes,
    .default_ranges = default_ranges,
    .tuned_data = {},
    .enabled_data = enabled_data,
    .build_kernel_table = nullptr,
    .constants = {},
};

}  // namespace kvp
