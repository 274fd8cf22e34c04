// A digit range split into chunks over a parallelizer, each chunk counting
// and hashing its own digits; the merge gives what one sequential pass gives.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "digits/files/digit_stats.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

// One task per chunk of [0, n); chunk i is [i x chunk, min((i + 1) x chunk, n)).
template <class ChunkWork>
class ChunkTask final : public ParallelTask {
public:
    ChunkTask(uint64_t n, uint64_t chunk, ChunkWork& work) : n_(n), chunk_(chunk), work_(work) {}
    void run(uint64_t index) override {
        const uint64_t begin = index * chunk_;
        if (begin >= n_) return;
        work_(index, begin, std::min(chunk_, n_ - begin));
    }

private:
    uint64_t n_;
    uint64_t chunk_;
    ChunkWork& work_;
};

// work(index, begin, count) for every chunk.
template <class ChunkWork>
void run_chunks(Parallelizer& parallelizer, uint64_t n, uint64_t chunk, ChunkWork& work) {
    ChunkTask<ChunkWork> task(n, chunk, work);
    parallelizer.run_range(task, 0, (n + chunk - 1) / chunk);
}

// work(chunk stats or null, begin, count) for every chunk of n digits; with
// stats, chunk 0 continues the caller's hash and the chunks are merged into
// it afterwards.
template <class StatsWork>
void run_stats_chunks(Parallelizer& parallelizer, DigitStats* stats, uint64_t n, uint64_t chunk, StatsWork& work) {
    const uint64_t chunks = (n + chunk - 1) / chunk;
    std::vector<DigitStats> chunk_stats;
    if (stats != nullptr) {
        chunk_stats.reserve(chunks);
        chunk_stats.emplace_back(stats->radix, stats->hash);
        for (uint64_t i = 1; i < chunks; i++) chunk_stats.emplace_back(stats->radix);
    }
    auto each = [&](uint64_t index, uint64_t begin, uint64_t count) {
        DigitStats* own = stats != nullptr ? &chunk_stats[index] : nullptr;
        work(own, begin, count);
        if (own != nullptr) scale_chunk_hash(*own, n - begin - count);
    };
    run_chunks(parallelizer, n, chunk, each);
    if (stats != nullptr) merge_chunk_stats(*stats, chunk_stats.data(), chunks);
}

}  // namespace kvp
