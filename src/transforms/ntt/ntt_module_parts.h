// Parts the number-theoretic modules' descriptors fill alike: the tuning's
// kernel question answered by the module's kernel table, and the check that
// the layout a descriptor gives its sizer is the size of its table records.
#pragma once

#include <cstdint>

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

}  // namespace kvp
