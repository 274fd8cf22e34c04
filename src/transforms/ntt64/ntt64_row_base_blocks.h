// The 64-bit NTT's row base-case blocks: a whole 4- or 8-point transform
// across consecutive work points, fused with the row recursion's traffic.
// Forward: fetch the points through the input stage, (set b) weight point
// j by r_(k+1)^j, run the butterflies and stream every result, times the
// running twiddle of its operand row, into the operand array. Inverse: the
// mirror from the operand array to the output stage, ORing every check
// value into *status. Each twiddle row's `current` ends advanced by
// step^kernel_vectors; `skip` is the caller's. Point m is work row m and
// stage position position + m * position_step; its operand row lies
// m * position_step stored rows after `dest` / `src`. Streamed stores are
// not fenced here.
//
// Names: ntt64_rowbase_{fwd,inv}{4,8}_{a,b}; the dispatchers take the
// level count case_levels and return 1 when a block ran, 0 (doing nothing) otherwise.
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_base_cases.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_twiddle_rows.h"

namespace kvp {

struct Ntt64Tables;
struct Ntt64Layout;

KVP_NTT_BASE_TOP_SET(ntt64_rowbase, a, ntt64_rowbase_dispatch_fwd_a, ntt64_rowbase_dispatch_inv_a, Ntt64Tables,
                     Ntt64Layout, uint64_t, Ntt64TwiddleRowTable)
KVP_NTT_BASE_TOP_SET(ntt64_rowbase, b, ntt64_rowbase_dispatch_fwd_b, ntt64_rowbase_dispatch_inv_b, Ntt64Tables,
                     Ntt64Layout, uint64_t, Ntt64TwiddleRowTable)

// The row recursions' rule: `flag` non-zero picks set a, zero set b.
uint32_t ntt64_rowbase_dispatch_fwd(uint8_t flag, const Ntt64Tables& tables, const Ntt64Layout& layout,
                                    InputStage& stage, uint64_t position, uint32_t c, uint64_t* work, void* scratch,
                                    uint64_t* dest, uint64_t position_step, const Ntt64TwiddleRowTable& twiddles);
uint32_t ntt64_rowbase_dispatch_inv(uint8_t flag, const Ntt64Tables& tables, const Ntt64Layout& layout,
                                    uint64_t* flags, OutputStage& stage, uint64_t position, uint32_t c,
                                    uint64_t* work, void* scratch, const uint64_t* src, uint64_t position_step,
                                    const Ntt64TwiddleRowTable& twiddles);

}  // namespace kvp
