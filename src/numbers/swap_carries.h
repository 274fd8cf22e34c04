// Adding into numbers whose words live in far memory, carrying the overflow
// upward through the far words: a signed carry, one word, an in-memory word
// array, the carries of a row of blocks, the carry entries of a far
// transform's carry stage injected through a window, the overlaps of a far
// product's blocks, and one word into a far float in place (SwapFloat::add_ip,
// swap_float.h); and a window of such additions run in memory instead.
//
// Above the insertion point the far words are read in chunks of 64 words,
// then 128, 256, ... never more than the scan context's buffer, and the walk
// stops as soon as the carry is absorbed: a carry that dies early costs one
// read and one write of 64 words. A carry still moving once the chunks reach
// 1024 words, with a buffer of at least twice that, walks on double-buffered
// (numbers/stream_rounds.h, through the context's launcher): each chunk in
// pieces of at most half the buffer, the next piece read while one is added
// and the last one written in the background; nothing above the piece where
// the carry dies is written, and its chunk is counted whole. A failure leaves
// the words already stored changed. Carries are signed words (a negative carry
// is a borrow). A buffer that cannot hold one word raises
// BufferTooSmallException ("", 0, 1) before any transfer.
#pragma once

#include <cstdint>
#include <memory>

#include "core/sizes.h"
#include "farmemory/far_memory.h"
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

// Settles the carries of K blocks of T words, block i at P + i * T and cut
// at E (position 0 at byte `offset`): the carry waiting at block i is
// pairs[i].carry, and what leaves a block enters the next. A block that
// starts past E and the blocks after it are skipped; one that starts at E
// passes its carry straight out. Returns the carry left after the last
// block. Walks under a "Carry: " counter of E words on the status node.
template <typename W>
int8_t swap_apply_block_carries(StatusNode* status, const SwapScanContext& context, const CarryPair* pairs,
                                uint64_t K, uint64_t T, uint64_t E, FarMemory& far, uint64_t offset, uint64_t P);

// 32-bit far words seen through a window: positions S .. E - 1 are stored,
// position S at byte `offset`. Loads read the positions outside as zeros,
// stores drop them.
struct SwapWindow {
    FarMemory* far = nullptr;
    uint64_t offset = 0;
    uint64_t S = 0;
    uint64_t E = 0;
};

// Stores words[0, d) at positions c .. c + d - 1 of the window, dropping
// what falls outside it.
void swap_store_clipped(const SwapWindow& window, const uint32_t* words, uint64_t c, uint64_t d);

// The injections add a carry entry and a carry-in at a position of the
// window, over the words the entry reaches (loaded as zeros outside the
// window, stored clipped), and let a carry out of them walk on to E when
// they end inside the window; they return what leaves E, and 0 when the
// carry dies or the touched words end outside the window (a carry out of the
// window is dropped). A buffer that cannot hold one word raises before any
// transfer.
//
// Limb entries (`swap_inject_carry`): N signed 64-bit pieces, piece j worth
// 2^(48j), N = 3, 4, 5, 6, touching 5, 7, 8, 10 words.
template <uint32_t N>
inline constexpr uint32_t kInjectLimbWords = (48 * (N - 1) + 64 + 31) / 32;
// The bytes from its position that an injection reads and writes before a
// carry out of them walks on (the widest entries: 6 limbs or 12 words),
// with room for a short walk.
inline constexpr uint64_t kInjectReachBytes = 64;
static_assert(4 * kInjectLimbWords<6> <= kInjectReachBytes && 4 * 12 <= kInjectReachBytes);
template <uint32_t N>
int32_t swap_inject_carry(const SwapScanContext& context, const int64_t* record, int32_t carry_in,
                          const SwapWindow& window, uint64_t position);
// Word entries (`swap_inject_carry4`): K words in two's complement, K = 4,
// 6, 8, 10, 12.
template <uint32_t K>
int32_t swap_inject_carry4(const SwapScanContext& context, const uint32_t* value, int32_t carry_in,
                           const SwapWindow& window, uint64_t position);

// The carry entries a far transform's carry stage holds: entry i at
// entries + i * entry bytes, all of one shape, `units` limbs (3 to 6) or
// `units` words (4, 6, 8, 10, 12).
struct SwapCarryEntries {
    const void* entries = nullptr;
    bool limbs = false;
    uint32_t units = 0;

    // The injection of entry i. A shape no injection serves raises
    // InvalidParametersException ("SwapCarryEntries::inject()", "Unsupported
    // carry entry.") before any transfer.
    int32_t inject(const SwapScanContext& context, uint64_t i, int32_t carry_in, const SwapWindow& window,
                   uint64_t position) const;
};

// Where a far product's blocks overlap: the window [S, E) of the product,
// and the block shape: unit u, log size K, tail width t.
struct SwapOverlaps {
    SwapWindow window;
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

// A far product's window finished by small additions at a few places pays a
// read and a rewrite of a far block for each. Whether the window's `bytes`
// are better loaded once into the front of the scratch buffer, finished there
// and stored once: they fit with room for the additions' own walks, and at
// most a quarter of the seeks of `additions` (the scratch's context's
// "BytesPerSeek"; seeks are often cheaper than tuned).
bool swap_settles_in_memory(const SwapScanContext& scratch, uint64_t bytes, uint64_t additions);

// Where a finish adds, when the places are regular: `count` ranges of
// `bytes`, range i at window byte first + i x stride.
struct SwapSettlePlaces {
    uint64_t first = 0;
    uint64_t bytes = 0;
    uint64_t stride = 0;
    uint64_t count = 0;
};

// The places' ranges that lie in a window of `bytes`, when two or more of
// them fit the front of the scratch with room for the additions' walks;
// else 0.
uint64_t swap_held_places(const SwapScanContext& scratch, uint64_t bytes, const SwapSettlePlaces& places);

// Runs `run(far, offset, scratch)`, which adds into the window's bytes at
// `offset` of `far`, on the window in memory when swap_settles_in_memory,
// else on far memory itself, the places' ranges held in the front of the
// scratch (swap_held_places) so that they move in one gather and one
// scatter; returns what `run` returns.
template <class Run>
auto swap_settle_window(const SwapScanContext& scratch, FarMemory& far, uint64_t offset, uint64_t bytes,
                        uint64_t additions, const SwapSettlePlaces& places, Run&& run) {
    if (!swap_settles_in_memory(scratch, bytes, additions)) {
        const uint64_t count = swap_held_places(scratch, bytes, places);
        if (count == 0) return run(far, offset, scratch);
        HeldRangesFarMemory ranges(far, scratch.buffer, offset + places.first, places.bytes, places.stride, count);
        ranges.hold();
        const uint64_t front = round_up_64(count * places.bytes);
        SwapScanContext walk = scratch;
        walk.buffer = static_cast<unsigned char*>(scratch.buffer) + front;
        walk.buffer_bytes = scratch.buffer_bytes - front;
        const auto result = run(static_cast<FarMemory&>(ranges), offset, static_cast<const SwapScanContext&>(walk));
        ranges.release();
        return result;
    }
    const uint64_t held = round_up_64(bytes);
    BufferFarMemory words(scratch.buffer, bytes);
    far.load(scratch.buffer, offset, bytes);
    SwapScanContext walk = scratch;
    walk.buffer = static_cast<unsigned char*>(scratch.buffer) + held;
    walk.buffer_bytes = scratch.buffer_bytes - held;
    const auto result = run(static_cast<FarMemory&>(words), uint64_t{0}, static_cast<const SwapScanContext&>(walk));
    far.store(scratch.buffer, offset, bytes);
    return result;
}

}  // namespace kvp
