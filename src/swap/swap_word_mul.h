// Far words times one word, streamed through the I/O buffer of a scan
// context (swap_word_scan.h), and the far-float operations built on it
// (SwapFloatO::mul_udw, mp2, set_mul_uW, set_mul_sL).
//
// The carry runs from the lowest word up through the blocks in order. Short
// ranges (under 10000 words) or small buffers (under 100 words) go block by
// block through the whole buffer; longer ones through two halves, the next
// block's read and the last block's write in the background beside the
// multiplication.
#pragma once

#include <cstdint>

#include "numbers/swap_context.h"
#include "swap/swap_float_o.h"

namespace kvp {

class FarMemory;
class StatusIteration;
class StatusNode;

// For i = 0 .. n - 1 from the lowest word up: v = src[i] * w + c,
// dst[i] = v mod B, c = v div B, starting from c = carry; returns the last
// c. The ranges are byte offsets and may be the same. n = 0 reads nothing
// and returns carry. A buffer without a whole word: BufferTooSmallException
// ("", 0, 1). The counter (may be null) reaches n.
template <typename W>
W fp_mul_uW_overlapped(StatusIteration* counter, const SwapScanContext& workspace, FarMemory& dst,
                       uint64_t dst_offset, FarMemory& src, uint64_t src_offset, uint64_t n, W w, W carry);
// In place.
template <typename W>
W fp_mul_uW_overlapped(StatusIteration* counter, const SwapScanContext& workspace, FarMemory& far, uint64_t offset,
                       uint64_t n, W w, W carry);
// In place under a counter of its own on the node (none: no progress).
template <typename W>
W fp_mul_uW_counted(StatusNode* node, const SwapScanContext& workspace, FarMemory& far, uint64_t offset, uint64_t n,
                    W w, W carry);

// A new far float from the `count` words of A from word `first` up: those
// words times w, `carry` added at the bottom, the carry out one more word on
// top; exponent `exp`, A's sign, storage of count + 4 words from the
// context's allocator, a counter on the node. count >= 1.
template <typename W>
SwapFloatO<W> scaled_far_words(const SwapContext& context, StatusNode* node, const SwapFloat<W>& a, uint64_t first,
                               uint64_t count, W w, W carry, int64_t exp);

}  // namespace kvp
