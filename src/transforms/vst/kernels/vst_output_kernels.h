// The first output step of the Vector Transform: the n balanced residues of
// every point of a block recombined (CRT, all in doubles) into n signed
// 64-bit columns of weight 2^(48j), plus the block's check value, and the
// check of the OR of those values after an operation.
#pragma once

#include <cstdint>

namespace kvp {

struct VstTables;
struct VstLayout;
struct ParamRecord;

// (tables, layout, constants, working row, point buffer) -> check value.
// The row holds q = kernel_vectors vectors of residues per prime, block_stride
// vectors apart; the buffer receives n planes of kernel_length columns. The
// check value ORs the top column of every point (its complement when
// negative). The tables record is not read.
using VstReconstructKernel = uint64_t (*)(const VstTables& tables, const VstLayout& layout, const double* constants,
                                          const double* row, int64_t* points);

uint64_t vst_reconstruct_m1(const VstTables&, const VstLayout&, const double*, const double*, int64_t*);
uint64_t vst_reconstruct_m2(const VstTables&, const VstLayout&, const double*, const double*, int64_t*);
uint64_t vst_reconstruct_m3(const VstTables&, const VstLayout&, const double*, const double*, int64_t*);
uint64_t vst_reconstruct_m4(const VstTables&, const VstLayout&, const double*, const double*, int64_t*);
uint64_t vst_reconstruct_m5(const VstTables&, const VstLayout&, const double*, const double*, int64_t*);
uint64_t vst_reconstruct_m6(const VstTables&, const VstLayout&, const double*, const double*, int64_t*);
uint64_t vst_reconstruct_m7(const VstTables&, const VstLayout&, const double*, const double*, int64_t*);
uint64_t vst_reconstruct_m8(const VstTables&, const VstLayout&, const double*, const double*, int64_t*);

// The kernel of a prime count 4 to 11, null for any other.
VstReconstructKernel vst_reconstruct_kernel(int32_t primes);

// The kernel of the record's prime count, with its constants.
uint64_t vst_reconstruct(const VstTables& tables, const VstLayout& layout, const double* row, int64_t* points);

// The limit the OR of the check values must stay below: 2 << (exponent +
// log2_base), lowered where that is beyond every top column the record's
// modulus allows, so that a wrong coefficient can still reach it.
uint64_t vst_coefficient_limit(int32_t exponent, const VstTables& tables);

// Raises ConvolutionFailedException ("Coefficient is too large.") when check
// reaches the limit of the record's exponent k, after the rounding-mode
// warning when that was changed.
void check_coefficients_vst(const ParamRecord& params, const VstTables& tables, uint64_t check);

}  // namespace kvp
