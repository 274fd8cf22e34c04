// The row kernels of base 3: lengths 48, 96 and 192. Each splits its row as
// R x 3 x 4 (R = 4, 8, 16): radix-2 levels across the row's vectors, a
// three-point step on every run of three vectors, a four-point step across
// the lanes. Its two halves run every slot (c17_row_slots.h).
#pragma once

#include <cstdint>

#include "transforms/c17/kernels/c17_row_kernel_base.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN

using C17Kernel48 = C17LengthRowKernel<48>;

using C17Kernel96 = C17LengthRowKernel<96>;

using C17Kernel192 = C17LengthRowKernel<192>;

// The one object of each class.
const C17Kernel* c17_kernel_48();
const C17Kernel* c17_kernel_96();
const C17Kernel* c17_kernel_192();

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
