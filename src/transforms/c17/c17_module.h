// The Code 17 module ("C17") as data: its descriptor (the tag and texts of its
// algorithm objects, its parameter rows) and broadcast constant; the kernel
// table comes with c17_kernel.h.
#pragma once

#include <cstdint>

#include "transforms/broadcast_constant.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/module_descriptor.h"

namespace kvp {

extern ModuleDescriptor c17_module;

// Broadcast constant of the Code 17 kernels: integer lanes 0.
extern Broadcast64 c17_zero;

using C17Params = ModuleParams<c17_module>;

}  // namespace kvp
