// The Vector Transform's data kernels behind the stage objects. The stages'
// mode record is the pair's VstTables, the plan's layout its VstLayout; a
// block is kernel_length points, its point area the working row of every
// prime (block_stride vectors apart) and its limb rows the n planes of
// reconstructed columns.
#pragma once

#include <cstdint>

#include "transforms/ntt/stages.h"

namespace kvp {

struct VstLayout;

// The kernels of 4 to 11 primes; stops as an invalid call for any other.
const StageKernels& vst_stage_kernels(int32_t primes);

// Bytes of a block's point area and limb rows for the layout and mode.
uint64_t vst_stage_point_bytes(const VstLayout& layout, int32_t primes);
uint64_t vst_stage_row_bytes(const VstLayout& layout, int32_t primes);

}  // namespace kvp
