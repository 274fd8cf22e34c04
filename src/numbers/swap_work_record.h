// The work buffer description that swap-mode operations hand to the streamed
// routines that walk far-memory arrays chunk by chunk.
#pragma once

#include <cstdint>

namespace kvp {

class Parallelizer;

struct SwapWorkRecord {
    uint64_t bytes = 0;          // size of the work buffer
    uint64_t tasks = 1;
    void* buffer = nullptr;      // word-aligned
    Parallelizer* parallelizer = nullptr;
};

}  // namespace kvp
