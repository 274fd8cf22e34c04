// The memory allocator types; the registration order is the order of the
// allocator menu.
#include "platform/memory/interleave_allocator.h"
#include "platform/memory/mapped_memory.h"
#include "platform/memory/memory_allocator.h"
#include "shell/startup/startup_order.h"

namespace kvp::Startup {

void register_allocator_types() {
    kvp::register_allocator_type("malloc", &kvp::malloc_allocator_type());
    kvp::register_allocator_type("mmap", &kvp::mmap_allocator_type());
    kvp::register_allocator_type("interleave", &kvp::interleave_allocator_type());
}

}  // namespace kvp::Startup
