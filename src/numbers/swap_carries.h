// Adding into numbers whose words live in far memory, carrying the overflow
// upward through the far words: a signed carry, one word, an in-memory word
// array, the overlaps of a far product's blocks, and one word into a far float
// in place (SwapFloat::add_ip, swap_float.h).
//
// Above the insertion point the far words are read in chunks of 64 words,
// then 128, 256, ... never more than the scan context's buffer, and the walk
// stops as soon as the carry is absorbed: a carry that dies early costs one
// read and one write of 64 words. Every transfer is synchronous; a failure
// leaves the words already stored changed. Carries are signed words (a
// negative carry is a borrow). A buffer that cannot hold one word raises
// BufferTooSmallException ("", 0, 1) before any transfer.
#pragma once

#include <cstdint>
#include <memory>

#include "numbers/carry.h"
#include "numbers/swap_context.h"

namespace kvp {

class FarMemory;
class StatusIteration;
class StatusNode;

// Adds the carry into the n far words at `offset`; returns the carry left
// above them (0 when absorbed, else 1 or -1). The iteration (may be null)
// advances by the words visited.
int32_t swap_add_carry_u32(StatusIteration* iteration, const SwapScanContext& context, int32_t carry,
                           FarMemory& far, uint64_t offset, uint64_t n);
int64_t swap_add_carry_u64(StatusIteration* iteration, const SwapScanContext& context, int64_t carry,
                           FarMemory& far, uint64_t offset, uint64_t n);
template <typename W>
SignedWord<W> swap_add_carry(StatusIteration* iteration, const SwapScanContext& context, SignedWord<W> carry,
                             FarMemory& far, uint64_t offset, uint64_t n);

// Adds the unsigned word a at the bottom of the n far words; returns the
// carry left (0 or 1). The bottom 16 words are settled on the stack; a carry
// that leaves them walks on under a "Carry: " counter on the status node.
template <typename W>
W swap_add_word(StatusNode* status, const SwapScanContext& context, W a, FarMemory& far, uint64_t offset,
                uint64_t n);

// Adds the in-memory words a[0, na) and a carry-in (0 or 1) into the bottom of
// the t far words at `offset`; returns the carry out of their top (0 or 1).
// A buffer of fewer than na words: BufferTooSmallException "fp_add_ir()"
// (buffer words, na); t < na: InvalidParametersException "fp_add_ir()"
// "T is smaller than A.".
template <typename W>
W fp_add_ir(const SwapScanContext& context, FarMemory& far, uint64_t offset, uint64_t t, const W* a, uint64_t na,
            W carry_in);

// Where a far product's blocks overlap: the window [S, E) of the product
// (position S at byte `offset`), and the block shape: unit u, log size K,
// tail width t.
struct SwapOverlaps {
    FarMemory* far = nullptr;
    uint64_t offset = 0;
    uint64_t S = 0;
    uint64_t E = 0;
    uint64_t u = 0;
    uint64_t K = 0;
    uint64_t t = 0;
};

// Adds the overlapping tails of 2^b blocks (block j at position j * u *
// 2^(K - b), its o = t - u overlap words at (j - 1) * (t + 1) of `source`) into
// the window, clipped to it. b = 0 does nothing.
void swap_add_overlaps(const SwapScanContext& context, const SwapOverlaps& overlaps, const uint32_t* source,
                       uint64_t b);

// Adds c into the n words at byte `offset` of a far array, reading only as
// far as the carry travels. Returns (carry out << 8) | state of the part
// visited. The progress iteration (may be empty) hears of every chunk; the
// range must lie in the array (FarMemoryOutOfBoundsException "fp_ksr_carry_t()"
// before anything moves), n = 0 raises InvalidParametersException.
template <typename W>
uint16_t fp_ksr_carry_t(std::unique_ptr<StatusIteration> progress, const SwapScanContext& context,
                        SignedWord<W> c, FarMemory& far, uint64_t offset, uint64_t n);

}  // namespace kvp
