// The parameter record of one Vector Transform: primes, length shape
// base * 2^exponent, the three optional level counts (0 = the base's default)
// and the capacity in bits, as named accessors over the module's generic
// parameter record; and the rows the module refuses.
//
// Rows run up to their primes' root order: the largest, (10, 3, 39), gives
// 81·2^42 bits; its twisted form (needing roots of order 3·2^40) is refused
// (vst_check_twist), and no product asks for it: the CRT halves run a level
// lower. At (9, 1, 40), (10, 3, 39) and (11, 5, 38) no balanced residue
// reaches the coefficient limit 2^41, so there the coefficient check cannot
// fire.
#pragma once

#include <cstdint>
#include <vector>

#include "multiply/param_row.h"
#include "transforms/vst/vst_module.h"

namespace kvp {

struct VstParams : ModuleParams<vst_module> {
    using ModuleParams::from_row;
    void from_row(const int8_t* row);
    void from_row(const std::vector<ParamRow>& rows, uint64_t index) { from_row(rows[index]); }

    // bits = (primes - 1) * base * 48 * 2^(exponent - 1).
    void update_length();
    void set(int32_t primes, int32_t base, int32_t exponent, int32_t kernel_levels, int32_t fused_levels,
             int32_t column_levels);
    // The first row of `rows` (sorted by capacity) holding `size` bits; the
    // record is left alone when there is none.
    bool find_in_rows(uint64_t size, const std::vector<ParamRow>& rows);

    bool same_shape(const VstParams& other) const {
        return p == other.p && m == other.m && k == other.k;
    }
    // Bits of one kept spectrum: 48 per residue per prime.
    uint64_t spectrum_bits() const { return (uint64_t(p) * uint64_t(m) * 48) << k; }
    // Order of the tuning tables: bits, primes, then the level counts, all
    // unsigned; base and exponent take no part.
    bool less(const VstParams& other) const;
    // Marks a dropped tuning candidate: capacity and levels 0, shape kept.
    void clear();

    uint64_t bits() const { return length; }
    int32_t primes() const { return p; }
    int32_t base() const { return m; }
    int32_t exponent() const { return k; }
    int32_t kernel_levels() const { return pbk; }
    int32_t fused_levels() const { return bk; }
    int32_t column_levels() const { return ck; }
};

// A row of no table spec, or whose exponent passes its primes' root order:
// the primes have no root for its length. The choice by size passes it over.
// A row at the root order itself runs, cyclic only (throw_top_level_twist).
bool vst_row_refused(const ParamRow& row);

}  // namespace kvp
