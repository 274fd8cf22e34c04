// The outer transform of Code 17: 2^r points of the main packed array, a
// fixed distance sigma (in packed points) apart, transformed for every prime
// of the set in place, with the outer twiddles applied. With x_m the
// residue at position pos of prime i's packed point m (any value below
// 2^48), w the root of order 2^r (pair 1 of pair level r) and t_k(pos) =
// current[l] * step[l]^v of prime i's entry k (pos = 4v + l):
//   forward: packed point k = t_k(pos) * sum_m x_m w^(m bitrev_r(k)),
//   inverse: packed point m = sum_k t_k(pos) x_k w^(-m bitrev_r(k)),
// both canonical. Both leave `current` of entries 0 .. 2^r - 1 of every
// prime at current * step^Q (Q = `row_vecs`; the inverse advances by the
// same power, not its inverse) and touch no other entry; nothing scales, so
// the inverse after the forward with unit twiddles returns 2^r x.
//
// A call is a d x (r - d) four-step per prime (`outer_split`): the boundary
// layer's first d levels from the packed points into the work area, then
// the outer row layer's r - d levels over 2^d consecutive blocks, packed
// back; the inverse runs them the other way round. r = 2 and 3 are one leaf
// each. Prime i's packed points start at packed + i * `packed_prime`
// vectors and its entries at twiddles->entries + (i << log_entries).
//
// Needs r >= 2, pair levels up to r, log_entries >= r, 2^r entries a prime,
// a work area of 2^r point slots (`prime_stride` vectors each) shared by the
// primes in turn, 32-byte aligned points and entries. Nothing is checked;
// nothing fences.
#pragma once

#include <cstdint>

#include "transforms/c17/tables/c17_lift_scope.h"

namespace kvp {

struct C17Tables;
struct C17Plan;
struct C17TwiddleContext;

KVP_C17_LIFT_STEPS_BEGIN

namespace C17Outer {

// d, the boundary layer's levels of a call on 2^r points (r >= 4):
// min(r - 2, 3) up to 6, 5 from 8 to 11, 3 floor(r / 6) otherwise.
uint32_t outer_split(uint32_t r);

void forward(const C17Tables* tables, const C17Plan* plan, uint32_t r, int64_t* work, int64_t* packed,
             uint64_t sigma, const C17TwiddleContext* twiddles);
void inverse(const C17Tables* tables, const C17Plan* plan, uint32_t r, int64_t* work, int64_t* packed,
             uint64_t sigma, const C17TwiddleContext* twiddles);

// The whole transform of r = 2 and r = 3.
void forward_radix4(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* packed, uint64_t sigma,
                    const C17TwiddleContext* twiddles);
void forward_radix8(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* packed, uint64_t sigma,
                    const C17TwiddleContext* twiddles);
void inverse_radix4(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* packed, uint64_t sigma,
                    const C17TwiddleContext* twiddles);
void inverse_radix8(const C17Tables* tables, const C17Plan* plan, int64_t* work, int64_t* packed, uint64_t sigma,
                    const C17TwiddleContext* twiddles);

// Type 2 runs the radix-4 transform, type 3 the radix-8 one, and reports 1;
// any other type touches nothing and reports 0. Nothing calls them: the
// transforms decide inline.
int32_t dispatch_forward_leaf(const C17Tables* tables, const C17Plan* plan, int32_t type, int64_t* work,
                              int64_t* packed, uint64_t sigma, const C17TwiddleContext* twiddles);
int32_t dispatch_inverse_leaf(const C17Tables* tables, const C17Plan* plan, int32_t type, int64_t* work,
                              int64_t* packed, uint64_t sigma, const C17TwiddleContext* twiddles);

}  // namespace C17Outer

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
