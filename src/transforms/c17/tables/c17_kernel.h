// The fixed-length kernel objects of the Code 17 transform.
//
// Stand-in: each object only knows its base length m * 2^k; the transform
// itself comes with the kernels.
#pragma once

#include <cstdint>

namespace kvp {

struct C17Kernel {
    uint32_t base_length;
    uint32_t m;
    uint32_t k;
};

// One per base length 32, 48, 64, 80, 96, 112, 128, 160, 192, 224, in that
// order. Stateless; they exist for the whole run.
extern const C17Kernel c17_kernels[10];

}  // namespace kvp
