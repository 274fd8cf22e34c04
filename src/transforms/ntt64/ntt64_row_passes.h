// The transform across the rows of one prime in the outer 64-bit NTT, with
// the two-dimensional twiddle step fused in: forward takes padded rows
// (P + k * (mp * `block_stride`) vectors, [0, p)) to dense rows (U + k *
// (mu * `stored_row`) vectors), every element times the running twiddle of
// its dense row, in [0, p), rows in bit-reversed order; inverse takes dense
// rows (any 64-bit values) times their running twiddles back to padded rows
// in natural order, in [0, 2p), unscaled. Dense row r uses twiddle row W + r
// and leaves it `kernel_vectors` steps on.
//
// The kernels are the zero-offset column kernels with the twiddle step on
// the nearest level; the dense side is streamed (stores forward, loads
// inverse) and never fenced here: the caller fences before the rows are
// read. The forward leaves its padded rows consumed.
//
// Nothing is checked: a >= 2, count >= 1, aligned disjoint rows.
#pragma once

#include <cstdint>

namespace kvp {

struct Ntt64PrimeRecord;
struct Ntt64Layout;
struct Ntt64TwiddleRow;

void ntt64_row_fwd4(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded, uint64_t mp,
                    uint64_t* dense, uint64_t mu, Ntt64TwiddleRow* twiddles);
void ntt64_row_fwd8(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded, uint64_t mp,
                    uint64_t* dense, uint64_t mu, Ntt64TwiddleRow* twiddles);
void ntt64_row_inv4(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded, uint64_t mp,
                    const uint64_t* dense, uint64_t mu, Ntt64TwiddleRow* twiddles);
void ntt64_row_inv8(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded, uint64_t mp,
                    const uint64_t* dense, uint64_t mu, Ntt64TwiddleRow* twiddles);

// How many of a >= 4 levels the row kernels' recursion keeps (the rest run
// first as interleaved column levels, forward; last, inverse).
uint32_t ntt64_row_inner_levels(uint32_t a);

// One group of 2^a rows.
void ntt64_row_group_fwd(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint32_t a, uint64_t* padded,
                         uint64_t mp, uint64_t* dense, uint64_t mu, Ntt64TwiddleRow* twiddles);
void ntt64_row_group_inv(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint32_t a, uint64_t* padded,
                         uint64_t mp, const uint64_t* dense, uint64_t mu, Ntt64TwiddleRow* twiddles);

// `count` consecutive groups of 2^g rows, each with its own 2^g twiddle rows.
void ntt64_row_pass_fwd(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint32_t g, uint64_t count,
                        uint64_t* padded, uint64_t mp, uint64_t* dense, uint64_t mu, Ntt64TwiddleRow* twiddles);
void ntt64_row_pass_inv(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint32_t g, uint64_t count,
                        uint64_t* padded, uint64_t mp, const uint64_t* dense, uint64_t mu,
                        Ntt64TwiddleRow* twiddles);

}  // namespace kvp
