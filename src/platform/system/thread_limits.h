// Where and how many threads this process can run: the cores its affinity
// mask allows ("Cpus_allowed_list" of /proc/self/status, what a taskset or a
// container's cpuset leaves it) and the system's thread limits
// (/proc/sys/kernel/threads-max, /proc/sys/kernel/pid_max and the soft "Max
// processes" limit of /proc/self/limits, which counts threads too). All read
// through the system root; nothing is cached.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include "platform/parallel/parallel_framework.h"

namespace kvp {

struct ThreadLimits {
    uint64_t allowed_cores = 0;   // 0: not readable
    uint64_t system_threads = 0;  // the smallest limit; 0: none readable
};

ThreadLimits read_thread_limits();

// The cores this process may run on, the set sched_getaffinity gives; nothing
// when the list cannot be read or names no core.
std::optional<std::set<uint64_t>> read_allowed_cores();

// Whether `core` is among `allowed`; every core is when they could not be
// read.
inline bool core_allowed(const std::optional<std::set<uint64_t>>& allowed, uint64_t core) {
    return !allowed || allowed->count(core) != 0;
}

// How many of them there are; the online processors when they cannot be
// read. The program's usable_processors().
uint64_t allowed_processors();

// The number on the "Max processes" line of a /proc/<pid>/limits text (its
// soft limit); 0 when the line is missing or "unlimited".
uint64_t parse_max_processes(std::string_view limits);

// The cap for worker threads from those limits: worker_threads_per_core per
// allowed core (online processors when the mask is unreadable), and no more
// than half the system's thread limit, leaving the rest to everything else
// the machine runs.
WorkerThreadCap machine_worker_thread_cap();

}  // namespace kvp
