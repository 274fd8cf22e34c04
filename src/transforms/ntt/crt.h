// The full product of two word arrays through a transform of half the
// product length: the product once modulo 2^(32F) - 1 (cyclic half) and once
// modulo 2^(32F) + 1 (negacyclic half), joined by the Chinese remainder
// theorem for x^F - 1 and x^F + 1, over any CrtMultiplier. The join streams
// the two halves into the caller's window 128 words at a time, so the 2F-word
// product never has to exist as a whole, and it is exact in every window.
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
// halves and a streamed join. A conv_bits not a multiple of the word size, or
// operands longer than 2N words, raise InvalidParametersException "CRT_mulp()"
// before anything is allocated.
template <typename W>
std::unique_ptr<PersistentMemory> CRT_mulp(const SwapTransform& t, StatusNode* node, const SwapScanContext& ctx,
                                           FileAllocator& allocator, uint64_t words, uint64_t begin, uint64_t end,
                                           FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b,
                                           uint64_t b_offset, uint64_t nb);

}  // namespace kvp
