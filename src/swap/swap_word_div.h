// Far words divided by one word from the top word down, the remainder
// carried from block to block through the I/O buffer of a scan context
// (swap_word_scan.h), and SwapFloatO::set_div_sW on it.
//
// Ranges under 10000 words or buffers under 100 words go block by block
// through the whole buffer; longer ones through two halves, the last
// quotient block's write and the next block's read in one background job
// beside the division.
#pragma once

#include <cstdint>

#include "numbers/swap_context.h"
#include "numbers/word_division.h"

namespace kvp {

class FarMemory;
class StatusIteration;
class StatusNode;

// The n-word quotient of (remainder, the n words of A) by the divider into
// the same word positions of T (which may be A); returns the remainder,
// which must be below the divisor. n = 0 touches nothing. A buffer without
// a whole word: BufferTooSmallException ("fp_div_np_overlapped()", bytes,
// W). The counter (may be null) reaches n.
template <typename W>
W fp_div_np_overlapped(StatusIteration* counter, const SwapScanContext& workspace, const ShoupDivider<W>& divider,
                       FarMemory& t, uint64_t t_offset, uint64_t n, FarMemory& a, uint64_t a_offset, W remainder);

// The AL words of A divided into the top AL of TL words of T, the TL - AL
// words below them extended from the remainder alone; returns the last
// remainder. Progress: a counter with "D " for the division, then one with
// "E " for the extension, on the node (may be null). TL < AL:
// InvalidParametersException ("fp_div_np(TL, AL)", "TL < AL"); a buffer
// without a whole word: BufferTooSmallException ("fp_div_np()", bytes, W);
// both before anything moves.
template <typename W>
W fp_div_np(StatusNode* node, const SwapScanContext& workspace, const ShoupDivider<W>& divider, FarMemory& t,
            uint64_t t_offset, uint64_t tl, FarMemory& a, uint64_t a_offset, uint64_t al, W remainder);

}  // namespace kvp
