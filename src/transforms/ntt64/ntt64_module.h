// The 64-bit NTT module ("N64"): its descriptor.
#pragma once

#include "transforms/module_descriptor.h"

namespace kvp {

extern ModuleDescriptor ntt64_module;

}  // namespace kvp
