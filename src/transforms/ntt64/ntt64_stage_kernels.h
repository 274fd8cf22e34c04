// The 64-bit NTT's kernels on the framework's generic stages
// (transforms/ntt/stages.h), one set per mode p = 3..11: the input pair of
// ntt64_input_kernels.h beside the output members of ntt64_output_kernels.h.
// Through those stages the mode record is the mode's `Ntt64Tables` (it begins
// with the prime count, the mode the stages check) and the plan's layout the
// transform's `Ntt64Layout`; ntt64_stage_plan makes that plan.
#pragma once

#include <cstdint>

#include "transforms/ntt/stages.h"

namespace kvp {

struct Ntt64Layout;

// The kernels of mode p, null outside 3 to 11.
const StageKernels* ntt64_stage_kernels(int32_t p);

// The plan the generic stages of one layout read: a block is a row of
// (p - 1) K words, its point area the whole work row (spare vectors
// included, so that a row past the operand is cleared whole), the output
// kernel's p planes of K words as the recombined rows, and p / 2 staged lane
// arrays, which even modes make K words longer than the block.
StagePlan ntt64_stage_plan(const Ntt64Layout& layout, const StageKernels* kernels);

}  // namespace kvp
