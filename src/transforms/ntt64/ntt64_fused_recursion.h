// The 64-bit NTT's in-cache fused recursion: one prime's block of 2^a work
// rows finished in one visit. a = 2 and 3 go to the leaves
// (ntt64_leaf_kernels.h); above, d = 3 * floor(a / 6) levels (floor(a / 2)
// for a = 4, 5) run on the 2^(a - d) interleaved groups of the whole block,
// the 2^d blocks of 2^(a - d) consecutive rows recurse as transforms of their
// own, and the inverse of the d levels follows. Operation by operation:
//   1 forward: forward levels down, the leaves write the spectrum to `data`;
//   2, 3 inverse_fsqr, inverse_fmul: the leaves read stored spectra, the
//     inverse levels come up;
//   4 sqr, 5 sqr_keep, 6 mul_stored_b, 7 mul, 8 mul_keep: down, the pointwise
//     step in the leaves, up again;
//   the second operand of 7 and 8 (forward_in_place): down only, in place.
// A block loop (ntt64_fused_blocks_<operation>, its numbered name beside
// it) runs its recursion on `count` consecutive blocks of 2^s rows, moving
// work pointers by `block_stride` << s vectors and dense ones by
// `stored_row` << s; `spare_row` never moves. A dispatcher runs the leaf of
// a = 2 or 3 and returns 1, else does nothing and returns 0; the recursions
// take their base case through it. Results are lazy below 2p after an
// inverse part, reduced after the forward ones, never scaled.
//
// Callers pass a >= 2 (debug builds assert it: below, the split would not
// end) and complete blocks; a count of 0 runs no block. Streaming stores of
// the kernels are left unfenced, as in the leaves.
#pragma once

#include <cstdint>

namespace kvp {

struct Ntt64PrimeRecord;
struct Ntt64Layout;
struct Ntt64Tables;

void ntt64_fused_forward(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                         uint32_t a, uint64_t* work, uint64_t* data);
void ntt64_fused_blocks_forward(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                                uint32_t s, uint64_t count, uint64_t* work, uint64_t* data);
inline constexpr auto& ntt64_fused_blocks_1 = ntt64_fused_blocks_forward;
int32_t ntt64_leaf_forward(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                           uint32_t a, uint64_t* work, uint64_t* data);

void ntt64_fused_inverse_fsqr(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                              uint32_t a, uint64_t* work, const uint64_t* spectrum);
void ntt64_fused_blocks_inverse_fsqr(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                                     uint32_t s, uint64_t count, uint64_t* work, const uint64_t* spectrum);
inline constexpr auto& ntt64_fused_blocks_2 = ntt64_fused_blocks_inverse_fsqr;
int32_t ntt64_leaf_inverse_fsqr(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                                uint32_t a, uint64_t* work, const uint64_t* spectrum);

void ntt64_fused_inverse_fmul(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                              uint32_t a, uint64_t* work, const uint64_t* data, const uint64_t* spectrum);
void ntt64_fused_blocks_inverse_fmul(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                                     uint32_t s, uint64_t count, uint64_t* work, const uint64_t* data,
                                     const uint64_t* spectrum);
inline constexpr auto& ntt64_fused_blocks_3 = ntt64_fused_blocks_inverse_fmul;
int32_t ntt64_leaf_inverse_fmul(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                                uint32_t a, uint64_t* work, const uint64_t* data, const uint64_t* spectrum);

void ntt64_fused_sqr(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t a, uint64_t* work);
void ntt64_fused_blocks_sqr(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t s, uint64_t count,
                            uint64_t* work);
inline constexpr auto& ntt64_fused_op_b = ntt64_fused_blocks_sqr;
int32_t ntt64_leaf_sqr(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t a, uint64_t* work);

void ntt64_fused_sqr_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                          uint32_t a, uint64_t* work, uint64_t* keep);
void ntt64_fused_blocks_sqr_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                                 uint32_t s, uint64_t count, uint64_t* work, uint64_t* keep);
inline constexpr auto& ntt64_fused_blocks_5 = ntt64_fused_blocks_sqr_keep;
int32_t ntt64_leaf_sqr_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                            uint32_t a, uint64_t* work, uint64_t* keep);

void ntt64_fused_mul_stored_b(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                              uint32_t a, uint64_t* spare_row, uint64_t* work, const uint64_t* spectrum);
void ntt64_fused_blocks_mul_stored_b(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                                     uint32_t s, uint64_t count, uint64_t* spare_row, uint64_t* work,
                                     const uint64_t* spectrum);
inline constexpr auto& ntt64_fused_blocks_6 = ntt64_fused_blocks_mul_stored_b;
int32_t ntt64_leaf_mul_stored_b(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                                uint32_t a, uint64_t* spare_row, uint64_t* work, const uint64_t* spectrum);

void ntt64_fused_mul(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                     const uint64_t* operand_work);
void ntt64_fused_blocks_mul(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t s, uint64_t count,
                            uint64_t* work, const uint64_t* operand_work);
inline constexpr auto& ntt64_fused_op_c = ntt64_fused_blocks_mul;
int32_t ntt64_leaf_mul(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t a, uint64_t* work,
                       const uint64_t* operand_work);

void ntt64_fused_mul_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                          uint32_t a, uint64_t* work, const uint64_t* operand_work, uint64_t* keep);
void ntt64_fused_blocks_mul_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                                 uint32_t s, uint64_t count, uint64_t* work, const uint64_t* operand_work,
                                 uint64_t* keep);
inline constexpr auto& ntt64_fused_blocks_8 = ntt64_fused_blocks_mul_keep;
int32_t ntt64_leaf_mul_keep(const Ntt64Tables& tables, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                            uint32_t a, uint64_t* work, const uint64_t* operand_work, uint64_t* keep);

void ntt64_fused_forward_in_place(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t a,
                                  uint64_t* work);
void ntt64_fused_blocks_forward_in_place(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t s,
                                         uint64_t count, uint64_t* work);
inline constexpr auto& ntt64_fused_op_a = ntt64_fused_blocks_forward_in_place;
int32_t ntt64_leaf_forward_in_place(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint32_t a, uint64_t* work);

}  // namespace kvp
