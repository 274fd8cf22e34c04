// Internal to the word kernels: how a kernel's blocks are cut for its tasks
// and handed out to them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/parallel/claimed_range.h"

namespace kvp::detail {

// A kernel cuts its array into this many blocks a task (within its cap on
// blocks), so that a task slowed by a busy core takes fewer of them.
inline constexpr uint64_t kBlocksPerTask = 4;

inline uint64_t blocks_for(uint64_t tasks, uint64_t cap) {
    return std::min(cap, tasks > cap / kBlocksPerTask ? cap : tasks * kBlocksPerTask);
}

// Runs f(i) for i in [0, count) over `workers` tasks that claim the blocks
// (claimed_range.h) and joins. Which task runs a block never changes what
// the block computes.
template <typename F>
void run_blocks(Parallelizer& parallelizer, uint64_t count, uint64_t workers, F f) {
    run_claimed(parallelizer, 0, count, workers, 1, [&](uint64_t, uint64_t start, uint64_t end) {
        for (uint64_t i = start; i < end; i++) f(i);
    });
}

// One task a block.
template <typename F>
void run_blocks(Parallelizer& parallelizer, uint64_t count, F f) {
    run_blocks(parallelizer, count, count, std::move(f));
}

// The tasks for `blocks` blocks where the kernel's task count is not at
// hand (the carry fix-up).
inline uint64_t workers_for(uint64_t blocks) { return (blocks + kBlocksPerTask - 1) / kBlocksPerTask; }

inline uint64_t ceil_div(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

}  // namespace kvp::detail
