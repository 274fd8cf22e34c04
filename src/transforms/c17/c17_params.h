// Parameter tables and enabled modes of the C17 transform module.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "multiply/param_record.h"
#include "transforms/broadcast_constant.h"

namespace kvp {

struct C17Kernel;

// W of cbitlen = (p - 1) * m * W * 2^(k - 1) for this module.
inline constexpr uint64_t c17_unit_bits = 48;

// Searched first; rows with tuned block parameters.
extern std::vector<ParamRow> c17_tuned_rows;
// Takes over above the tuned rows and reaches the module's largest size.
extern std::vector<ParamRow> c17_default_rows;
// The (p, m) pairs the module's tuning runs go through, in order.
extern std::vector<ModePair> c17_enabled_modes;

struct C17Params : ParamRecord {
    void from_row(const ParamRow& row) { load_param_row(*this, row, c17_unit_bits); }
    void select_for_size(uint64_t bits) {
        select_param_row(*this, c17_tuned_rows, c17_default_rows, c17_unit_bits, bits);
    }
};

// Slot (k - 2) * 4 + (m - 1) / 2 holds the kernel of base length m * 2^k,
// k from 2 to 7; ten slots are filled, the rest stay null.
inline constexpr int c17_kernel_slots = 24;
extern std::array<const C17Kernel*, c17_kernel_slots> c17_kernel_table;

// The kernel of base length m * 2^k, or null: k outside 2 to 7, m not one of
// 1, 3, 5, 7, or an empty slot.
const C17Kernel* c17_kernel_lookup(int32_t m, int32_t k);

// Broadcast constant of the Code 17 kernels: integer lanes 0.
extern Broadcast64 c17_zero;

// Builds the default rows, the tuned rows, the enabled modes, the kernel
// table and the broadcast constant, in that order. Building again replaces
// the contents.
void build_c17_params();

}  // namespace kvp
