// Parameter tables and enabled modes of the N64 transform module.
#pragma once

#include <cstdint>
#include <vector>

#include "multiply/param_record.h"

namespace kvp {

// W of cbitlen = (p - 1) * m * W * 2^(k - 1) for this module.
inline constexpr uint64_t ntt64_unit_bits = 64;

// Searched first; rows with tuned block parameters.
extern std::vector<ParamRow> ntt64_tuned_rows;
// Takes over above the tuned rows and reaches the module's largest size.
extern std::vector<ParamRow> ntt64_default_rows;
// The (p, m) pairs the module's tuning runs go through, in order.
extern std::vector<ModePair> ntt64_enabled_modes;

struct Ntt64Params : ParamRecord {
    void from_row(const ParamRow& row) { load_param_row(*this, row, ntt64_unit_bits); }
    void select_for_size(uint64_t bits) {
        select_param_row(*this, ntt64_tuned_rows, ntt64_default_rows, ntt64_unit_bits, bits);
    }
};

// Builds the default rows, the enabled modes and the (empty) tuned rows, in
// that order. Building again replaces the contents.
void build_ntt64_params();

}  // namespace kvp
