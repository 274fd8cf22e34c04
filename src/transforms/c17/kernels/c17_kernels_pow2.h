// The Code 17 row kernels of base 1: rows of 32, 64 and 128 points.
//
// The forward is a radix-2 decimation in frequency from natural order; its
// last two levels run inside the vectors of a transposed group of four, and
// the group is left transposed, so a spectrum lies bit-reversed with every
// four vectors transposed (the kept order). fused_square and fused_multiply
// run that same forward, reduce each spectrum value to [0, p) for the
// pointwise step (packing it into `keep` on the way), and come back by a
// decimation in time to natural order, without the factor 1/L. Values stay
// lazy: a reduction is spent only where the next biased sum would leave the
// 52-bit window.
//
// The slots on packed rows share those steps: forward_f is forward with the
// spectrum packed as `keep` is; inverse_fsqr and inverse_fmul unpack, take
// the pointwise step and run the fused slots' inverse; mul_rf_x is
// fused_multiply with b's reduced values read from a packed row, and gives
// its words for the same b.
#pragma once

#include <cstdint>

#include "transforms/c17/kernels/c17_row_kernel_base.h"

namespace kvp {
KVP_C17_LIFT_STEPS_BEGIN

// Rows of 32 points; the slots that end in the inverse leave values within
// 3.5p.
using C17Kernel32 = C17LengthRowKernel<32>;

// Rows of 64 points; those slots leave values within 2.5p.
using C17Kernel64 = C17LengthRowKernel<64>;

// Rows of 128 points; those slots leave values within 3.5p + 1.
using C17Kernel128 = C17LengthRowKernel<128>;

// The one constant object of each class.
const C17Kernel* c17_kernel_32();
const C17Kernel* c17_kernel_64();
const C17Kernel* c17_kernel_128();

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
