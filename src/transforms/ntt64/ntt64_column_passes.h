// The transform across rows of one prime in the 64-bit NTT's outer levels:
// every element is a whole row of n = `kernel_vectors` vectors, and a
// butterfly combines two rows position by position with one root for the
// pair (the scalar `twiddles` / `twiddles_inv` tables, up to level t).
//
// Rows: padded row k at D (or P) + k * (s * `block_stride`) vectors; dense
// (unpadded) row k at U + k * (mu * `stored_row`) vectors. The rows of a call
// stand at positions c + k * 2^(t - a) of a radix-2 transform of length 2^t,
// which fixes every root. Forward (decimation in frequency): [0, p) in and
// out, output in bit-reversed order. Inverse (decimation in time): [0, 2p)
// in and out, undoing the forward up to 2^a; nothing scales.
//
// Column kernels and passes work in place on padded rows. The transfer ones
// compute the very same values while moving the rows: forward reads the dense
// rows once with streaming loads (never writes them) and leaves the result in
// the padded rows; inverse writes the dense rows once, on its last level,
// with streaming stores, leaving the padded rows consumed. Nothing here
// fences: whoever runs an inverse transfer issues the store fence before the
// dense rows are read. The twiddled row kernels (ntt64_row_passes.h) and the
// top kernels (ntt64_top_passes.h) are the same template's zero forms with
// the twiddle step on the nearest level.
//
// Nothing is checked: n a positive multiple of 4, aligned rows, a >= 2,
// count >= 1, t >= a, c < 2^(t - a), tables up to level t, disjoint rows.
#pragma once

#include <cstdint>

namespace kvp {

struct Ntt64PrimeRecord;
struct Ntt64Layout;

// Two (four rows) or three (eight rows) levels; the zero forms are offset 0.
void ntt64_col_fwd4_zero(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* rows, uint64_t s);
void ntt64_col_fwd4(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* rows, uint64_t s,
                    uint32_t t, uint64_t c);
void ntt64_col_fwd8_zero(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* rows, uint64_t s);
void ntt64_col_fwd8(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* rows, uint64_t s,
                    uint32_t t, uint64_t c);
void ntt64_col_inv4_zero(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* rows, uint64_t s);
void ntt64_col_inv4(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* rows, uint64_t s,
                    uint32_t t, uint64_t c);
void ntt64_col_inv8_zero(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* rows, uint64_t s);
void ntt64_col_inv8(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint64_t* rows, uint64_t s,
                    uint32_t t, uint64_t c);

// How many of a >= 4 levels a pass does first, on interleaved sets (forward;
// last, inverse); the rest run on contiguous blocks.
uint32_t ntt64_column_outer_levels(uint32_t a);
uint32_t ntt64_transfer_outer_levels(uint32_t a);

// 2^a rows, split recursively down to the kernels.
void ntt64_column_pass_fwd(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t a, uint64_t s,
                           uint64_t* rows, uint32_t t, uint64_t c);
void ntt64_column_pass_inv(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t a, uint64_t s,
                           uint64_t* rows, uint32_t t, uint64_t c);
// Set i: f levels, rows from rows + i * (s * block_stride) vectors with
// multiplier s_inner, offset c + (i << h).
void ntt64_column_pass_fwd_interleaved(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t f,
                                       uint64_t count, uint64_t* rows, uint64_t s_inner, uint64_t s, uint32_t t,
                                       uint64_t c, uint32_t h);
void ntt64_column_pass_inv_interleaved(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t f,
                                       uint64_t count, uint64_t* rows, uint64_t s_inner, uint64_t s, uint32_t t,
                                       uint64_t c, uint32_t h);
// Block k: the 2^e rows after block k - 1, all at offset c.
void ntt64_column_pass_fwd_blocks(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t e,
                                  uint64_t count, uint64_t* rows, uint64_t s, uint32_t t, uint64_t c);
void ntt64_column_pass_inv_blocks(const Ntt64PrimeRecord& record, const Ntt64Layout& layout, uint32_t e,
                                  uint64_t count, uint64_t* rows, uint64_t s, uint32_t t, uint64_t c);

// The column kernels' twins between the dense and the padded rows.
void ntt64_transfer_fwd4_zero(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded,
                              uint64_t mp, const uint64_t* dense, uint64_t mu);
void ntt64_transfer_fwd4(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded, uint64_t mp,
                         const uint64_t* dense, uint64_t mu, uint32_t t, uint64_t c);
void ntt64_transfer_fwd8_zero(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded,
                              uint64_t mp, const uint64_t* dense, uint64_t mu);
void ntt64_transfer_fwd8(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded, uint64_t mp,
                         const uint64_t* dense, uint64_t mu, uint32_t t, uint64_t c);
void ntt64_transfer_inv4_zero(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded,
                              uint64_t mp, uint64_t* dense, uint64_t mu);
void ntt64_transfer_inv4(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded, uint64_t mp,
                         uint64_t* dense, uint64_t mu, uint32_t t, uint64_t c);
void ntt64_transfer_inv8_zero(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded,
                              uint64_t mp, uint64_t* dense, uint64_t mu);
void ntt64_transfer_inv8(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint64_t* padded, uint64_t mp,
                         uint64_t* dense, uint64_t mu, uint32_t t, uint64_t c);

// The column passes' twins: the far levels ride on the move, the levels
// inside contiguous blocks run in place on the padded rows.
void ntt64_transfer_pass_fwd(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint32_t a,
                             uint64_t* padded, uint64_t mp, const uint64_t* dense, uint64_t mu, uint32_t t,
                             uint64_t c);
void ntt64_transfer_pass_inv(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint32_t a,
                             uint64_t* padded, uint64_t mp, uint64_t* dense, uint64_t mu, uint32_t t, uint64_t c);
// Set i: f levels on padded + i * (mp * block_stride) and dense + i * (mu *
// stored_row) vectors, multipliers mp_inner and mu_inner, offset c + (i << s).
void ntt64_transfer_pass_fwd_interleaved(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint32_t f,
                                         uint64_t count, uint64_t* padded, uint64_t mp_inner, uint64_t mp,
                                         const uint64_t* dense, uint64_t mu_inner, uint64_t mu, uint32_t t,
                                         uint64_t c, uint32_t s);
void ntt64_transfer_pass_inv_interleaved(const Ntt64Layout& layout, const Ntt64PrimeRecord& record, uint32_t f,
                                         uint64_t count, uint64_t* padded, uint64_t mp_inner, uint64_t mp,
                                         uint64_t* dense, uint64_t mu_inner, uint64_t mu, uint32_t t, uint64_t c,
                                         uint32_t s);

}  // namespace kvp
