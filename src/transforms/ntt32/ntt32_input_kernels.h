// The input side of the 32-bit NTT's stages: one row of operand words to the
// residues of its P points modulo every prime.
//
// stage_block splits the row's points into the split rows (row q holds bits
// [32q, 32q + 32) of every point; for even n the last holds the top 16 bits,
// zero-extended); convert_block reduces them, prime by prime, into the work
// rows, canonical, and reads the next row's words ahead into the cache when
// it is given. Constants and geometry come from the plan's Ntt32StageLayout.
#pragma once

#include <cstdint>

#include "transforms/ntt/stages.h"

namespace kvp {

struct Ntt32StageLayout;

// The split rows of one row of P points at `source` (any alignment; exactly
// the row's R words are read) into `split` (32-byte aligned).
void ntt32_split_row(const Ntt32StageLayout& layout, uint32_t* split, const uint32_t* source);
// The split rows to the n work rows at `work` (32-byte aligned); `next` is
// the next row's words to read ahead, or null. Spare vectors are untouched.
void ntt32_reduce_row(const Ntt32StageLayout& layout, uint32_t* work, const uint32_t* split, const uint32_t* next);

// Sets the input members of `kernels` (stage_block, convert_block) to mode
// n's, 3 to 9: stage_block splits the row at `source`, convert_block reduces
// the staged rows into the work rows.
void ntt32_input_members(int32_t n, StageKernels& kernels);

}  // namespace kvp
