#include "farmemory/far_memory_allocators.h"

#include "config/object.h"

namespace kvp {

std::unique_ptr<Object> far_memory_stats_object(uint64_t peak, uint64_t read, uint64_t written) {
    auto object = Object::create();
    object->add_integer("bytes_peak", static_cast<int64_t>(peak));
    object->add_integer("bytes_read", static_cast<int64_t>(read));
    object->add_integer("bytes_written", static_cast<int64_t>(written));
    return object;
}

void read_far_memory_stats(const Object* stats, uint64_t& peak, uint64_t& read, uint64_t& written) {
    if (stats == nullptr) return;
    peak = stats->get_uint("bytes_peak");
    read = stats->get_uint("bytes_read");
    written = stats->get_uint("bytes_written");
}

RaidDescriptor::RaidDescriptor(const Object* stats) {
    read_far_memory_stats(stats, m_bytes_peak, m_bytes_read, m_bytes_written);
}

std::unique_ptr<Object> RaidDescriptor::statistics() const {
    uint64_t peak, read, written;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        peak = m_bytes_peak;
        read = m_bytes_read;
        written = m_bytes_written;
    }
    return far_memory_stats_object(peak, read, written);
}

}  // namespace kvp
