// The Code 17 module ("C17") as data: its descriptor (the tag and texts of its
// algorithm objects, its parameter rows), kernel table and broadcast constant.
#pragma once

#include <cstdint>

#include "transforms/broadcast_constant.h"
#include "transforms/kernel_slots.h"
#include "transforms/module_descriptor.h"

namespace kvp {

struct C17Kernel;

extern ModuleDescriptor c17_module;

extern KernelTable<C17Kernel> c17_kernel_table;
inline const C17Kernel* c17_kernel_lookup(int32_t m, int32_t k) { return find_kernel(c17_kernel_table, m, k); }

// Broadcast constant of the Code 17 kernels: integer lanes 0.
extern Broadcast64 c17_zero;

using C17Params = ModuleParams<c17_module>;

}  // namespace kvp
