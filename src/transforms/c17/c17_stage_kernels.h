// Code 17's kernels on the framework's generic stages (transforms/ntt/stages.h),
// one set per prime count n = 4..9; n = 10 and 11 have no descriptor and keep
// the kernel-free stages.
//
// A block is one transform row of L = `row_points` points of B = 24 (n - 1)
// bits, W = 3 (n - 1) L / 4 words. Through the stages the mode record is the
// set's `C17Tables` (it begins with the prime count) and the plan's layout
// the transform's `C17Plan`. The point area is one working row: prime i's L
// residues in L / 4 vectors from vector i * `prime_stride`.
//
// Input: the Vector Transform's split kernel cuts the words into d = n / 2
// planes of L 48-bit fields (the last 24 bits when n is even) in the stage
// scratch; c17_to_residues folds the fields into one residue per prime.
// Output: the scale step multiplies every residue by 1/N (within 5p/4 of 0),
// c17_crt_limbs recombines the n residues of each point into n signed limbs
// of 48 bits (n planes of L words in the stage scratch) and returns the
// check word; the Vector Transform's carry kernel turns the limbs into
// fields and its join kernel the fields into words, which a streamed block
// then copies out. Kernels never fence; the operation that drives them does.
//
// The residue and scale steps work in doubles: a product's quotient comes
// from a multiply by 1/p and the fused multiply-add gives the small exact
// remainder, so no step needs a 64-bit integer multiply.
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_stage_kernel_table.h"
#include "transforms/ntt/stages.h"

namespace kvp {

struct C17Tables;
struct C17Plan;

inline constexpr int32_t c17_min_stage_primes = 4;
inline constexpr int32_t c17_max_stage_primes = 9;

// Bits per point, fields per point and words of a carry entry of n primes.
constexpr uint32_t c17_point_bits(uint32_t n) { return 24 * (n - 1); }
constexpr uint32_t c17_field_planes(uint32_t n) { return n / 2; }
inline constexpr auto& c17_carry_entry_words = ntt_carry_entry_words;

// The kernels of n primes, null outside 4 to 9.
const StageKernels* c17_stage_kernels(int32_t n);

// The kernels the stages of `plan` run: `kernels`, or for n = 4, 6, 8 with
// L not a multiple of 32 (whose rows end off a 32-byte boundary) the same
// set without streaming stores. Null stays null.
const StageKernels* c17_store_kernels(const C17Plan& plan, const StageKernels* kernels);

// The plan the generic stages of one C17Plan read: a block of W words, its
// point area one working row (`row_stride` vectors, so a row past the
// operand is cleared whole), the n limb planes of L words as the recombined
// rows and the d field planes as the staged block. The kernels are
// c17_store_kernels(plan, kernels). The plan's layout is `plan`, which must
// outlive the stages.
StagePlan c17_stage_plan(const C17Plan& plan, const StageKernels* kernels);

// Bytes of one task's stage scratch: the limb planes, n L words, which also
// hold the d L words of the fields.
uint64_t c17_stage_scratch_bytes(uint32_t n, uint64_t row_points);

// Split fields (d planes of L words) -> the residues of every prime in the
// working row, each centred, |r| <= (p - 1) / 2, as a 64-bit integer.
void c17_to_residues(const C17Tables& tables, const C17Plan& plan, int64_t* row, const uint64_t* fields);
// The same bits, pulling the next row's W words at `next` (not null)
// towards the second-level cache while it runs.
void c17_to_residues_prefetch(const C17Tables& tables, const C17Plan& plan, int64_t* row, const uint64_t* fields,
                              const uint32_t* next);

// Prime `prime`'s residues (each within 8p of zero as signed 52-bit values,
// the high 12 bits not read) times the value of the record's scale pair
// `scale_index`, in place: within 5p/4 of zero, as 64-bit integers.
void c17_scale_residues(const C17Tables& tables, const C17Plan& plan, int64_t* row, uint32_t prime,
                        uint32_t scale_index);

// Residues within 5p/4 of zero (64-bit integers) of every prime -> n planes
// of L limbs:
// point k's integer X = sum limb_c 2^(48c), the representative in
// (-P/2, P/2). Returns the OR over the points of the top limb t (of ~t when
// t < 0).
uint64_t c17_crt_limbs(const C17Tables& tables, const C17Plan& plan, int64_t* limbs, const int64_t* row);

}  // namespace kvp
