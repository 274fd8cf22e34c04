// The 32-bit NTT module ("N32"): its descriptor.
#pragma once

#include "transforms/module_descriptor.h"

namespace kvp {

extern ModuleDescriptor ntt32_module;

}  // namespace kvp
