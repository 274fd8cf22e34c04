/*
 * Builds a folder tree that takes the place of the kernel's files and points the system root at
 * it. write, make_folder and node turn kernel paths into real ones through system_path, so they
 * depend on the root the constructor set. The two core helpers ignore the tree and ask the kernel
 * for the real affinity mask.
 */
#include "numa_fixture.h"

#include <sched.h>

#include <filesystem>
#include <fstream>

#include "platform/topology/scheduling_group.h"
#include "platform/system/system_files.h"

namespace kvp::test {

FixtureTree::FixtureTree(const std::string& name) {
    std::filesystem::path path = std::filesystem::current_path() / name;
    // Leftovers of an earlier run would otherwise show up as extra nodes.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    m_root = path.string();
    set_system_root(m_root);
}

FixtureTree::~FixtureTree() {
    set_system_root("/");
}

void FixtureTree::make_folder(std::string_view kernel_path) const {
    std::filesystem::create_directories(system_path(kernel_path));
}

void FixtureTree::write(std::string_view kernel_path, std::string_view content) const {
    std::filesystem::path path = system_path(kernel_path);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

void FixtureTree::node(uint64_t id, std::string_view cpulist) const {
    write("/sys/devices/system/node/node" + std::to_string(id) + "/cpulist", cpulist);
}

std::set<uint64_t> allowed_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::set<uint64_t> cores;
    // A failed query gives an empty set, not an error.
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
        // range.second is inclusive: (0, 3) prints "0-3", while (6, 6) prints just "6".
        if (range.second != range.first) text += '-' + std::to_string(range.second);
    }
    return text + "\n";
}

}  // namespace kvp::test
