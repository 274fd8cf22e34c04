// The output side of the 32-bit NTT's stages: the scaling of a work row by
// the inverse transform length, the recombination of every point's n
// residues into its signed n-word coefficient (Chinese remainder theorem),
// the carry of the coefficients at their B-bit offsets into the row's words
// with the carry entry, and the streaming store of a finished row.
//
// The words of a block do not depend on the rounding modes of MXCSR or the
// x87 unit: the nearest integer is the rounding instruction's own, and the
// one rounded product can move the quotient only where the coefficient lies
// near M / 2, which the flag reports.
#pragma once

#include <cstdint>

#include "transforms/ntt/stages.h"

namespace kvp {

struct Ntt32StageLayout;

// The residues of the n work rows at `work` (canonical) to the n product
// rows of P words at `rows` (row w holds word w of every coefficient y_t,
// the representative of sum r_j c_j modulo M nearest to zero). Returns the
// OR over the points of h ^ (h >> 31), h the top word of y_t as signed.
uint64_t ntt32_recombine_row(const Ntt32StageLayout& layout, uint32_t* rows, const uint32_t* work);

// Sets the output members of `kernels` to mode n's, 3 to 9:
// - scale_prime: every value x of the prime's work row (any 32-bit value)
//   becomes x * scale[scale_index] mod p, in [0, p);
// - recombine_block: ntt32_recombine_row;
// - store_block: R words from `words` (any alignment) to a 32-byte aligned
//   destination with non-temporal stores; the caller fences;
// - sum_rows: the row's R words are entry + sum of y_t 2^(B t), modulo
//   2^(32 R), the entry left holding that sum divided by 2^(32 R), rounded
//   down.
void ntt32_output_members(int32_t n, StageKernels& kernels);

}  // namespace kvp
