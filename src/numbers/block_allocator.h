// The allocator of number storage and product scratch. A block always goes
// back to the allocator that gave it.
#pragma once

#include <cstdint>

namespace kvp {

class BlockAllocator {
public:
    virtual ~BlockAllocator() = default;
    // `alignment` is a power of two.
    virtual void* allocate(uint64_t bytes, uint64_t alignment) = 0;
    // Null does nothing.
    virtual void deallocate(void* block) = 0;
};

// Stateless: aligned_malloc / aligned_free.
class DefaultBlockAllocator final : public BlockAllocator {
public:
    void* allocate(uint64_t bytes, uint64_t alignment) override;
    void deallocate(void* block) override;
};

}  // namespace kvp
