// The leaves of the 32-bit NTT's column transform across blocks. A column
// kernel runs the first two or three levels of the forward network on 4 or 8
// points (all primes) after loading them through the input stage, or the last
// levels of the inverse network before handing them to the output stage. A
// top kernel is a whole two- or three-level column transform with the twist
// and the move to or from the compact spectrum fused into its last level.
//
// Points: point m is the block at x + m s n f vectors, prime j's residues j f
// vectors further (top kernels: s = 1); its block index is i0 + m di. (The
// kernels name x data or work, y dest or src, s point_step, i0 position, di
// position_step, c levels, t column, k case_levels.) A top
// kernel's position m is the compact block y + (m di n + j) e vectors of
// prime j, twisted by entry m of the record's prime j. `plain` is the cyclic
// transform; `odd` weights point m by psi_(c+1)^(t + m 2^(c-k)) first. Forward
// residues in [0, p) in and out; inverse in [0, 2p), weighted points leave in
// [0, p). Status words are the caller's, ORed into and never cleared here.
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_base_cases.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_tables.h"
#include "transforms/ntt32/ntt32_twiddle_records.h"

namespace kvp {

// The column kernels: with _col the column offset t, without it t = 0 and no
// multiplication by 1. The top kernels (c = 2 or 3, t = 0); the running
// twists they use leave advanced by e steps. No store fence: the callers fence.
// The base steps: for k = 2 or 3 they run the 4- or 8-point kernel (the
// column form without offset when t = 0) and return 1; otherwise 0, nothing done.
KVP_NTT_BASE_COLUMN_SET(ntt32, plain, ntt32_try_base_fwd_plain, ntt32_try_base_inv_plain, Ntt32Tables, Ntt32Plan,
                        uint32_t)
KVP_NTT_BASE_COLUMN_SET(ntt32, odd, ntt32_try_base_fwd_odd, ntt32_try_base_inv_odd, Ntt32Tables, Ntt32Plan, uint32_t)
KVP_NTT_BASE_TOP_SET(ntt32_topbase, plain, ntt32_try_topbase_fwd_plain, ntt32_try_topbase_inv_plain, Ntt32Tables,
                     Ntt32Plan, uint32_t, Ntt32TwiddleRecord)
KVP_NTT_BASE_TOP_SET(ntt32_topbase, odd, ntt32_try_topbase_fwd_odd, ntt32_try_topbase_inv_odd, Ntt32Tables, Ntt32Plan,
                     uint32_t, Ntt32TwiddleRecord)

}  // namespace kvp
