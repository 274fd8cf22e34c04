// The 64-bit NTT's entry kernels: everything left of an operation on a block
// of exactly four (entry4) or eight (entry8) rows, for every prime in one
// call, one prime at a time through the same work block. The block's row
// levels run as radix-2 levels between the rows (the in-cache base kernels),
// the block kernel does each row's own levels and the pointwise step.
//
// Dense arrays (`data`, `spectrum`, `keep`, `operand`) point at row 0 of the
// block, prime 0's segment: prime i's row r is `stored_block` * i +
// `stored_row` * r vectors on. The work block holds 2^a rows `block_stride`
// vectors apart (2^(a+1) for the two-operand kernels, the second operand in
// the upper half); its spare vectors are never touched and its contents on
// return are of no use.
//
// The forward side takes and leaves residues below p; results are lazy,
// below 2p, and not scaled: a product comes out as N * (x * y), N the
// block's length 2^a * K, cyclic. Spectra (stored or kept) hold the order
// the network leaves (rows bit-reversed, each row in its kernel's order),
// fully reduced. Dense results are written with streaming stores and never
// fenced: the caller fences before anyone reads them.
//
// Callers pass at least one prime and kernels of at least four vectors;
// debug builds stop on either fault, release builds trust them (no prime
// touches nothing).
#pragma once

#include <cstdint>

namespace kvp {

struct Ntt64Tables;
struct Ntt64Layout;

// What a debug build stops with when a caller passes no prime or short rows.
inline constexpr const char ntt64_entry_count_fault_text[] =
    "64-bit NTT entry kernel: no prime, or a row of fewer than four vectors";

// Operation 1: `data` becomes its stored spectrum.
void ntt64_entry4_forward(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data);
void ntt64_entry8_forward(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data);

// Operation 2: `data` receives the square of the stored `spectrum`.
void ntt64_entry4_inverse_fsqr(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                               const uint64_t* spectrum);
void ntt64_entry8_inverse_fsqr(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                               const uint64_t* spectrum);

// Operation 3: the product of the stored spectra `data` and `spectrum`, over `data`.
void ntt64_entry4_inverse_fmul(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                               const uint64_t* spectrum);
void ntt64_entry8_inverse_fmul(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                               const uint64_t* spectrum);

// Operation 4: `data` squared in place.
void ntt64_entry4_sqr(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data);
void ntt64_entry8_sqr(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data);

// Operation 5: as 4, the operand's spectrum streamed into `keep`.
void ntt64_entry4_sqr_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                           uint64_t* keep);
void ntt64_entry8_sqr_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                           uint64_t* keep);

// Operation 6: `data` times a kept `spectrum`; `spare_row` is handed to the
// block kernel unread.
void ntt64_entry4_mul_stored_b(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work,
                               uint64_t* spare_row, uint64_t* data, const uint64_t* spectrum);
void ntt64_entry8_mul_stored_b(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work,
                               uint64_t* spare_row, uint64_t* data, const uint64_t* spectrum);

// Operation 7: `data` times `operand`, which is only read.
void ntt64_entry4_mul(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                      const uint64_t* operand);
void ntt64_entry8_mul(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                      const uint64_t* operand);

// Operation 8: as 7, and `operand` becomes its own spectrum.
void ntt64_entry4_mul_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                           uint64_t* operand);
void ntt64_entry8_mul_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* work, uint64_t* data,
                           uint64_t* operand);

}  // namespace kvp
