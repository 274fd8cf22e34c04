// NUMA nodes as the kernel's node directory lists them.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace kvp {

// Only the cores this process may run on (read_allowed_cores; all of them
// when those cannot be read).
struct NumaMappings {
    std::map<uint64_t, uint64_t> core_to_node;
    // Every node has an entry; a memory-only node, or one whose cores this
    // process may not use, an empty set.
    std::map<uint64_t, std::set<uint64_t>> node_cores;
};

// Reads the node directory under the system root now and prints the
// discovery lines. The program uses get_node_topology(), which does this once.
NumaMappings load_numa_mappings();

// Built on first use, never changed afterwards.
const NumaMappings& get_node_topology();
const std::set<uint64_t>& numa_node_list();
const std::vector<uint64_t>& numa_node_ids();

// Reads "has_normal_memory" now. When it cannot be read, warns, pauses and
// counts every node of `known` as usable.
std::set<uint64_t> load_normal_memory_nodes(const std::set<uint64_t>& known);
// load_normal_memory_nodes(numa_node_list()), once per run.
const std::set<uint64_t>& normal_memory_nodes();

// The known nodes that have normal memory, ascending; when there are none,
// warns and takes every known node.
std::vector<uint64_t> usable_nodes(const std::set<uint64_t>& known, const std::set<uint64_t>& normal);

}  // namespace kvp
