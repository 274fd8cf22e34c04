// The input side of the 64-bit NTT's stages: one row of operand words to the
// residues of its K points modulo every prime.
//
// A point of mode p (3 to 11 primes) is p - 1 words. The stage first splits
// the row's points into n = p / 2 lane arrays of K u64 (array a at 8 K a
// bytes; lane a of a point is its words 2a and 2a + 1, and when p is even the
// top lane is the last word alone, zero-extended), then the mode's reduction
// kernel writes, for prime j, the K residues in [0, P_j) at 32 S j bytes of
// the work row (S = block_stride = V + 1; the spare vectors after each block
// keep their contents). The kernels give the exact residue of any 64-bit
// content of any lane, the top lane's upper half included.
//
// Through the generic stages (transforms/ntt/stages.h) the stage's mode
// record is the mode's `Ntt64Tables` and its plan's layout the `Ntt64Layout`
// (ntt64_stage_kernels.h).
#pragma once

#include <cstdint>

#include "transforms/ntt/stages.h"

namespace kvp {

struct Ntt64Tables;
struct Ntt64Layout;

// Lanes of the points of mode p, and the bytes of one row's lane arrays (the
// staged block: for even modes K * 4 bytes more than the row's words).
constexpr uint32_t ntt64_input_lanes(int32_t p) { return uint32_t(p) / 2; }
constexpr uint64_t ntt64_lane_array_bytes(int32_t p, uint64_t kernel_length) {
    return 8 * uint64_t(ntt64_input_lanes(p)) * kernel_length;
}

// The reduction kernels (source and destination 32-byte aligned, V a multiple
// of 4): the lane arrays at `lanes` to the p blocks of the work row at
// `destination`. Returns destination + 4 S (p - 1) + K, just past the last
// block written.
using Ntt64ReduceKernel = uint64_t* (*)(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* destination,
                                        const uint64_t* lanes);

extern const Ntt64ReduceKernel ntt64_reduce_in_m3, ntt64_reduce_in_m4, ntt64_reduce_in_m5, ntt64_reduce_in_m6,
    ntt64_reduce_in_m7, ntt64_reduce_in_m8, ntt64_reduce_in_m9, ntt64_reduce_in_m10, ntt64_reduce_in_m11;

// The StageKernels input pair of one mode: stage_block splits the K points
// at `source` (4-byte aligned; exactly the row's words are read) into the
// lane arrays at `staged` (32-byte aligned, ntt64_lane_array_bytes); convert_block
// runs the mode's reduction kernel from them into the work row at `points`
// (`next` is not used: the stages do not read ahead).
struct Ntt64InputKernels {
    int32_t mode;
    void (*stage_block)(const InputStage& stage, uint32_t* staged, const uint32_t* source);
    void (*convert_block)(const InputStage& stage, void* points, const uint32_t* staged, const uint32_t* next);
    Ntt64ReduceKernel reduce;
};

// The pair of mode p, or null outside 3 to 11.
const Ntt64InputKernels* ntt64_input_kernels(int32_t p);

}  // namespace kvp
