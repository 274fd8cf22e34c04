// The Code 17 butterflies where the levels across points meet the row
// kernel: n blocks of R = 4 or 8 working rows of one prime, block b's row r
// at x + (b R + r) s vectors, each block's butterfly (level 2 or 3, column
// 0, the twiddled schedule) fused with one kernel slot per row, so a block
// is finished while it is in cache. Packed rows at y (and z) + (b R + r) t.
//
// fwd_store: the forward butterfly (|x| <= 2p), then slot 1 per row into y.
// inv_sqr: slot 2 per row from y, then the inverse butterfly. inv_mul: slot 3
// per row from y and z with the slot behind the row (row + `row_vecs_pad`
// vectors) as its scratch, so one slot must exist behind the last block.
// The inverse ones pass the next packed row as prefetch hint, running on
// across blocks, null only after the last; the slots must leave |x| <= 7p
// (radix 4) or 6p (radix 8).
#pragma once

#include <cstdint>

namespace kvp {

struct C17Prime;
struct C17Plan;

void c17_radix4_fwd_store(const C17Prime* record, const C17Plan* plan, uint64_t n, int64_t* x, uint64_t s,
                          int64_t* y, uint64_t t);
void c17_radix8_fwd_store(const C17Prime* record, const C17Plan* plan, uint64_t n, int64_t* x, uint64_t s,
                          int64_t* y, uint64_t t);
void c17_radix4_inv_sqr(const C17Prime* record, const C17Plan* plan, uint64_t n, int64_t* x, uint64_t s,
                        const int64_t* y, uint64_t t);
void c17_radix8_inv_sqr(const C17Prime* record, const C17Plan* plan, uint64_t n, int64_t* x, uint64_t s,
                        const int64_t* y, uint64_t t);
void c17_radix4_inv_mul(const C17Prime* record, const C17Plan* plan, uint64_t n, int64_t* x, uint64_t s,
                        const int64_t* y, const int64_t* z, uint64_t t);
void c17_radix8_inv_mul(const C17Prime* record, const C17Plan* plan, uint64_t n, int64_t* x, uint64_t s,
                        const int64_t* y, const int64_t* z, uint64_t t);

}  // namespace kvp
