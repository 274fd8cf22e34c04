// The running twiddles of Code 17's outer passes. A pass over a column of
// 2^c rows multiplies point j of pass row r by a factor that depends on r, j
// and the block (column position) it works on; rather than a table of every
// factor, the pass builds a context on its own stack: per prime and pass row,
// the factors of the next vector of four points and the step that advances
// them. The leaves write the advanced values back, so one context serves a
// run of consecutive blocks.
//
// With k = row_log, L = row_points, e = f + k, ω the prime's root of order
// odd_factor·2^e and ψ² = ω, entry i of a prime serves pass row r =
// bitrev_c(i), t = 2r + 1, first block B and block shift s:
//   cyclic:  current lane j = ω^(r(BL + j)), step ω^(4r),
//            block step ω^(rL(2^s − 1)) (s ≥ 1) or ω^(−rL) (s = −1);
//   twisted: the same with ψ and t in place of ω and r;
//   inverse: every exponent negated.
// Every value is canonical in [0, p) and every quotient is floor(v·2^52/p).
#pragma once

#include <cstdint>

namespace kvp {

struct C17Tables;
struct C17Plan;
struct C17PrimeBlock;

// Five vectors, all lanes equal but `current`.
struct alignas(32) C17TwiddleEntry {
    uint64_t step[4];          // advances `current` after each vector of four points
    uint64_t step_q[4];
    uint64_t block_step[4];    // applied between two outer calls; stepped contexts only
    uint64_t block_step_q[4];
    uint64_t current[4];       // lane j: the twiddle of point j of the next vector
};
static_assert(sizeof(C17TwiddleEntry) == 160);

struct C17TwiddleContext {
    C17TwiddleEntry* entries = nullptr;   // prime i's entries at entries + (i << log_entries)
    uint32_t log_entries = 0;             // c: 2^c entries per prime, one per pass row
    uint32_t prime_count = 0;
    uint8_t advances = 0;                 // 1: apply c17_advance_context between two outer calls

    C17TwiddleEntry* prime_entries(uint32_t i) const { return entries + (uint64_t(i) << log_entries); }
};

// The builders fill `context` and the prime_count << c entries at `entries`
// (32-byte aligned) for a column of 2^c pass rows of a sub-transform of 2^f
// rows, starting at block B (cyclic B < 2^f, twisted B < 2^(f+1)). The
// stepped forms with s = 0 are the unstepped forms; with 1 ≤ s ≤ f (twisted
// f + 1) or s = −1 they also write the block steps and set `advances`; the
// unstepped forms leave the block steps unwritten. c < 2, an out-of-range
// block or shift, or a level f + k (twisted f + k + 1) above the records'
// largest stops the program ("Invalid Function Parameters:   ") before
// anything is written.
using C17TwiddleBuilder = void(C17TwiddleContext& context, C17TwiddleEntry* entries, const C17Tables& tables,
                               const C17Plan& plan, int32_t level, int32_t log_entries, uint64_t first_block);
using C17SteppedTwiddleBuilder = void(C17TwiddleContext& context, C17TwiddleEntry* entries, const C17Tables& tables,
                                      const C17Plan& plan, int32_t level, int32_t log_entries, uint64_t first_block,
                                      int32_t shift);
C17TwiddleBuilder c17_twiddles_fwd, c17_twiddles_fwd_twisted, c17_twiddles_inv, c17_twiddles_inv_twisted;
C17SteppedTwiddleBuilder c17_twiddles_fwd_stepped, c17_twiddles_fwd_twisted_stepped, c17_twiddles_inv_stepped,
    c17_twiddles_inv_twisted_stepped;

// out[g] lane l = the power x of the primitive root of order 2^b (pow2) or
// odd_factor·2^b (pow) of block g's prime l, canonical; the _inv forms give
// the power −x. x = 0 gives ones; x ≥ 2^b stops the program ("Invalid
// Function Parameters:   ").
using C17Ladder = void(const C17PrimeBlock* blocks, uint32_t block_count, int32_t level, uint64_t x,
                       uint64_t (*out)[4]);
C17Ladder c17_ladder_pow2, c17_ladder_pow2_inv, c17_ladder_pow, c17_ladder_pow_inv;

// Between two outer calls of a context with `advances` set: every entry's
// current times its block step, canonical. Does nothing when `advances` is 0.
void c17_advance_context(const C17TwiddleContext& context, const C17Tables& tables);

}  // namespace kvp
