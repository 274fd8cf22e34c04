// Whole-range operations on words in far memory that never hold the range in
// memory at once: the residue modulo 2^61-1 of a far range (read from its top
// word down), the test operands of the multiplication benchmark with their
// residue (written from the bottom up), filling a far range with one word and
// the length of a far range without its top words of one value.
//
// Everything streams through the scan context's I/O buffer. A long range (at
// least 10000 words, with a buffer of at least 100 words) is cut into two
// halves so that one background transfer, started through the context's
// launcher, overlaps the work on the other half; a transfer in flight when an
// operation fails is waited for before the failure leaves. A buffer that
// cannot hold one word raises BufferTooSmallException ("", 0, 1) before any
// transfer. Residues continue a start residue h0 (h0 * B^n + value) and are
// lazily reduced (residue.h). Byte offsets address word 0 of the range;
// lengths are in words. W is uint32_t or uint64_t.
#pragma once

#include <cstdint>

#include "numbers/swap_context.h"

namespace kvp {

class FarMemory;
class Parallelizer;
class StatusIteration;
class StatusNode;

// The residue of n far words continuing h0; the iteration (may be null)
// advances by the words hashed.
template <typename W>
uint64_t swap_scan_words(StatusIteration* iteration, const SwapScanContext& context, uint64_t h0, FarMemory& far,
                         uint64_t offset, uint64_t n);
// h0 * R^n + sum w_i R^i.
template <typename W>
uint64_t swap_scan_words_radix(StatusIteration* iteration, const SwapScanContext& context, uint64_t h0, W radix,
                               FarMemory& far, uint64_t offset, uint64_t n);
// swap_scan_words from 0 with a progress counter on the status node.
template <typename W>
uint64_t swap_scan_words_progress(StatusNode* status, const SwapScanContext& context, FarMemory& far,
                                  uint64_t offset, uint64_t n);

// Word i of a test operand with seed s is fill_random_words' word for index
// s + i, so any split into chunks or tasks gives the same words. Fills n
// words in memory on the tasks; returns their residue.
template <typename W>
uint64_t fill_random_words_parallel(W* words, uint64_t n, uint64_t seed, Parallelizer& parallelizer,
                                    uint64_t tasks);
// Writes the test operand of n words into far memory; returns its residue.
template <typename W>
uint64_t swap_generate_words_sync(const SwapScanContext& context, FarMemory& far, uint64_t offset, uint64_t n,
                                  uint64_t seed);
// The same, storing one half in the background while the other is made.
template <typename W>
uint64_t swap_generate_words(StatusIteration* iteration, const SwapScanContext& context, FarMemory& far,
                             uint64_t offset, uint64_t n, uint64_t seed);
// The benchmark's 64-bit operand, with a progress counter on the status node;
// hash it afterwards with swap_scan_words_progress.
void swap_generate_operand(StatusNode* status, const SwapScanContext& context, FarMemory& far, uint64_t offset,
                           uint64_t n, uint64_t seed);

// n far words set to v, from the bottom up.
template <typename W>
void swap_fill_words(StatusIteration* iteration, const SwapScanContext& context, FarMemory& far, uint64_t offset,
                     uint64_t n, W v);
// The length of the range without its top words equal to v; a top word
// other than v answers n after one read.
template <typename W>
uint64_t swap_strip_top_words(StatusIteration* iteration, const SwapScanContext& context, W v, FarMemory& far,
                              uint64_t offset, uint64_t n);

}  // namespace kvp
