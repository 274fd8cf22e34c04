// How many threads this process can run: the cores its affinity mask allows
// ("Cpus_allowed_list" of /proc/self/status) and the system's thread limits
// (/proc/sys/kernel/threads-max, /proc/sys/kernel/pid_max and the soft "Max
// processes" limit of /proc/self/limits, which counts threads too). All read
// through the system root; nothing is cached.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/parallel/parallel_framework.h"

namespace kvp {

struct ThreadLimits {
    uint64_t allowed_cores = 0;   // 0: not readable
    uint64_t system_threads = 0;  // the smallest limit; 0: none readable
};

ThreadLimits read_thread_limits();

// The number on the "Max processes" line of a /proc/<pid>/limits text (its
// soft limit); 0 when the line is missing or "unlimited".
uint64_t parse_max_processes(std::string_view limits);

// The cap for worker threads from those limits: worker_threads_per_core per
// allowed core (online processors when the mask is unreadable), and no more
// than half the system's thread limit, leaving the rest to everything else
// the machine runs.
WorkerThreadCap machine_worker_thread_cap();

}  // namespace kvp
