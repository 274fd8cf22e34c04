// The memory allocator a run takes when none is chosen, by the number of
// NUMA nodes.
#pragma once

#include <cstddef>
#include <memory>

namespace kvp {

class MemoryAllocator;

// "interleave" with its defaults for more than one node, else "mmap" with
// large and locked pages both "attempt".
std::unique_ptr<MemoryAllocator> default_allocator_for(size_t node_count);
std::unique_ptr<MemoryAllocator> default_allocator();

}  // namespace kvp
