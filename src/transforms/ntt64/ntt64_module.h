// The 64-bit NTT module ("N64") as data: its descriptor, with the tag and
// texts of its algorithm objects and its parameter rows.
#pragma once

#include "transforms/module_descriptor.h"

namespace kvp {

extern ModuleDescriptor ntt64_module;

}  // namespace kvp
