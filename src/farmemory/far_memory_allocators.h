// The saved form of the far-memory allocators' I/O counters, and the warning
// both frameworks give when the far memory in use passes its estimate.
#pragma once

#include <cstdint>
#include <memory>

namespace kvp {

class Object;

// The counters as a statistics object: "bytes_peak", "bytes_read",
// "bytes_written".
std::unique_ptr<Object> far_memory_stats_object(uint64_t peak, uint64_t read, uint64_t written);

// The counters of far_memory_stats_object read back (all three keys
// required, none negative); nothing for a null object, and no counter
// changes unless all three were read.
void read_far_memory_stats(const Object* stats, uint64_t& peak, uint64_t& read, uint64_t& written);

// "Swap usage has exceeded the estimated limit." with the usage and the
// limit, under the console lock; each framework gives it once per run.
void print_swap_usage_warning(uint64_t usage, uint64_t limit);

}  // namespace kvp
