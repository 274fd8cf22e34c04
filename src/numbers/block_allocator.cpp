/*
 * Forwards allocation and release to the platform's aligned malloc and free, keeping no state.
 */
#include "numbers/block_allocator.h"

#include "platform/aligned_malloc.h"

namespace kvp {

void* DefaultBlockAllocator::allocate(uint64_t bytes, uint64_t alignment) {
    return aligned_malloc(bytes, alignment);
}

void DefaultBlockAllocator::deallocate(void* block) {
    aligned_free(block);
}

}  // namespace kvp
