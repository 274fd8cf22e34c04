// The Code 17 butterflies at the border between one prime's working rows and
// its stored spectrum, with running twiddles: the last radix-4 or radix-8
// step of the outer forward transform and the first of the outer inverse.
//
// A call runs `count` blocks of R = 4 or 8 rows. Row r of block b is working
// row work + (b R + r) * xs vectors (`row_vecs` = Q vectors of lanes, Q a
// multiple of 4; nothing past Q is touched), packed row packed + (b R + r) *
// ys vectors (3Q/4 vectors, four working vectors in three, see c17_pack48)
// and twiddle entry entries + b R + r (c17_twiddle_contexts.h). Each row
// has a running twiddle: vector j of the row is multiplied by t_j, lane l
// by entry.current[l] * step[l]^j, and `current` is left at current *
// step^Q, canonical. Only `step` and `current` are read (their quotients are
// never needed: products are formed in doubles), only `current` written.
//
// With X_k = sum_q x_q w^(q k), w the fourth or eighth root of pair level 3
// (`pair_twiddles_fwd`, inverse `pair_twiddles_inv`):
//   fwd_pack: packed row r = t_r X_bitrev(r), canonical in [0, p), written
//     with streaming stores; the working rows are left as garbage. Inputs
//     |x| <= 2p.
//   inv_unpack: working row q = sum_r t_r u_r w^(q bitrev(r)) for packed
//     rows u_r (any values below 2^48, read with streaming loads). Radix 4:
//     rows 0 and 2 within [-4p, 4p), rows 1 and 3 within (-3p, 3p). Radix 8:
//     rows 0 and 4 within p - 1, rows 2 and 6 below 1.5p, the odd rows
//     within (-4p, 4p).
// With the inverse roots and entries whose `step` and `current` are the
// inverses of a forward call's, inv_unpack after fwd_pack returns R x_r.
// Pointers 32-byte aligned; rows, packed rows and entries must not overlap.
// Nothing here fences: the task that calls them does.
#pragma once

#include <cstdint>

#include "transforms/c17/tables/c17_lift_scope.h"

namespace kvp {

struct C17Prime;
struct C17Plan;
struct C17TwiddleEntry;

KVP_C17_LIFT_STEPS_BEGIN

using C17PackButterfly = void(const C17Prime* record, const C17Plan* plan, uint64_t count, int64_t* work, uint64_t xs,
                              int64_t* packed, uint64_t ys, C17TwiddleEntry* entries);
using C17UnpackButterfly = void(const C17Prime* record, const C17Plan* plan, uint64_t count, int64_t* work,
                                uint64_t xs, const int64_t* packed, uint64_t ys, C17TwiddleEntry* entries);

C17PackButterfly c17_radix4_fwd_pack;
C17PackButterfly c17_radix8_fwd_pack;
C17UnpackButterfly c17_radix4_inv_unpack;
C17UnpackButterfly c17_radix8_inv_unpack;

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
