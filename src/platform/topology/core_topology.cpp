/*
 * Summarizes the processor from kernel text and answers lookups between cores, masks and NUMA
 * nodes. ProcessorInfo::detect reads its files on each call, while the core maps are built once,
 * on first use, and shared by the lookups. The system root therefore has to be set before the
 * first lookup. Both paths leave out processors outside the process's affinity mask when that mask
 * can be read.
 */
#include "platform/topology/core_topology.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/sizes.h"
#include "platform/system/processor.h"
#include "platform/system/system_files.h"
#include "platform/system/system_info.h"
#include "platform/system/thread_limits.h"
#include "platform/topology/numa.h"

namespace kvp {

namespace {

// The leading decimal digits as a 32-bit signed value; 0 when there are none.
int32_t leading_int32(std::string_view text) {
    // The copy gives strtol the terminating null that a view lacks, and 32 characters are ample
    // for a 32-bit number.
    std::string digits(text.substr(0, 32));
    return static_cast<int32_t>(std::strtol(digits.c_str(), nullptr, 10));
}

// Calls `visit` for every line of the file; a file that cannot be read has
// no lines. `visit` returns false to stop.
template <typename Visit>
void for_each_line(std::string_view kernel_path, Visit visit) {
    std::optional<std::string> text = read_system_file(kernel_path);
    if (!text) return;
    std::string_view rest(*text);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!visit(line)) return;
    }
}

}  // namespace

bool ProcessorInfo::detect() {
    brand = processor_brand();
    frequency = tsc_frequency();

    std::set<int32_t> socket_ids;
    // Core ids repeat from one socket to the next, so they are collected per socket. Two sockets
    // with cores 0 and 1 and two threads per core give 4 physical cores and 8 logical processors.
    std::map<int32_t, std::set<int32_t>> socket_cores;
    // Carries the last "physical id" over to the "core id" line that follows it. Core ids seen
    // before any socket line fall under socket 0.
    int32_t socket = 0;
    bool malformed = false;
    // The lines of a processor this process may not run on count nowhere.
    const std::optional<std::set<uint64_t>> allowed = read_allowed_cores();
    bool counted = true;
    for_each_line("/proc/cpuinfo", [&](std::string_view line) {
        if (line.starts_with("processor")) {
            size_t colon = line.find(": ");
            int32_t number = colon == std::string_view::npos ? -1 : leading_int32(line.substr(colon + 2));
            // The decision holds for all lines up to the next "processor" line. A line without a
            // readable separator gives -1, and its processor is counted.
            counted = number < 0 || core_allowed(allowed, static_cast<uint64_t>(number));
            return true;
        }
        if (!counted) return true;
        bool is_socket = line.starts_with("physical id");
        if (!is_socket && !line.starts_with("core id")) return true;
        size_t colon = line.find(": ");
        if (colon == std::string_view::npos) {
            malformed = true;
            return false;
        }
        int32_t value = leading_int32(line.substr(colon + 2));
        if (is_socket) {
            socket = value;
            socket_ids.insert(value);
        } else {
            // Counted on the "core id" line, which each processor has for itself, while the set
            // below folds threads of the same core together.
            logical_processors++;
            socket_cores[socket].insert(value);
        }
        return true;
    });
    // Brand and frequency are already set at this point, but the core, socket and node totals are
    // left as they were.
    if (malformed) return false;

    physical_cores = 0;
    for (const auto& entry : socket_cores) physical_cores += entry.second.size();
    sockets = socket_ids.size();

    std::set<int32_t> nodes;
    for_each_line("/proc/zoneinfo", [&](std::string_view line) {
        // A node has a line for each of its zones, so "Node 0, zone DMA" and "Node 0, zone Normal"
        // must count once; the set sees to that.
        if (line.starts_with("Node ")) nodes.insert(leading_int32(line.substr(5)));
        return true;
    });
    numa_nodes = nodes.size();
    return true;
}

void SystemInfo::detect() {
    os = describe_operating_system();
    physical_memory = usable_memory_bytes();
    processor.detect();
    read_board_info(board);
}

const CoreHandleMappings& get_core_handles() {
    // The static is initialized once even when threads race to it, so the file is parsed, and a
    // warning shown, a single time. References and pointers into the maps stay valid because
    // nothing changes them afterwards.
    static const CoreHandleMappings handles = [] {
        CoreHandleMappings built;
        parse_proc_cpuinfo(built);
        return built;
    }();
    return handles;
}

// Null means the core is unknown or not allowed to this process. Otherwise the pointer refers to
// the shared map, and the caller must not free it.
const CoreSet* find_core_handle(uint64_t core) {
    const auto& map = get_core_handles().core_to_handle;
    auto found = map.find(core);
    return found == map.end() ? nullptr : &found->second.mask;
}

uint64_t core_of_handle(const CoreSet& mask) {
    const auto& map = get_core_handles().handle_to_core;
    // The map's order ignores trailing zero bytes, so a mask of another size with the same single
    // core is found too. A mask of several cores matches no entry and gives UINT64_MAX.
    auto found = map.find(mask);
    return found == map.end() ? UINT64_MAX : found->second;
}

const std::set<uint64_t>& get_core_topology() {
    static const std::set<uint64_t> cores = [] {
        std::set<uint64_t> ids;
        for (const auto& entry : get_core_handles().core_to_handle) ids.insert(entry.first);
        return ids;
    }();
    return cores;
}

const std::map<uint64_t, std::set<uint64_t>>& get_node_core_map() {
    return get_node_topology().node_cores;
}

const std::set<uint64_t>* find_node_cores(uint64_t node) {
    const auto& map = get_node_core_map();
    auto found = map.find(node);
    return found == map.end() ? nullptr : &found->second;
}

}  // namespace kvp
