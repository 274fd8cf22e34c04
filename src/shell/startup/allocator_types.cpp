// Registers the memory allocator types before the program's entry runs. The
// registration order is the order of the allocator menu.
#include "platform/memory/interleave_allocator.h"
#include "platform/memory/mapped_memory.h"
#include "platform/memory/memory_allocator.h"

namespace {

struct AllocatorTypes {
    AllocatorTypes() {
        kvp::register_allocator_type("malloc", &kvp::malloc_allocator_type());
        kvp::register_allocator_type("mmap", &kvp::mmap_allocator_type());
        kvp::register_allocator_type("interleave", &kvp::interleave_allocator_type());
    }
};

const AllocatorTypes allocator_types;

}  // namespace
