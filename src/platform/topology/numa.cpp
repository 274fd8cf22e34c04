#include "platform/topology/numa.h"

#include <dirent.h>

#include <cerrno>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/console.h"
#include "core/fatal.h"
#include "platform/system/system_files.h"
#include "platform/system/thread_limits.h"
#include "platform/topology/scheduling_group.h"

namespace kvp {

namespace {

constexpr std::string_view node_directory = "/sys/devices/system/node/";
constexpr std::string_view normal_memory_file = "/sys/devices/system/node/has_normal_memory";

// "node12" gives 12; "node" without digits gives 0.
uint64_t node_id_of(std::string_view name) {
    uint64_t id = 0;
    for (size_t i = 4; i < name.size() && name[i] >= '0' && name[i] <= '9'; i++) {
        id = id * 10 + static_cast<uint64_t>(name[i] - '0');
    }
    return id;
}

void read_node_directory(DIR* dir, NumaMappings& mappings, const std::optional<std::set<uint64_t>>& allowed) {
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) throw std::runtime_error("readdir");
            return;
        }
        std::string_view name(entry->d_name);
        if (name.substr(0, 4) != "node") continue;
        uint64_t node = node_id_of(name);
        std::set<uint64_t>& cores = mappings.node_cores[node];
        std::string list_path = std::string(node_directory) + std::string(name) + "/cpulist";
        for (uint64_t core : read_id_list(list_path)) {
            if (!core_allowed(allowed, core)) continue;
            mappings.core_to_node[core] = node;
            cores.insert(core);
        }
    }
}

void print_nodes(const NumaMappings& mappings) {
    for (const auto& [node, cores] : mappings.node_cores) {
        std::string id = std::to_string(node);
        if (id.size() < 2) id.insert(0, 2 - id.size(), ' ');
        std::string line = "    Node " + id + ":  ";
        line += format_core_list(to_core_ranges(cores), 0, 60);
        Console::print(line, ' ');
    }
    Console::println();
}

}  // namespace

NumaMappings load_numa_mappings() {
    Console::println_color("Parsing NUMA -> Core Mappings...", ' ');
    NumaMappings mappings;
    DIR* dir = opendir(system_path(node_directory).c_str());
    if (dir != nullptr) {
        try {
            read_node_directory(dir, mappings, read_allowed_cores());
        } catch (...) {
            Console::print_warning("Unable to read or parse \"/sys/devices/system/node/\".", true);
            Console::println_color("Thread and node affinities may not function correctly.", ' ');
            Console::println();
            Console::pause_by_level('w');
        }
        closedir(dir);
    }
    print_nodes(mappings);
    return mappings;
}

const NumaMappings& get_node_topology() {
    static const NumaMappings mappings = load_numa_mappings();
    return mappings;
}

const std::set<uint64_t>& numa_node_list() {
    static const std::set<uint64_t> nodes = [] {
        std::set<uint64_t> list;
        for (const auto& entry : get_node_topology().node_cores) list.insert(entry.first);
        return list;
    }();
    return nodes;
}

const std::vector<uint64_t>& numa_node_ids() {
    static const std::vector<uint64_t> ids(numa_node_list().begin(), numa_node_list().end());
    return ids;
}

std::set<uint64_t> load_normal_memory_nodes(const std::set<uint64_t>& known) {
    std::optional<std::string> text = read_system_file(normal_memory_file);
    if (text) return parse_id_list(*text);
    Console::print_warning("Unable to read or parse \"/sys/devices/system/node/has_normal_memory\".", true);
    Console::println_color("Will assume all NUMA nodes have usable memory.", ' ');
    Console::println();
    Console::pause_by_level('w');
    return known;
}

const std::set<uint64_t>& normal_memory_nodes() {
    static const std::set<uint64_t> nodes = load_normal_memory_nodes(numa_node_list());
    return nodes;
}

std::vector<uint64_t> usable_nodes(const std::set<uint64_t>& known, const std::set<uint64_t>& normal) {
    std::vector<uint64_t> nodes;
    for (uint64_t node : known) {
        if (normal.count(node) != 0) nodes.push_back(node);
    }
    if (nodes.empty()) {
        Console::print_warning("Unable to find any usable NUMA nodes. Will attempt to use all of them...");
        nodes.assign(known.begin(), known.end());
    }
    return nodes;
}

}  // namespace kvp
