// The output side of the 64-bit NTT's stages, one set per mode p = 3..11:
// the scaling of a work row by the inverse transform length, the
// recombination of every point's p residues into its signed coefficient of
// p words (Chinese remainder theorem, all in 32 x 32-bit vector products),
// the fold of the overlapping coefficients into the row's words with the
// carry entry, and the streaming store of a finished row.
//
// Through the generic stages the stage's mode record is the mode's
// `Ntt64Tables` and its plan's layout the `Ntt64Layout`
// (ntt64_stage_kernels.h).
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_output_kernels.h"
#include "transforms/ntt/ntt_stage_kernel_table.h"
#include "transforms/ntt/stages.h"

namespace kvp {

struct Ntt64Tables;
struct Ntt64Layout;

// (descriptor, layout, the descriptor's CRT block at byte 56, residues,
// planes) -> check value. The residue block holds kernel_vectors vectors per
// prime, prime_stride vectors apart, any u64 congruent to the residue; the p
// planes of 4V words each follow one another. The check value ORs every
// point's top word, complemented when negative. The result does not depend
// on the rounding mode of MXCSR or the x87 unit.
using Ntt64OutputKernel = uint64_t (*)(const Ntt64Tables& tables, const Ntt64Layout& layout, const void* crt,
                                       const uint64_t* residues, uint64_t* planes);

extern const Ntt64OutputKernel ntt64_output_kernel_3, ntt64_output_kernel_4, ntt64_output_kernel_5,
    ntt64_output_kernel_6, ntt64_output_kernel_7, ntt64_output_kernel_8, ntt64_output_kernel_9,
    ntt64_output_kernel_10, ntt64_output_kernel_11;

// The kernel of p primes (3..11), null for any other count.
Ntt64OutputKernel ntt64_output_kernel(int32_t primes);

// The words of a carry entry of mode p (64-bit words).
inline constexpr auto& ntt64_carry_entry_words = ntt_carry_entry_words;

// The output-side members of StageKernels for one mode (the input side is
// another file's):
// - scale_prime: every residue x of the prime's block in the work row
//   becomes x * inv_length[scale_index] mod P, in [0, P);
// - recombine_block: the mode's output kernel, p planes of K words into
//   `rows`;
// - store_block: W = (p - 1) K words from `words` (any alignment) to a
//   32-byte aligned destination with non-temporal stores; the caller fences;
// - sum_rows: the row's words, entry + sum of X_t * 2^(32 (p - 1) t), modulo
//   2^(32 W), the entry left holding that sum divided by 2^(32 W), rounded
//   down.
using Ntt64OutputStageKernels = NttOutputStageKernels;

// The set of p primes (3..11), null for any other count.
const Ntt64OutputStageKernels* ntt64_output_stage_kernels(int32_t primes);

}  // namespace kvp
