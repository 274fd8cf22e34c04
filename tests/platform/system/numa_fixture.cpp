/*
 * Asks the kernel which cores this process may be scheduled on and writes them as a
 * comma-separated list of ranges.
 */
#include "numa_fixture.h"

#include <sched.h>

#include "platform/system/core_lists.h"

namespace kvp::test {

std::set<uint64_t> allowed_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::set<uint64_t> cores;
    // A failed query returns the empty set.
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return cores;
    for (int c = 0; c < CPU_SETSIZE; c++) {
        if (CPU_ISSET(c, &set)) cores.insert(static_cast<uint64_t>(c));
    }
    return cores;
}

std::string allowed_cores_list() {
    std::string text;
    for (const CoreRange& range : to_core_ranges(allowed_cores())) {
        if (!text.empty()) text += ',';
        text += std::to_string(range.first);
        // A range of one core is written as a single number, "6" and not "6-6".
        if (range.second != range.first) text += '-' + std::to_string(range.second);
    }
    return text + "\n";
}

}  // namespace kvp::test
