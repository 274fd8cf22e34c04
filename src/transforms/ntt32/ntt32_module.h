// The 32-bit NTT module ("N32") as data: its descriptor, with the tag and
// texts of its algorithm objects and its parameter rows.
#pragma once

#include "transforms/module_descriptor.h"

namespace kvp {

extern ModuleDescriptor ntt32_module;

}  // namespace kvp
