/*
 * Picks interleaving when there are several NUMA nodes and plain mmap otherwise, so that a count
 * of 0 or 1 leads to mmap.
 */
#include "platform/memory/default_allocator.h"

#include "platform/memory/interleave_allocator.h"
#include "platform/memory/mapped_memory.h"
#include "platform/topology/numa.h"

namespace kvp {

std::unique_ptr<MemoryAllocator> default_allocator_for(size_t node_count) {
    if (node_count > 1) return std::make_unique<InterleaveAllocator>();
    return std::make_unique<MmapAllocator>();
}

std::unique_ptr<MemoryAllocator> default_allocator() {
    return default_allocator_for(numa_node_list().size());
}

}  // namespace kvp
