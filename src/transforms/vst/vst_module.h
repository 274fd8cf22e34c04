// The Vector Transform module ("VST") as data: its descriptor (the tag and
// texts of its algorithm objects, its parameter rows) and broadcast constants.
#pragma once

#include "transforms/broadcast_constant.h"
#include "transforms/module_descriptor.h"

namespace kvp {

extern ModuleDescriptor vst_module;

// Broadcast constants of the Vector Transform kernels.
extern Broadcast64 vst_two_pow48_a;      // 2^48
extern Broadcast64 vst_two_pow48_b;      // 2^48, a second constant of its own
extern Broadcast64 vst_two_pow_minus48;  // 2^-48
extern Broadcast64 vst_two_pow52;        // 2^52
extern Broadcast64 vst_one;              // 1.0
extern Broadcast64 vst_zero;             // integer lanes 0

}  // namespace kvp
