// The full product of two word arrays through a transform of half the
// product length: the product once modulo 2^(32F) - 1 (cyclic half) and once
// modulo 2^(32F) + 1 (negacyclic half), joined by the Chinese remainder
// theorem for x^F - 1 and x^F + 1, over any CrtMultiplier, and the same for
// operands in far memory over a SwapTransform. The join streams the two
// halves into the caller's window (128 words at a time in memory, a buffer
// half at a time from far memory), so the 2F-word product never has to exist
// as a whole, and it is exact in every window: the carries it settles last
// reach words above them through the words below the window.
#pragma once

#include <cstdint>
#include <memory>

#include "transforms/ntt/ntt_transform.h"

namespace kvp {

class FarMemory;
class FileAllocator;
class PersistentMemory;
class StatusNode;
class SwapTransform;
struct SwapScanContext;

// Copies the n words of `block`, product words p .. p + n - 1, into the
// window [ws, we) of `out` (product word j at out[j - ws]); the parts
// outside the window are skipped.
void store_block_in_window(uint32_t* out, uint64_t ws, uint64_t we, const uint32_t* block, uint64_t p, uint64_t n);

// Joins c1 (n words, the product modulo 2^(32n) - 1) and c2 (n words and
// `flag` as bit 32n, the product modulo 2^(32n) + 1) into product words
// [ws, we) of the 2n-word product. The 64-bit form works on the same memory
// as 32-bit words with ws, we and n doubled.
void words_block_op(uint32_t* out, uint64_t ws, uint64_t we, const uint32_t* c1, const uint32_t* c2, uint32_t flag,
                    uint64_t n);
void words_block_op(uint64_t* out, uint64_t ws, uint64_t we, const uint64_t* c1, const uint64_t* c2, uint32_t flag,
                    uint64_t n);

// With lo = words[0 .. h) and hi = words[h .. n), n - h <= h: sum = lo + hi
// modulo 2^(32h) - 1 and difference = lo - hi modulo 2^(32h) + 1, h words
// each. Returns 1 when the difference is 2^(32h) (its h words then zero).
uint32_t words32_add_sub_halves(const uint32_t* words, uint64_t n, uint32_t* sum, uint32_t* difference, uint64_t h);
// out = -words modulo 2^(32h) + 1 in h words, n <= h. Returns 1 when the
// result is 2^(32h) (its h words then zero).
uint32_t words32_negate(uint32_t* out, uint64_t h, const uint32_t* words, uint64_t n);

// Product words [s, e) of a * b into out[0 ..], na + nb <= 2F words where
// F = conv_bits / 32, through t's cyclic and negacyclic halves. Scratch:
// 2.5 * spectrum_bytes + work_bytes. A conv_bits that is not a multiple of
// the word size, or operands longer than 2F words, end the program before
// anything is written.
void CRT_mulp(CrtMultiplier& t, const TransformContext& ctx, void* scratch, uint32_t* out, uint64_t s, uint64_t e,
              const uint32_t* a, uint64_t na, const uint32_t* b, uint64_t nb);
// The same on 64-bit words (lengths and window in 64-bit words).
void CRT_mulp(CrtMultiplier& t, const TransformContext& ctx, void* scratch, uint64_t* out, uint64_t s, uint64_t e,
              const uint64_t* a, uint64_t na, const uint64_t* b, uint64_t nb);

// The far form: product words [begin, end) of A * B (n_A + n_B <= 2N words,
// N = t.conv_bits / (8 * sizeof(W))) into a new far array of `words` words
// from the allocator, word begin first, through t's far cyclic and negacyclic
// halves and a streamed join; exact in every window. An operand longer than
// N words is first reduced to its two residues; one that is -1 modulo
// 2^(32N) + 1 makes that half-product a negation. The passes stream through
// the context's buffer in two halves of at least one word. A conv_bits not a
// multiple of the word size, operands longer than 2N words, an empty operand,
// a window outside [0, n_A + n_B) or an output shorter than it raise
// InvalidParametersException "CRT_mulp()" before anything is allocated; on any
// failure every array it made is gone. The 64-bit form runs the transform's
// 64-bit operations and the passes below on the same bytes as 32-bit words.
template <typename W>
std::unique_ptr<PersistentMemory> CRT_mulp(const SwapTransform& t, StatusNode* node, const SwapScanContext& ctx,
                                           FileAllocator& allocator, uint64_t words, uint64_t begin, uint64_t end,
                                           FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b,
                                           uint64_t b_offset, uint64_t nb);

// The far passes of the product, on 32-bit words; each raises
// BufferTooSmallException before any transfer when the buffer holds fewer
// than two words, and InvalidParametersException for lengths out of range.
//
// The n words of A (N < n <= 2N) as A modulo 2^(32N) - 1 into `sum` and A
// modulo 2^(32N) + 1 into `difference`, N words each, streamed in chunks of
// half the buffer under "CRT-F: " and the chunk's "(k / n)". Returns 1 when
// the second residue is 2^(32N) (its N words then zero).
uint32_t crt_split_operand(StatusNode* node, const SwapScanContext& ctx, FarMemory& a, uint64_t a_offset, uint64_t n,
                           uint64_t N, FarMemory& sum, uint64_t sum_offset, FarMemory& difference,
                           uint64_t difference_offset);
// -x modulo 2^(32N) + 1 into N words for the n <= N words of x; returns 1
// when it is 2^(32N) (x = 1; the N words then zero).
uint32_t crt_negate_mod(const SwapScanContext& ctx, FarMemory& destination, uint64_t destination_offset, uint64_t N,
                        FarMemory& source, uint64_t source_offset, uint64_t n);
// Product words [begin, end) of the 2N-word product whose residues are C
// (modulo 2^(32N) - 1) and D with f as bit 32N (modulo 2^(32N) + 1), N words
// each, into `out`, word begin at out_offset, streamed through two halves of
// the buffer under "CRT-I: " (and "(k / n)" when it takes more than one
// chunk). Exact in every window inside [0, 2N).
void crt_join(StatusNode* node, const SwapScanContext& ctx, FarMemory& out, uint64_t out_offset, uint64_t begin,
              uint64_t end, FarMemory& C, uint64_t c_offset, FarMemory& D, uint64_t d_offset, uint32_t f, uint64_t N);

}  // namespace kvp
