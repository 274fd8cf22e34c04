// The 64-bit NTT's fused convolution entries: everything left of an
// operation on a block of 2^a rows (2 <= a <= the layout's in-cache levels),
// for every prime in turn through the calling task's one work block.
//
// Every entry is one frame (ntt_entry_run): a = 2 and 3 go to the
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
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {

// The frame every entry shares. `Steps` holds the operation's arrays at
// prime 0 and gives `leaf`(tables, layout, a, work): its base-case
// dispatcher, and `run`(tables, layout, rec, cut, work, words): its two
// steps on one prime, whose segments start `words` words into each array.
template <typename Steps>
void ntt64_entry_frame(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                       const Steps& steps) {
    ntt_entry_run(
        a, tables.prime_count, [&](uint32_t) { steps.leaf(tables, layout, a, work); },
        [&](uint32_t i, const NttEntryCut& cut) {
            steps.run(tables, layout, tables.prime_records[i], cut, work, uint64_t(i) * layout.stored_block * 4);
        });
}

// Operation 1: `data` becomes its stored spectrum.
void ntt64_conv_forward(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                        uint64_t* data);
inline constexpr auto& ntt64_conv_entry_1 = ntt64_conv_forward;
// Operation 2: `data` receives the square of the stored `spectrum`.
void ntt64_conv_inverse_fsqr(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                             uint64_t* data, const uint64_t* spectrum);
inline constexpr auto& ntt64_conv_entry_2 = ntt64_conv_inverse_fsqr;
// Operation 3: the product of the stored spectra `data` and `spectrum`, over `data`.
void ntt64_conv_inverse_fmul(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                             uint64_t* data, const uint64_t* spectrum);
inline constexpr auto& ntt64_conv_entry_3 = ntt64_conv_inverse_fmul;

// Operation 4: `data` squared in place.
void ntt64_conv_sqr(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work, uint64_t* data);
inline constexpr auto& ntt64_conv_entry_4 = ntt64_conv_sqr;
// Operation 5: as 4, the operand's spectrum streamed into `keep`.
void ntt64_conv_sqr_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                         uint64_t* data, uint64_t* keep);
inline constexpr auto& ntt64_conv_entry_5 = ntt64_conv_sqr_keep;
// Operation 6: `data` times the `spectrum` kept by 5 or 8; `spare_row` goes
// unread to the block kernel.
void ntt64_conv_mul_stored_b(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                             uint64_t* spare_row, uint64_t* data, const uint64_t* spectrum);
inline constexpr auto& ntt64_conv_entry_6 = ntt64_conv_mul_stored_b;
// Operations 7 and 8: `data` times `operand`. The work block holds 2^(a+1)
// rows, the operand's in the upper half, 2^a * `block_stride` vectors on.
// 7 only reads `operand`; 8 leaves the operand's spectrum in it.
void ntt64_conv_mul(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work, uint64_t* data,
                    const uint64_t* operand);
inline constexpr auto& ntt64_conv_entry_7 = ntt64_conv_mul;
void ntt64_conv_mul_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                         uint64_t* data, uint64_t* operand);
inline constexpr auto& ntt64_conv_entry_8 = ntt64_conv_mul_keep;

// The base-case dispatchers, one per operation, with the entry's arrays: a =
// 2 and 3 run the four- or eight-row entry kernel and return 1; any other a
// does nothing and returns 0.
int32_t ntt64_entry_leaf_forward(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                                 uint64_t* data);
int32_t ntt64_entry_leaf_inverse_fsqr(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a,
                                      uint64_t* work, uint64_t* data, const uint64_t* spectrum);
int32_t ntt64_entry_leaf_inverse_fmul(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a,
                                      uint64_t* work, uint64_t* data, const uint64_t* spectrum);
int32_t ntt64_entry_leaf_sqr(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                             uint64_t* data);
int32_t ntt64_entry_leaf_sqr_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                                  uint64_t* data, uint64_t* keep);
int32_t ntt64_entry_leaf_mul_stored_b(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a,
                                      uint64_t* work, uint64_t* spare_row, uint64_t* data, const uint64_t* spectrum);
int32_t ntt64_entry_leaf_mul(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                             uint64_t* data, const uint64_t* operand);
int32_t ntt64_entry_leaf_mul_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                                  uint64_t* data, uint64_t* operand);

}  // namespace kvp
