// The row kernels of odd factor 7: rows of 112 = 4 * 7 * 4 and 224 = 8 * 7 * 4
// points. Forward: radix 4 or 8 across the row (decimation in frequency),
// a seven-point stage with lane twiddles on every run of 28 points, a
// four-point stage across the lanes left transposed; the inverse runs the
// mirror stages back. Every slot is those halves (c17_row_slots.h).
#pragma once

#include <cstdint>

#include "transforms/c17/kernels/c17_row_kernel_base.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN

using C17Kernel112 = C17LengthRowKernel<112>;

using C17Kernel224 = C17LengthRowKernel<224>;

// The one constant object of each class.
const C17Kernel* c17_kernel_112();
const C17Kernel* c17_kernel_224();

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
