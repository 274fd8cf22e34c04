// The report of a memory pool that hands out blocks upwards from its base
// while its table of blocks grows downwards from its top: sizes, usage, each
// block with the free space before it, and the fragmentation. Nothing in the
// program calls it yet.
#pragma once

#include <cstdint>

namespace kvp {

struct LifoPool {
    uint64_t parent;
    uint64_t base;          // lowest address of the pool
    uint64_t top;           // highest address; the table ends here
    uint64_t heap_top;      // end of the highest block in use
    uint64_t table_bottom;  // lowest address the table occupies
    uint64_t active;        // blocks in use
    uint64_t peak_active;
    uint64_t peak_top;

    // Table entry i < active is the pair (block address, block size) at
    // top - 16 x (i + 1), in ascending order of address; the pool's memory
    // must hold them. Prints in the current colour.
    static void dump(const LifoPool& pool);
};

}  // namespace kvp
