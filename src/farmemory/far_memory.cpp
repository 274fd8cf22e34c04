#include "farmemory/far_memory.h"

#include <cstring>

#include "core/exceptions.h"

namespace kvp {

FarMemory::~FarMemory() = default;
FarAllocator::~FarAllocator() = default;

std::unique_ptr<FarMemory> InMemoryFarAllocator::allocate(uint64_t bytes) {
    return std::make_unique<InMemoryFarArray>(bytes);
}

InMemoryFarArray::InMemoryFarArray(uint64_t bytes) : data_(bytes, 0) {}

namespace {
// Written so that offset + bytes cannot wrap past the check.
bool in_range(uint64_t size, uint64_t offset, uint64_t bytes) { return offset <= size && bytes <= size - offset; }
}  // namespace

void InMemoryFarArray::load(void* buffer, uint64_t offset, uint64_t bytes) {
    if (!in_range(data_.size(), offset, bytes))
        throw FarMemoryOutOfBoundsException("FarMemory::load()", data_.size(), offset, bytes);
    if (bytes == 0) return;
    std::memcpy(buffer, data_.data() + offset, bytes);
    bytes_read_ += bytes;
    if (offset + bytes > high_water_) high_water_ = offset + bytes;
}

void InMemoryFarArray::store(const void* buffer, uint64_t offset, uint64_t bytes) {
    if (!in_range(data_.size(), offset, bytes))
        throw FarMemoryOutOfBoundsException("FarMemory::store()", data_.size(), offset, bytes);
    if (bytes == 0) return;
    std::memcpy(data_.data() + offset, buffer, bytes);
    bytes_written_ += bytes;
    if (offset + bytes > high_water_) high_water_ = offset + bytes;
}

}  // namespace kvp
