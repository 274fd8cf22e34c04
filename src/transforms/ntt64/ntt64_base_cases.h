// The 64-bit NTT's column base cases: the last two or three levels of a
// column, 4 or 8 points, cyclic (set a, products mod x^N - 1) or weighted
// (set b, mod x^N + 1), at column 0 or at a column offset. Forward cases
// fetch their points through the input stage first; inverse cases hand
// them to the output stage last and OR every check value into *status.
//
// Point m lies m * point_step rows after `data` and is stage position
// position + m * position_step; `levels` is the whole transform's level
// count n. The weighted cases read the scalar tables of level n + 1.
// Nothing is checked: 1 <= column < 2^(n - log2 P) for the column forms,
// reduced forward inputs, kernel_vectors a multiple of 4.
//
// The dispatchers run the shared base-case rule (ntt_base_cases.h): two
// levels left take the 4-point case, three the 8-point one, column 0 the
// plain form; they return 1 when a case ran and 0 (having done nothing) for
// any other level count.
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_base_cases.h"

namespace kvp {

struct Ntt64Tables;
struct Ntt64Layout;

KVP_NTT_BASE_COLUMN_SET(ntt64, a, ntt64_base_dispatch_fwd_a, ntt64_base_dispatch_inv_a, Ntt64Tables, Ntt64Layout,
                        uint64_t)
KVP_NTT_BASE_COLUMN_SET(ntt64, b, ntt64_base_dispatch_fwd_b, ntt64_base_dispatch_inv_b, Ntt64Tables, Ntt64Layout,
                        uint64_t)

// The column recursions' rule: `flag` (the low byte of the transform kind)
// non-zero picks set a, zero set b, then as the dispatchers above.
uint32_t ntt64_base_dispatch_fwd(uint8_t flag, const Ntt64Tables& tables, const Ntt64Layout& layout,
                                 InputStage& stage, uint64_t position, uint64_t position_step, uint32_t c,
                                 uint64_t* data, uint64_t point_step, uint32_t levels, uint64_t column,
                                 void* scratch);
uint32_t ntt64_base_dispatch_inv(uint8_t flag, const Ntt64Tables& tables, const Ntt64Layout& layout,
                                 uint64_t* flags, OutputStage& stage, uint64_t position, uint64_t position_step,
                                 uint32_t c, uint64_t* data, uint64_t point_step, uint32_t levels, uint64_t column,
                                 void* scratch);

}  // namespace kvp
