// The data kernels a Vector Transform stage binds for its mode, the record's
// prime count: unpack and residues on the input side, reconstruct and carry
// on the output side (the pack kernel is picked per call, by destination:
// vst_pack_kernel), and the scale step between the inverse transform and the
// reconstruction.
#pragma once

#include <cstdint>

#include "transforms/module_descriptor.h"
#include "transforms/vst/kernels/vst_carry_kernels.h"
#include "transforms/vst/kernels/vst_input_kernels.h"
#include "transforms/vst/kernels/vst_output_kernels.h"

namespace kvp {

// The Vector Transform's stages run modes 4 to 11 and carry signed 64-bit
// limbs.
inline constexpr StageFamily vst_stage_family{.min_mode = 4, .max_mode = 11, .carry_limbs = true};

struct VstTables;
struct VstLayout;

struct VstStageKernels {
    int32_t primes;
    VstUnpackKernel unpack;
    VstResidueKernel residues;
    VstResiduePrefetchKernel residues_prefetch;
    VstReconstructKernel reconstruct;
    VstCarryKernel carry;
};

// The kernels of 4 to 11 primes; null for any other count.
const VstStageKernels* vst_stage_kernels(int32_t primes);

// Multiplies the kernel_length residues of every prime of a working row by
// the prime's length_inverses[scale_index], reduced twice so they end
// balanced as the reconstruction expects; the spare vectors are left alone.
void vst_scale_row(const VstTables& tables, const VstLayout& layout, double* row, uint32_t scale_index);

}  // namespace kvp
