// A memory allocator that gives blocks of the heap (as "malloc" does, so a
// region is exactly as large as asked) and writes down every request: the
// alignment, the bytes and where the block lies. Its clones write into the
// same list, so a session that copies its allocator is still seen.
// Header-only, without GoogleTest.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/memory/memory_allocator.h"

namespace kvp::test {

struct AllocationRecord {
    uint32_t alignment_exponent = 0;
    uint64_t bytes = 0;
    unsigned char* pointer = nullptr;
};

class AllocationList {
public:
    void add(const AllocationRecord& record) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.push_back(record);
    }
    std::vector<AllocationRecord> records() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }
    uint64_t total_bytes() const {
        uint64_t total = 0;
        for (const AllocationRecord& r : records()) total += r.bytes;
        return total;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<AllocationRecord> m_records;
};

class RecordingAllocator final : public MemoryAllocator {
public:
    explicit RecordingAllocator(std::shared_ptr<AllocationList> list) : m_list(std::move(list)) {}

    const char* name() const override { return "malloc"; }
    const char* label() const override { return "C malloc()"; }
    std::unique_ptr<MemoryRegion> allocate(AllocationContext& context, uint32_t alignment_exponent,
                                           uint64_t bytes) override {
        std::unique_ptr<MemoryRegion> region = m_heap.allocate(context, alignment_exponent, bytes);
        m_list->add({alignment_exponent, bytes, static_cast<unsigned char*>(region->pointer)});
        return region;
    }
    std::unique_ptr<MemoryAllocator> clone() const override { return std::make_unique<RecordingAllocator>(m_list); }

private:
    std::shared_ptr<AllocationList> m_list;
    MallocAllocator m_heap;
};

}  // namespace kvp::test
