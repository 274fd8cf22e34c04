// The leaves of the 64-bit NTT's in-cache fused recursion: one prime's block
// of four or eight work rows (row r at r * `block_stride` vectors) taken
// through its last forward row levels, the block kernel's operation on every
// row in row order, and its first inverse row levels, in place. Dense rows
// (stored and kept spectra, `data` of the forward) are `stored_row` vectors
// apart, this prime's segment of the block's first row given.
//
// Forward levels keep [0, p); the kernels' inverse side and the inverse
// levels leave lazy residues below 2p; nothing scales (a level and its
// inverse give a factor 2). The kernels write dense rows with streaming
// stores and nobody here fences: the task that ran them does. `tables` is
// passed down and never read; prefetch hints are the next stored rows of the
// inverse leaves, none elsewhere. Nothing is checked.
#pragma once

#include <cstdint>

namespace kvp {

struct Ntt64PrimeRecord;
struct Ntt64Layout;
struct Ntt64Tables;

// Op 1: forward levels, then the kernel's spectrum of row r into data row r.
void ntt64_leaf4_forward(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                         uint64_t* work, uint64_t* data);
void ntt64_leaf8_forward(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                         uint64_t* work, uint64_t* data);

// Ops 2 and 3: row r from the square (product) of stored row r, then the
// inverse levels.
void ntt64_leaf4_inverse_fsqr(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                              uint64_t* work, const uint64_t* spectrum);
void ntt64_leaf8_inverse_fsqr(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                              uint64_t* work, const uint64_t* spectrum);
void ntt64_leaf4_inverse_fmul(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                              uint64_t* work, const uint64_t* data, const uint64_t* spectrum);
void ntt64_leaf8_inverse_fmul(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                              uint64_t* work, const uint64_t* data, const uint64_t* spectrum);

// Op 4: every row squared.
void ntt64_leaf4_sqr(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint64_t* work);
void ntt64_leaf8_sqr(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint64_t* work);

// Op 5: squared, row r's spectrum kept in keep row r. Op 6: times kept row
// r; `spare_row` goes to the kernel unread.
void ntt64_leaf4_sqr_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                          uint64_t* work, uint64_t* keep);
void ntt64_leaf8_sqr_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                          uint64_t* work, uint64_t* keep);
void ntt64_leaf4_mul_stored_b(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                              uint64_t* spare_row, uint64_t* work, const uint64_t* spectrum);
void ntt64_leaf8_mul_stored_b(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                              uint64_t* spare_row, uint64_t* work, const uint64_t* spectrum);

// Ops 7 and 8: times work row r of the second operand's finished spectrum
// (same stride, only read); op 8 copies that row into keep row r.
void ntt64_leaf4_mul(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint64_t* work,
                     const uint64_t* operand_work);
void ntt64_leaf8_mul(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint64_t* work,
                     const uint64_t* operand_work);
void ntt64_leaf4_mul_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                          uint64_t* work, const uint64_t* operand_work, uint64_t* keep);
void ntt64_leaf8_mul_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                          uint64_t* work, const uint64_t* operand_work, uint64_t* keep);

// The second operand of ops 7 and 8: forward levels, then every row's
// spectrum in place.
void ntt64_leaf4_forward_in_place(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint64_t* work);
void ntt64_leaf8_forward_in_place(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint64_t* work);

}  // namespace kvp
