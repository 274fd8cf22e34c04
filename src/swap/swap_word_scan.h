// A far word range streamed block by block through a scan context's I/O
// buffer: each block is read, turned in place by the caller's arithmetic and
// written to the same word positions of a destination range (which may be
// the source). The arithmetic sees the blocks in order, from the lowest word
// up or from the top word down, so a carry or remainder runs through them.
//
// Ranges of at least 10000 words with a buffer of at least 100 words run the
// double-buffered pipeline (transforms/swap/swap_pipeline.h): halves of
// min(buffer, n) / 2 words, one background job writing the block computed
// before and reading the next one into the same half while the calling
// thread computes the other; each job's result is taken (its failure raised)
// before the half is used again, and on any failure the job in flight is
// waited for first. Otherwise the blocks fill the whole buffer and every
// transfer is synchronous.
#pragma once

#include <cstdint>
#include <functional>

#include "numbers/swap_context.h"
#include "numbers/swap_float.h"

namespace kvp {

class StatusIteration;

enum class WordScanOrder { upward, downward };

// Below either, the blocks run one at a time without background jobs.
inline constexpr uint64_t kWordScanOverlapWords = 10000;
inline constexpr uint64_t kWordScanBufferWords = 100;

// Whole words of `word_bytes` the context's buffer holds (0 without one).
uint64_t scan_buffer_words(const SwapScanContext& scan, uint64_t word_bytes);

// The buffer must hold at least one word; n = 0 touches nothing. The
// counter (may be null) advances by each block once it is computed.
void scan_far_words(const SwapScanContext& scan, StatusIteration* counter, FarLocation destination,
                    FarLocation source, uint64_t n, uint64_t word_bytes, WordScanOrder order,
                    const std::function<void(void* words, uint64_t count)>& apply);

}  // namespace kvp
