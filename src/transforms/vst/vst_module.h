// The Vector Transform module ("VST"): its descriptor, the data it points to,
// and the module's names for the shared walks and records.
#pragma once

#include <cstdint>
#include <vector>

#include "multiply/param_row.h"
#include "transforms/broadcast_constant.h"
#include "transforms/kernel_slots.h"
#include "transforms/module_descriptor.h"
#include "transforms/table_records.h"
#include "transforms/vst/kernels/vst_block_kernel.h"
#include "transforms/vst/vst_params.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {

// Largest product: 81 * 2^41 bits, row (10, 3, 38); the larger rows are refused.
inline constexpr uint64_t vst_max_bits = uint64_t(81) << 41;
inline constexpr ModuleLayout vst_layout{36864, 1152, 4, 11};

extern const ModuleDescriptor vst_module;

extern std::vector<ParamRow> vst_tuned_rows;
extern std::vector<ParamRow> vst_default_rows;
extern std::vector<ModePair> vst_enabled_modes;

using VstModuleTables = ModuleRecordBlock<vst_layout.base_bytes>;
extern VstModuleTables vst_module_tables;

// Broadcast constants of the Vector Transform kernels.
extern Broadcast64 vst_two_pow48_a;      // 2^48
extern Broadcast64 vst_two_pow48_b;      // 2^48, a second constant of its own
extern Broadcast64 vst_two_pow_minus48;  // 2^-48
extern Broadcast64 vst_two_pow52;        // 2^52
extern Broadcast64 vst_one;              // 1.0
extern Broadcast64 vst_zero;             // integer lanes 0

inline constexpr auto& vst_mark_table_levels = mark_table_levels;
inline constexpr auto& vst_mode_map = ModuleRecords<TransformModule::vst>::mode_map;
inline constexpr auto& vst_record = ModuleRecords<TransformModule::vst>::record;

}  // namespace kvp
