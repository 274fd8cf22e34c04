// The 64-bit NTT module ("N64"): its descriptor, the data it points to, and
// the module's names for the shared walks and records.
#pragma once

#include <cstdint>
#include <vector>

#include "multiply/param_row.h"
#include "transforms/module_descriptor.h"
#include "transforms/table_records.h"

namespace kvp {

// Largest product: 7 * 2^59 bits.
inline constexpr uint64_t ntt64_max_bits = uint64_t(7) << 59;
inline constexpr ModuleLayout ntt64_layout{9216, 256, 3, 11};

extern const ModuleDescriptor ntt64_module;

extern std::vector<ParamRow> ntt64_tuned_rows;
extern std::vector<ParamRow> ntt64_default_rows;
extern std::vector<ModePair> ntt64_enabled_modes;

using Ntt64ModuleTables = ModuleRecordBlock<ntt64_layout.base_bytes>;
extern Ntt64ModuleTables ntt64_module_tables;

using Ntt64Params = ModuleParams<TransformModule::n64>;
struct Ntt64TableSpec {
    static constexpr auto& bytes = table_pair_bytes;
};
inline constexpr auto& ntt64_tables_setup = table_record_setup;
struct Ntt64Tables {
    static constexpr auto& build = table_record_build;
};
inline constexpr auto& ntt64_mark_table_levels = mark_table_levels;
inline constexpr auto& ntt64_mode_map = ModuleRecords<TransformModule::n64>::mode_map;
inline constexpr auto& ntt64_record = ModuleRecords<TransformModule::n64>::record;
inline constexpr auto& setup_module_tables_n64 = ModuleRecords<TransformModule::n64>::setup;
inline constexpr auto& build_module_tables_n64 = ModuleRecords<TransformModule::n64>::build;

}  // namespace kvp
