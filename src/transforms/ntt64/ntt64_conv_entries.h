// The 64-bit NTT's fused convolution entries: everything left of an
// operation on a block of 2^a rows (2 <= a <= the layout's in-cache levels),
// for every prime in turn through the calling task's one work block.
//
// Every entry is the shared one (NttConvEntries): a = 2 and 3 go to the
// operation's base-case dispatcher, whose four- and eight-row entry kernels
// loop over the primes themselves; above, the top pass takes b =
// ntt_entry_split_levels(a) row levels on the 2^(a - b) interleaved groups of the
// block, and the fused recursion's block loop the 2^b blocks of 2^(a - b)
// consecutive rows. Forward operations run the top pass first (from the
// dense rows into the work block), the inverse ones last (from the work
// block into the dense rows).
//
// Dense arrays point at row 0 of the block, prime 0's segment; prime i's
// rows start i * `stored_block` vectors on, rows `stored_row` apart. The
// work block holds 2^a rows `block_stride` vectors apart; its contents on
// return are of no use. Results and spectra as the entry kernels leave them
// (ntt64_entry_kernels.h): spectra reduced in the network's order, results
// lazy below 2p and unscaled. Dense rows are streamed and never fenced: the
// task that runs an entry fences before anyone reads them.
//
// Nothing is checked; no prime touches nothing for a >= 4 (the entry kernels
// need at least one). The numbered names are the operations' numbers.
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_conv_entry.h"
#include "transforms/ntt64/ntt64_entry_kernels.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {

// The 64-bit NTT's steps of the shared entries: dense rows as areas, the
// top pass of the fused rows, the fused recursion's block loops.
using Ntt64EntryBase = NttEntryStepsOf<Ntt64Tables, Ntt64Layout, uint64_t, uint64_t, Ntt64PrimeRecord>;

struct Ntt64EntrySteps : Ntt64EntryBase,
                         NttEntryPartsOf<&Ntt64Layout::stored_block, 4, &Ntt64Layout::block_stride, 4> {};

using Ntt64ConvEntries = NttConvEntries<Ntt64EntrySteps>;
extern template struct NttConvEntries<Ntt64EntrySteps>;

// Operation 1: `data` becomes its stored spectrum.
inline constexpr auto& ntt64_conv_forward = Ntt64ConvEntries::forward;
// Operation 2: `data` receives the square of the stored `spectrum`.
inline constexpr auto& ntt64_conv_inverse_fsqr = Ntt64ConvEntries::inverse_fsqr;
// Operation 3: the product of the stored spectra `data` and `spectrum`, over `data`.
inline constexpr auto& ntt64_conv_inverse_fmul = Ntt64ConvEntries::inverse_fmul;
// Operation 4: `data` squared in place.
inline constexpr auto& ntt64_conv_sqr = Ntt64ConvEntries::sqr;
// Operation 5: as 4, the operand's spectrum streamed into `keep`.
inline constexpr auto& ntt64_conv_sqr_keep = Ntt64ConvEntries::sqr_keep;
// Operation 6: `data` times the `spectrum` kept by 5 or 8; the spare row
// (before `data`) goes unread to the block kernel.
inline constexpr auto& ntt64_conv_mul_stored_b = Ntt64ConvEntries::mul_spectrum;
// Operations 7 and 8: `data` times `operand`. The work block holds 2^(a+1)
// rows, the operand's in the upper half, 2^a * `block_stride` vectors on.
// 7 only reads `operand`; 8 leaves the operand's spectrum in it.
inline constexpr auto& ntt64_conv_mul = Ntt64ConvEntries::mul;
inline constexpr auto& ntt64_conv_mul_keep = Ntt64ConvEntries::mul_keep;

inline constexpr auto& ntt64_conv_entry_1 = ntt64_conv_forward;
inline constexpr auto& ntt64_conv_entry_2 = ntt64_conv_inverse_fsqr;
inline constexpr auto& ntt64_conv_entry_3 = ntt64_conv_inverse_fmul;
inline constexpr auto& ntt64_conv_entry_4 = ntt64_conv_sqr;
inline constexpr auto& ntt64_conv_entry_5 = ntt64_conv_sqr_keep;
inline constexpr auto& ntt64_conv_entry_6 = ntt64_conv_mul_stored_b;
inline constexpr auto& ntt64_conv_entry_7 = ntt64_conv_mul;
inline constexpr auto& ntt64_conv_entry_8 = ntt64_conv_mul_keep;

// The base-case dispatchers, one per operation, with the entry's arrays: a =
// 2 and 3 run the four- or eight-row entry kernel and return 1; any other a
// does nothing and returns 0.
inline constexpr auto& ntt64_entry_leaf_forward = ntt_entry_leaf_of<ntt64_entry4_forward, ntt64_entry8_forward>;
inline constexpr auto& ntt64_entry_leaf_inverse_fsqr =
    ntt_entry_leaf_of<ntt64_entry4_inverse_fsqr, ntt64_entry8_inverse_fsqr>;
inline constexpr auto& ntt64_entry_leaf_inverse_fmul =
    ntt_entry_leaf_of<ntt64_entry4_inverse_fmul, ntt64_entry8_inverse_fmul>;
inline constexpr auto& ntt64_entry_leaf_sqr = ntt_entry_leaf_of<ntt64_entry4_sqr, ntt64_entry8_sqr>;
inline constexpr auto& ntt64_entry_leaf_sqr_keep = ntt_entry_leaf_of<ntt64_entry4_sqr_keep, ntt64_entry8_sqr_keep>;
inline constexpr auto& ntt64_entry_leaf_mul_stored_b =
    ntt_entry_leaf_of<ntt64_entry4_mul_stored_b, ntt64_entry8_mul_stored_b>;
inline constexpr auto& ntt64_entry_leaf_mul = ntt_entry_leaf_of<ntt64_entry4_mul, ntt64_entry8_mul>;
inline constexpr auto& ntt64_entry_leaf_mul_keep = ntt_entry_leaf_of<ntt64_entry4_mul_keep, ntt64_entry8_mul_keep>;

}  // namespace kvp
