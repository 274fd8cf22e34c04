// The I/O counters of the two far-memory allocators and their saved form.
// Only the counters live here so far; the allocators' I/O is built on them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace kvp {

class Object;

class FarMemoryAllocator {
public:
    virtual ~FarMemoryAllocator() = default;
    FarMemoryAllocator(const FarMemoryAllocator&) = delete;
    FarMemoryAllocator& operator=(const FarMemoryAllocator&) = delete;

    // "bytes_peak", "bytes_read", "bytes_written".
    virtual std::unique_ptr<Object> stats_object() const = 0;

protected:
    FarMemoryAllocator() = default;
};

// The counters as a statistics object.
std::unique_ptr<Object> far_memory_stats_object(uint64_t peak, uint64_t read, uint64_t written);

namespace DiskRaid0 {

class Allocator final : public FarMemoryAllocator {
public:
    uint64_t bytes_peak = 0;
    uint64_t bytes_read = 0;
    uint64_t bytes_written = 0;

    // A saved statistics object, when given, restores the three counters
    // (all three keys required).
    explicit Allocator(const Object* stats = nullptr);

    std::unique_ptr<Object> stats_object() const override;
};

}  // namespace DiskRaid0

// The legacy allocator: its counters are shared by the I/O of all its files,
// so they are read and changed under its mutex.
class RaidDescriptor final : public FarMemoryAllocator {
public:
    explicit RaidDescriptor(const Object* stats = nullptr);

    std::unique_ptr<Object> stats_object() const override;

private:
    mutable std::mutex m_lock;
    uint64_t m_bytes_peak = 0;
    uint64_t m_bytes_read = 0;
    uint64_t m_bytes_written = 0;
};

}  // namespace kvp
