// Groups of few, long tasks: one operating-system thread per index, each at
// a priority level, all joined before the call returns.
#pragma once

#include <cstdint>

#include "platform/parallel/parallel_framework.h"

namespace kvp {

namespace TaskArray {

// One thread per index of [start, end), each at the priority level. Raises
// the failure of the lowest failing index after every thread has ended.
void run_range(ParallelTask& task, uint64_t start, uint64_t end, int32_t level);

// Threads for [start, end - 1); the last index runs on the calling thread
// (its failure wins). Requires start < end.
void run(ParallelTask& task, uint64_t start, uint64_t end, int32_t level);

}  // namespace TaskArray

}  // namespace kvp
