// The saved form of the far-memory allocators' I/O counters, and the legacy
// framework's allocator record.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace kvp {

class Object;

// The counters as a statistics object: "bytes_peak", "bytes_read",
// "bytes_written".
std::unique_ptr<Object> far_memory_stats_object(uint64_t peak, uint64_t read, uint64_t written);

// The counters of far_memory_stats_object read back (all three keys
// required); nothing for a null object.
void read_far_memory_stats(const Object* stats, uint64_t& peak, uint64_t& read, uint64_t& written);

// The legacy allocator: so far only its counters, shared by the I/O of all
// its files, so they are read and changed under its mutex.
class RaidDescriptor final {
public:
    explicit RaidDescriptor(const Object* stats = nullptr);
    RaidDescriptor(const RaidDescriptor&) = delete;
    RaidDescriptor& operator=(const RaidDescriptor&) = delete;

    std::unique_ptr<Object> statistics() const;

private:
    mutable std::mutex m_lock;
    uint64_t m_bytes_peak = 0;
    uint64_t m_bytes_read = 0;
    uint64_t m_bytes_written = 0;
};

}  // namespace kvp
