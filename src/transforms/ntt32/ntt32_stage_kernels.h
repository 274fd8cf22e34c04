// The 32-bit NTT's kernels on the framework's generic stages
// (transforms/ntt/stages.h), one set per mode n = 3..9 primes: the input
// pair of ntt32_input_kernels.h beside the output members of
// ntt32_output_kernels.h.
//
// A block is one row of P = kernel_length points of B = 16 (n - 1) bits,
// R = (n - 1) P / 2 words. Its point area is n work rows of f = row_units
// vectors (eight 32-bit residues each), prime j's at vector j f; the P
// residues fill the first P / 8 vectors and the rest is spare. The stages
// read only the mode at the head of the mode record; every constant the
// kernels need comes from the plan's layout, an Ntt32StageLayout.
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_stage_kernel_table.h"
#include "transforms/ntt/stages.h"

namespace kvp {

struct Ntt32TableSpec;
struct Ntt32PrimeRecord;

inline constexpr int32_t ntt32_min_primes = 3;
inline constexpr int32_t ntt32_max_primes = 9;

// What the stage kernels read of one transform: its geometry and, per prime
// in record order, the constants of the residue arithmetic.
struct Ntt32StageLayout {
    uint32_t prime_count = 0;    // n
    uint64_t kernel_length = 0;  // P, a multiple of 32
    uint64_t row_units = 0;      // f, at least P / 8
    uint32_t primes[9] = {};
    // 2^32 mod p and its Shoup quotient floor(value 2^32 / p).
    uint32_t two32[9] = {};
    uint32_t two32_quotient[9] = {};
    // Per prime, the (value, quotient) Shoup pairs of 1 / (b 2^k) mod p,
    // pair k at words 2k, 2k + 1.
    const uint32_t* scales[9] = {};
    // c_j = (M / p_j) ((M / p_j)^-1 mod p_j): n words each, c_j at j n.
    const uint32_t* crt_idempotents = nullptr;
    const uint32_t* crt_product = nullptr;  // M, n words
    double figure = 0;                      // the double nearest to 2^(32 n) / M
};

// The layout of a prime set (its Ntt32TableSpec) and its n prime records (in record
// order), for blocks of `kernel_length` points, `row_units` vectors apart.
void ntt32_stage_layout_init(Ntt32StageLayout& layout, const Ntt32TableSpec& spec, const Ntt32PrimeRecord* records,
                             uint64_t kernel_length, uint64_t row_units);

// Bits per point and split rows of mode n.
constexpr uint32_t ntt32_point_bits(uint32_t n) { return 16 * (n - 1); }
constexpr uint32_t ntt32_split_rows(uint32_t n) { return n / 2; }
// The words of a carry entry of mode n.
inline constexpr auto& ntt32_carry_entry_words = ntt_carry_entry_words;

// The kernels of mode n, null outside 3 to 9.
const StageKernels* ntt32_stage_kernels(int32_t n);

// The plan the generic stages of one layout read: a block of R words, its
// point area all n f vectors (so that a block past the operand is cleared
// whole), the n product rows of P words as the recombined rows and the
// ceil(B / 32) split rows of P words as the staged block.
StagePlan ntt32_stage_plan(const Ntt32StageLayout& layout, const StageKernels* kernels);

// Scratch write_block needs per task: the product rows; the words go over
// the points, which hold R <= n f 8 of them.
uint64_t ntt32_write_scratch_bytes(uint32_t n, uint64_t kernel_length);

}  // namespace kvp
