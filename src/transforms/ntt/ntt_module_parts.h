// Parts the number-theoretic modules' descriptors fill alike: the tuning's
// kernel question answered by the module's kernel table, the check that the
// layout a descriptor gives its sizer is the size of its table records, and
// the rows its primes have no root for.
#pragma once

#include <cstdint>

#include "multiply/param_row.h"
#include "multiply/twiddle_sizer.h"

namespace kvp {

// Whether the table Lookup reads (base, kernel levels) -> kernel holds a
// kernel of base * 2^kernel_levels points.
template <auto Lookup>
bool ntt_table_has_kernel(int32_t base, int32_t kernel_levels) {
    return Lookup(base, kernel_levels) != nullptr;
}

// A module table and a descriptor of one mode are the sizes the layout says.
template <class ModuleTable, class Descriptor>
constexpr bool ntt_layout_fits(const ModuleLayout& layout) {
    return layout.base_bytes == sizeof(ModuleTable) && layout.record_bytes == sizeof(Descriptor);
}

// A row whose pair has no prime set (Find gives null) or whose exponent
// passes the set's Levels, the largest its primes have roots for.
template <auto Find, auto Levels>
bool ntt_row_past_primes(const ParamRow& row) {
    const auto* set = Find(row.p, row.m);
    return set == nullptr || row.k > set->*Levels;
}

}  // namespace kvp
