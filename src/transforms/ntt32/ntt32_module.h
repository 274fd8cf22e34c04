// The 32-bit NTT module ("N32"): its descriptor, the data it points to, and
// the module's names for the shared walks and records.
#pragma once

#include <cstdint>
#include <vector>

#include "multiply/param_row.h"
#include "transforms/module_descriptor.h"
#include "transforms/table_records.h"

namespace kvp {

// Largest product: 9 * 2^28 bits.
inline constexpr uint64_t ntt32_max_bits = uint64_t(9) << 28;
inline constexpr ModuleLayout ntt32_layout{3584, 128, 3, 9};

extern const ModuleDescriptor ntt32_module;

extern std::vector<ParamRow> ntt32_tuned_rows;
extern std::vector<ParamRow> ntt32_default_rows;
extern std::vector<ModePair> ntt32_enabled_modes;

using Ntt32ModuleTables = ModuleRecordBlock<ntt32_layout.base_bytes>;
extern Ntt32ModuleTables ntt32_module_tables;

using Ntt32Params = ModuleParams<TransformModule::n32>;
struct Ntt32Tables {
    static constexpr auto& bytes = table_pair_bytes;
};
inline constexpr auto& ntt32_tables_setup = table_record_setup;
inline constexpr auto& ntt32_build_tables = table_record_build;
inline constexpr auto& ntt32_mark_table_levels = mark_table_levels;
inline constexpr auto& ntt32_mode_map = ModuleRecords<TransformModule::n32>::mode_map;
inline constexpr auto& ntt32_record = ModuleRecords<TransformModule::n32>::record;
inline constexpr auto& setup_module_tables_n32 = ModuleRecords<TransformModule::n32>::setup;
inline constexpr auto& build_module_tables_n32 = ModuleRecords<TransformModule::n32>::build;

}  // namespace kvp
