// Sets of logical cores that threads are bound to, and the text form of
// core lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/parallel/thread_priority.h"

namespace kvp {

class ConfigArrayNode;
class ConfigNode;

// An ordered set of core ids with the affinity mask handed to the operating
// system (8 bytes for an empty group). Copies copy both.
class SchedulingGroup {
public:
    SchedulingGroup() = default;
    // The group of one core: a mask just wide enough for it.
    explicit SchedulingGroup(uint64_t core);

    // A core already present changes nothing; a core beyond the mask grows it.
    void add(uint64_t core);

    bool empty() const { return m_cores.empty(); }
    size_t size() const { return m_cores.size(); }
    const std::set<uint64_t>& cores() const { return m_cores; }
    const CoreMask& mask() const { return m_mask; }

    // Sets the calling thread's affinity to the mask. An empty group makes
    // no system call and returns false.
    bool bind_current_thread() const;

    // The configuration form: an array of ascending core ids.
    std::unique_ptr<ConfigArrayNode> to_array() const;
    // Reads that form; a core the machine does not have is rejected with
    // "Core N doesn't exist.".
    static SchedulingGroup from_array(const ConfigNode& node);

private:
    std::set<uint64_t> m_cores;
    CoreMask m_mask;
};

using CoreRange = std::pair<uint64_t, uint64_t>;  // inclusive (first, last)

// Maximal runs of consecutive ids, ascending.
std::vector<CoreRange> to_core_ranges(const std::set<uint64_t>& cores);

// Items "first-last " or "core ", wrapped so that no line holds more than
// `width` characters after its indent; every line starts with `indent`
// blanks and ends with "\n". No ranges give the indent, "(none)" and "\n".
std::string format_core_list(std::span<const CoreRange> ranges, size_t indent, size_t width);

// The cores the NUMA mappings list for the node; empty for an unknown node.
SchedulingGroup node_core_group(uint64_t node);

// Binds the calling thread to the node's cores; true when the system
// accepted it. A node without cores returns false without a system call.
// Prints nothing.
bool pin_thread_to_node(uint64_t node);

}  // namespace kvp
