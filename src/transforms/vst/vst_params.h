// Parameter tables and enabled modes of the VST transform module.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "multiply/param_record.h"
#include "transforms/broadcast_constant.h"

namespace kvp {

struct VstBlockKernel;

// W of cbitlen = (p - 1) * m * W * 2^(k - 1) for this module.
inline constexpr uint64_t vst_unit_bits = 48;

// Searched first; rows with tuned block parameters.
extern std::vector<ParamRow> vst_tuned_rows;
// Takes over above the tuned rows and reaches the module's largest size.
extern std::vector<ParamRow> vst_default_rows;
// The (p, m) pairs the module's tuning runs go through, in order.
extern std::vector<ModePair> vst_enabled_modes;

struct VstParams : ParamRecord {
    void from_row(const ParamRow& row) { load_param_row(*this, row, vst_unit_bits); }
    void select_for_size(uint64_t bits) {
        select_param_row(*this, vst_tuned_rows, vst_default_rows, vst_unit_bits, bits);
    }
};

// Slot (k - 2) * 4 + (m - 1) / 2 holds the kernel of base length m * 2^k,
// k from 2 to 7; ten slots are filled, the rest stay null.
inline constexpr int vst_kernel_slots = 24;
extern std::array<const VstBlockKernel*, vst_kernel_slots> vst_kernel_table;

// The kernel of base length m * 2^k, or null: k outside 2 to 7, m not one of
// 1, 3, 5, 7, or an empty slot.
const VstBlockKernel* vst_kernel_lookup(int32_t m, int32_t k);

// Broadcast constants of the Vector Transform kernels.
extern Broadcast64 vst_two_pow48_a;    // 2^48
extern Broadcast64 vst_two_pow48_b;    // 2^48, a second constant of its own
extern Broadcast64 vst_two_pow_minus48;  // 2^-48
extern Broadcast64 vst_two_pow52;      // 2^52
extern Broadcast64 vst_one;            // 1.0
extern Broadcast64 vst_zero;           // integer lanes 0

// Builds the default rows, the tuned rows, the enabled modes, the kernel
// table and the broadcast constants, in that order. Building again replaces
// the contents.
void build_vst_params();

}  // namespace kvp
