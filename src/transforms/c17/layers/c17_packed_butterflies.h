// The Code 17 butterflies that touch packed rows: the forward loads and
// inverse stores between a packed block and the working rows of one prime
// (the outermost levels of an in-cache block), and the leaves that run a
// whole block of 4 or 8 packed rows of every prime through a kernel slot.
//
// Packed rows (the stored spectrum): one prime's row is `packed_prime`
// vectors, residues in [0, p) at 48 bits, four working vectors in three (see
// c17_pack48); prime i of row r starts at r * `packed_row` + i *
// `packed_prime` vectors. Working rows: `row_vecs` vectors of lanes, one
// spare vector behind each, never touched. Strides count vectors.
//
// Forward loads read canonical residues and leave |y| <= 2p (rows 0 and 4
// within (p - 1)/2, the odd rows in [-p, p)). Inverse stores accept radix 4
// |x0| <= 6p, |x2| <= 7p, |x1|, |x3| <= 8p; radix 8 |x0| <= 5p, |x4| <= 6p,
// |x2|, |x6| <= 7p, the odd rows 8p; they write canonical residues with
// streaming stores. Nothing here fences: the task that calls them does.
#pragma once

#include <cstdint>

namespace kvp {

struct C17Prime;
struct C17Plan;
struct C17Tables;

// count columns of R = 4 or 8 rows: row r of column j at W + j * w_col +
// r * w_row (working) and S + j * s_col + r * s_row (packed). The levels
// row_log + e down to row_log + e - log2 R, column j at twiddle index
// f + j * f_step of the vector tables (e >= 2 for radix 4, 3 for radix 8).
using C17LoadButterfly = void(const C17Prime* record, const C17Plan* plan, uint64_t count, int64_t* W,
                              uint64_t w_row, uint64_t w_col, const int64_t* S, uint64_t s_row, uint64_t s_col,
                              int32_t e, uint64_t f, uint64_t f_step);
// The mirror: W is read (radix 8 leaves intermediate values there), S
// written.
using C17StoreButterfly = void(const C17Prime* record, const C17Plan* plan, uint64_t count, int64_t* W,
                               uint64_t w_row, uint64_t w_col, int64_t* S, uint64_t s_row, uint64_t s_col,
                               int32_t e, uint64_t f, uint64_t f_step);

C17LoadButterfly c17_radix4_fwd_load;
C17LoadButterfly c17_radix8_fwd_load;
C17StoreButterfly c17_radix4_inv_store;
C17StoreButterfly c17_radix8_inv_store;

// n consecutive blocks of R packed rows at x (block b, row r, prime i at
// (b R + r) * `packed_row` + i * `packed_prime`), every prime in turn: the
// rows unpacked, the forward levels 2 or 3 at column 0 into the working rows
// w + r * `prime_stride`, then slot 1 of the plan's kernel on each row,
// packing it back where it was read.
void c17_radix4_fwd_leaf(const C17Tables* tables, const C17Plan* plan, uint64_t n, int64_t* w, int64_t* x);
void c17_radix8_fwd_leaf(const C17Tables* tables, const C17Plan* plan, uint64_t n, int64_t* w, int64_t* x);

// n blocks of R rows, every prime in turn: slot 2 builds each working row
// W + r * `prime_stride` from the packed row of S, then the inverse levels
// 2 or 3 at column 0 write the canonical results to the same place in D. All
// R rows of a prime are read before any is written, so D may be S.
void c17_radix4_square_leaf(const C17Tables* tables, const C17Plan* plan, uint64_t n, int64_t* W, int64_t* D,
                            const int64_t* S);
void c17_radix8_square_leaf(const C17Tables* tables, const C17Plan* plan, uint64_t n, int64_t* W, int64_t* D,
                            const int64_t* S);

// The product twin: n blocks of R rows of the spectra first and second,
// every prime in turn: slot 3 builds each working row W + r * `prime_stride`
// from the two packed rows (its scratch the working row after it, so the
// work area is R + 1 rows), then the inverse levels 2 or 3 at column 0
// write the canonical results over first. second is only read and may be
// first. Both leaves hint at the rows the next call reads, across rows,
// primes and blocks, and at W after the very last.
void c17_radix4_mul_leaf(const C17Tables* tables, const C17Plan* plan, uint64_t n, int64_t* W, int64_t* first,
                         const int64_t* second);
void c17_radix8_mul_leaf(const C17Tables* tables, const C17Plan* plan, uint64_t n, int64_t* W, int64_t* first,
                         const int64_t* second);

}  // namespace kvp
