// The cores the calling thread may run on, as the system reports them:
// what a test of pinning compares before and after.
#pragma once

#include <sched.h>

#include <cstdint>
#include <set>

namespace kvp::test {

// Empty when the system refuses the question.
inline std::set<uint64_t> calling_thread_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::set<uint64_t> cores;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
    for (int c = 0; c < CPU_SETSIZE; c++) {
        if (CPU_ISSET(c, &set)) cores.insert(uint64_t(c));
    }
    return cores;
}

}  // namespace kvp::test
