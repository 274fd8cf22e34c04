// A group of outer levels of the 64-bit NTT for every prime at once, in
// place on the dense rows: row r of prime i at U + i * `stored_block` + r *
// d * `stored_row` vectors, twiddle rows from the table's prime i on. The
// same values as the row passes with padded = dense rows: forward [0, p) in
// and out, bit-reversed, each output row times its running twiddles;
// inverse any 64-bit values times the running twiddles in, [0, 2p) out,
// natural order, unscaled.
//
// Two and three levels run in one kernel with plain accesses. From four on
// each prime goes through the task's scratch (2^a rows of `block_stride`
// vectors, one prime at a time): a transfer pass for the far levels, the
// row pass for the near ones and the twiddles; those stream and are not
// fenced here.
//
// Nothing is checked: a >= 2, row_levels of the table >= a, aligned rows.
#pragma once

#include <cstdint>

namespace kvp {

struct Ntt64Tables;
struct Ntt64Layout;
struct Ntt64TwiddleRowTable;

void ntt64_top_fwd4(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* dense, uint64_t d,
                    const Ntt64TwiddleRowTable& twiddles);
void ntt64_top_fwd8(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* dense, uint64_t d,
                    const Ntt64TwiddleRowTable& twiddles);
void ntt64_top_inv4(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* dense, uint64_t d,
                    const Ntt64TwiddleRowTable& twiddles);
void ntt64_top_inv8(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* dense, uint64_t d,
                    const Ntt64TwiddleRowTable& twiddles);

// The far levels of a >= 4 that the transfer pass takes.
uint32_t ntt64_top_outer_levels(uint32_t a);

void ntt64_pass_fwd_top(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* scratch,
                        uint64_t* dense, uint64_t d, const Ntt64TwiddleRowTable& twiddles);
void ntt64_pass_inv_top(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* scratch,
                        uint64_t* dense, uint64_t d, const Ntt64TwiddleRowTable& twiddles);

}  // namespace kvp
