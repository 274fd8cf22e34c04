// The Code 17 module ("C17"): its descriptor, the data it points to, and the
// module's names for the shared walks and records.
#pragma once

#include <cstdint>
#include <vector>

#include "multiply/param_row.h"
#include "transforms/broadcast_constant.h"
#include "transforms/kernel_slots.h"
#include "transforms/module_descriptor.h"
#include "transforms/table_records.h"

namespace kvp {

struct C17Kernel;

// Largest product: 75 * 2^42 bits.
inline constexpr uint64_t c17_max_bits = uint64_t(75) << 42;
inline constexpr ModuleLayout c17_layout{19200, 800, 4, 9};

extern const ModuleDescriptor c17_module;

extern std::vector<ParamRow> c17_tuned_rows;
extern std::vector<ParamRow> c17_default_rows;
extern std::vector<ModePair> c17_enabled_modes;

using C17ModuleTables = ModuleRecordBlock<c17_layout.base_bytes>;
extern C17ModuleTables c17_module_tables;

extern KernelTable<C17Kernel> c17_kernel_table;
inline const C17Kernel* c17_kernel_lookup(int32_t m, int32_t k) { return find_kernel(c17_kernel_table, m, k); }

// Broadcast constant of the Code 17 kernels: integer lanes 0.
extern Broadcast64 c17_zero;

using C17Params = ModuleParams<TransformModule::c17>;
struct C17Tables {
    static constexpr auto& bytes_needed = table_pair_bytes;
};
inline constexpr auto& c17_tables_setup = table_record_setup;
inline constexpr auto& c17_build_tables = table_record_build;
inline constexpr auto& c17_mark_table_levels = mark_table_levels;
inline constexpr auto& c17_mode_map = ModuleRecords<TransformModule::c17>::mode_map;
inline constexpr auto& c17_record = ModuleRecords<TransformModule::c17>::record;
inline constexpr auto& setup_module_tables_c17 = ModuleRecords<TransformModule::c17>::setup;
inline constexpr auto& build_module_tables_c17 = ModuleRecords<TransformModule::c17>::build;

}  // namespace kvp
