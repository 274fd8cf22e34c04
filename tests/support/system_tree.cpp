/*
 * Builds a throwaway system tree on disk and sends kernel paths into it through the process-wide
 * system root. The constructor sets that root before anything is written, because the writing
 * methods resolve their paths through system_path. Only one tree should live at a time, since
 * destruction resets the root to "/", not to an earlier tree.
 */
#include "system_tree.h"

#include <filesystem>
#include <fstream>

#include "platform/system/system_files.h"

namespace kvp::test {

std::string status_allowing(std::string_view list) {
    return "Name:\tkalvenor\nState:\tR (running)\nCpus_allowed_list:\t" + std::string(list) +
           "\nMems_allowed_list:\t0\n";
}

FixtureTree::FixtureTree(const std::string& name) {
    std::filesystem::path path = std::filesystem::current_path() / name;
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
    // An ofstream creates no folders, and a fresh tree has none.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

void FixtureTree::node(uint64_t id, std::string_view cpulist) const {
    write("/sys/devices/system/node/node" + std::to_string(id) + "/cpulist", cpulist);
}

}  // namespace kvp::test
