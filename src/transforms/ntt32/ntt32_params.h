// Parameter tables and enabled modes of the N32 transform module.
#pragma once

#include <cstdint>
#include <vector>

#include "multiply/param_record.h"

namespace kvp {

// W of cbitlen = (p - 1) * m * W * 2^(k - 1) for this module.
inline constexpr uint64_t ntt32_unit_bits = 32;

// Searched first; rows with tuned block parameters.
extern std::vector<ParamRow> ntt32_tuned_rows;
// Takes over above the tuned rows and reaches the module's largest size.
extern std::vector<ParamRow> ntt32_default_rows;
// The (p, m) pairs the module's tuning runs go through, in order.
extern std::vector<ModePair> ntt32_enabled_modes;

struct Ntt32Params : ParamRecord {
    void from_row(const ParamRow& row) { load_param_row(*this, row, ntt32_unit_bits); }
    void select_for_size(uint64_t bits) {
        select_param_row(*this, ntt32_tuned_rows, ntt32_default_rows, ntt32_unit_bits, bits);
    }
};

// Builds the default rows, the tuned rows and the enabled modes, in that
// order. Building again replaces the contents.
void build_ntt32_params();

}  // namespace kvp
