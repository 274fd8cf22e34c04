// The outer path's last levels of Code 17, for one prime: the across-point
// transform of consecutive blocks of 2^a work points, each result times the
// running outer twiddle of its point and position, written as canonical
// residues into the packed array; the inverse reads packed points, applies
// the twiddles and runs the first inverse levels into the work area.
//
// Block i of a call has its point m at work + (i 2^a + m) * s slots (slots of
// `row_vecs_pad` vectors), at packed + (i 2^a + m) * sp packed points
// (`packed_row` vectors) and uses entry entries + i 2^a + m. Position
// pos = 4v + l of point k is multiplied by t_k(pos) = current[l] *
// step[l]^v of its entry, and every entry of the call's blocks is left at
// current * step^Q, canonical (Q = `row_vecs`). With w the root of order 2^a
// (pair 1 of pair level a):
//   forward: packed point k = t_k sum_m x_m w^(m bitrev_a(k)), canonical,
//     from work inputs |x| <= 2p; the work area is left with garbage;
//   inverse: work point m = sum_k t_k u_k w^(-m bitrev_a(k)) within 4p, for
//     packed values u below 2^48, which are only read.
// No scaling: with the inverse entries of a forward call's, the inverse
// after the forward returns 2^a x.
//
// Blocks of 4 and 8 points are the packing butterflies; larger ones split
// into plain levels over 2^(a-g) points and sub-blocks of 2^g points, g a
// multiple of three (`row_split`), so the leaves are radix 8 wherever a > 4.
// Needs a >= 2, count >= 1, pair levels up to a, 32-byte aligned points and
// entries. Nothing is checked; nothing fences.
#pragma once

#include <cstdint>

#include "transforms/c17/tables/c17_lift_scope.h"

namespace kvp {

struct C17Prime;
struct C17Plan;
struct C17TwiddleEntry;

KVP_C17_LIFT_STEPS_BEGIN

namespace C17OuterRows {

// g, the sub-block size of a block of 2^a points (a >= 4): 2 for a = 4,
// else 3 floor(a / 6), at least 3.
uint32_t row_split(uint32_t a);

void forward(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t count, int64_t* work, uint64_t s,
             int64_t* packed, uint64_t sp, C17TwiddleEntry* entries);
void inverse(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t count, int64_t* work, uint64_t s,
             const int64_t* packed, uint64_t sp, C17TwiddleEntry* entries);

// One block; a = 2 and 3 go to the leaves.
void forward_block(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, uint64_t s,
                   int64_t* packed, uint64_t sp, C17TwiddleEntry* entries);
void inverse_block(const C17Prime* prime, const C17Plan* plan, uint32_t a, int64_t* work, uint64_t s,
                   const int64_t* packed, uint64_t sp, C17TwiddleEntry* entries);

void forward_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, int64_t* packed,
                    uint64_t sp, C17TwiddleEntry* entries);
void forward_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, int64_t* packed,
                    uint64_t sp, C17TwiddleEntry* entries);
void inverse_radix4(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, const int64_t* packed,
                    uint64_t sp, C17TwiddleEntry* entries);
void inverse_radix8(const C17Prime* prime, const C17Plan* plan, int64_t* work, uint64_t s, const int64_t* packed,
                    uint64_t sp, C17TwiddleEntry* entries);

// Type 2 (radix 4) or 3 (radix 8) runs one leaf, or the butterflies on
// `count` blocks, and reports 1; any other type touches nothing and reports
// 0. Nothing calls them: the routines above decide inline.
int32_t dispatch_forward_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* work, uint64_t s,
                              int64_t* packed, uint64_t sp, C17TwiddleEntry* entries);
int32_t dispatch_inverse_leaf(const C17Prime* prime, const C17Plan* plan, int32_t type, int64_t* work, uint64_t s,
                              const int64_t* packed, uint64_t sp, C17TwiddleEntry* entries);
int32_t dispatch_forward_forms(const C17Prime* prime, const C17Plan* plan, int32_t type, uint64_t count,
                               int64_t* work, uint64_t s, int64_t* packed, uint64_t sp, C17TwiddleEntry* entries);
int32_t dispatch_inverse_forms(const C17Prime* prime, const C17Plan* plan, int32_t type, uint64_t count,
                               int64_t* work, uint64_t s, const int64_t* packed, uint64_t sp,
                               C17TwiddleEntry* entries);

}  // namespace C17OuterRows

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
