// The rounds every far-memory addition and subtraction runs: the words of two
// far floats over a window of positions [bottom, bottom + n), read chunk by
// chunk from the bottom up (zeros where an operand has no word), combined
// with the carry or borrow of the round before, and written to the result's
// far array from byte 0.
//
// A buffer of at least 4 x 1024 words with more than one round's work is cut
// into two sets of (A, B) quarters: while a round computes on one set, the
// next round's reads run into the other and the last round's write goes out
// in the background (the rounds of numbers/stream_rounds.h). Otherwise two
// halves of the buffer, synchronously (one round is all a small window needs,
// and a small buffer has no room).
#pragma once

#include <cstdint>

#include "numbers/swap_context.h"

namespace kvp {

class FarMemory;
class StatusNode;
template <typename W>
struct SwapFloat;

// Words per half of the context's I/O buffer: at least one, or
// BufferTooSmallException (function, bytes, 2W) before anything is read.
template <typename W>
uint64_t window_half_words(const SwapContext& context, const char* function);

struct WindowResult {
    uint64_t carry = 0;     // the carry or borrow out of the window's top
    uint64_t nonzero = 0;   // words up to the highest non-zero one (0: all zero)
};

// Adds (or subtracts B from A) over the window into `out`. Each round shows
// "(i / r)" in colour 'G' on the status node (may be null) while it runs.
template <typename W>
WindowResult stream_window(const SwapContext& context, StatusNode* status, const char* function,
                           const SwapFloat<W>& a, const SwapFloat<W>& b, int64_t bottom, uint64_t n, bool subtract,
                           FarMemory& out);

}  // namespace kvp
