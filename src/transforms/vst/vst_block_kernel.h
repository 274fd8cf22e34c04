// The fixed-length kernel objects of the Vector Transform and the table the
// layout picks them from.
//
// Stand-in: each object only knows its base length m * 2^k; the transform
// itself comes with the kernels.
#pragma once

#include <cstdint>

#include "transforms/kernel_slots.h"

namespace kvp {

struct VstBlockKernel {
    uint32_t base_length;
    uint32_t m;
    uint32_t k;
};

// One per base length 32, 48, 64, 80, 96, 112, 128, 160, 192, 224, in that
// order. Stateless; they exist for the whole run.
extern const VstBlockKernel vst_block_kernels[10];

// Slot (k - 2) * 4 + m / 2; the ten objects' slots are set, the rest null.
// Constant-initialised next to the objects, so no start-up order can see it
// unfilled.
extern const KernelTable<VstBlockKernel> vst_kernel_table;
inline const VstBlockKernel* vst_kernel_lookup(int32_t m, int32_t k) { return find_kernel(vst_kernel_table, m, k); }

// The kernel object of one base length; null for a length without one.
const VstBlockKernel* vst_block_kernel(uint32_t base_length);

}  // namespace kvp
