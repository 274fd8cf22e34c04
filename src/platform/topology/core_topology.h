// What the machine is made of, as far as this process may use it (the cores
// its affinity mask allows): a description for reports, detected afresh each
// time, and the process-wide tables of logical cores and NUMA nodes that
// thread pinning looks up. The tables are built once on first use (which
// prints what was found) and only read afterwards, from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/system/system_info.h"
#include "platform/topology/numa.h"

namespace kvp {

// Counts of 0 mean that nothing was detected. The processor counts take only
// the processors this process may run on (read_allowed_cores; all of them
// when those cannot be read); the NUMA nodes are every node /proc/zoneinfo
// lists.
struct ProcessorInfo {
    std::string brand;               // at most 48 characters
    uint64_t logical_processors = 0; // "core id" lines of /proc/cpuinfo
    uint64_t physical_cores = 0;     // distinct (socket, core id) pairs
    uint64_t sockets = 0;            // distinct "physical id" values
    uint64_t numa_nodes = 0;         // distinct nodes of /proc/zoneinfo
    uint64_t frequency = 0;          // time-stamp-counter ticks per second

    // Adds to logical_processors and assigns the rest. False when reading
    // stopped at a "physical id" or "core id" line without ": "; the counts
    // that come after that point then stay as they were.
    bool detect();
};

// One installed memory module as the system describes it.
struct MemoryModule {
    std::string first;
    std::string second;
    uint64_t bytes = 0;
};

struct SystemInfo {
    std::string os;
    uint64_t physical_memory = 0;  // bytes
    ProcessorInfo processor;
    BoardInfo board;
    // detect leaves the installed memory at 0 and the module list empty; the
    // system description then says "Unable to Detect".
    uint64_t total_memory = 0;  // bytes
    std::vector<MemoryModule> memory_modules;

    void detect();
};

// Every "processor" of /proc/cpuinfo this process may run on, with its
// single-core affinity mask: no thread is ever pinned to another core.
const CoreHandleMappings& get_core_handles();
// Null for a core the machine does not have.
const CoreSet* find_core_handle(uint64_t core);
inline bool core_exists(uint64_t core) { return find_core_handle(core) != nullptr; }
// The core whose handle equals the mask; all ones when none does.
uint64_t core_of_handle(const CoreSet& mask);

// The ordered set of logical core ids: the keys of get_core_handles().
const std::set<uint64_t>& get_core_topology();

// The node table is get_node_topology() (platform/topology/numa.h).
const std::map<uint64_t, std::set<uint64_t>>& get_node_core_map();
// Null for an unknown node.
const std::set<uint64_t>* find_node_cores(uint64_t node);

}  // namespace kvp
