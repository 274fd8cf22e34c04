// A transform module of the tests' own, registered only in a child process:
// the 64-bit NTT's figures under the tag "T64", one row range and one mode,
// its stress component placed last.
#pragma once

#include <cstdint>

#include "transforms/module_descriptor.h"

namespace kvp::test {

inline constexpr RowRange test_module_ranges[] = {{5, 1, 11, 20}};
inline constexpr ModePair test_module_modes[] = {{5, 1}};

inline constinit ModuleDescriptor test_module{
    .tag = "T64", .name = "Test NTT", .version = "T64v0", .description = "Test NTT",
    .max_bits = uint64_t(1) << 27,
    .stages = {.min_mode = 3, .max_mode = 11, .reads_ahead = false, .carry_unit_words = 2},
    .sizing = {.layout = {9216, 256, 3, 11}, .unit_bits = 64, .levels = {{7, 6, 5, 5}, 10, 11}},
    .rows = {.default_ranges = test_module_ranges, .tuned = {}, .enabled = test_module_modes},
    .transform = {.point_bits = 32, .row_bytes = 288, .units_per_16 = 4, .spectrum_units = 4},
    .stress = {"Test NTT", "Test", 1, 2, 9},
    .far_form = true,
};

// Registers the module after the program's own and builds its data.
inline void register_test_module() {
    register_transform_module(test_module);
    build_module_params(test_module);
}

}  // namespace kvp::test
