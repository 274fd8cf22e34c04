/*
 * Keeps a set of core ids and an affinity mask in step, converts such groups to and from
 * configuration arrays, and binds the calling thread through the mask. Groups read from
 * configuration or built for a NUMA node are filled through add. The remaining functions condense
 * core ids into ranges and wrap those into indented lines.
 */
#include "config/topology/scheduling_group.h"

#include "config/object.h"
#include "config/topology/core_topology.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "platform/memory/numa.h"

namespace kvp {

std::unique_ptr<ConfigArrayNode> SchedulingGroup::to_array() const {
    auto array = std::make_unique<ConfigArrayNode>();
    for (uint64_t core : m_cores) array->append(std::make_unique<ConfigIntegerNode>(static_cast<int64_t>(core)));
    return array;
}

SchedulingGroup SchedulingGroup::from_array(const ConfigNode& node) {
    SchedulingGroup group;
    for (const auto& element : node.expect_array("").elements()) {
        uint64_t core = static_cast<uint64_t>(element->expect_integer("").value());
        // Must come before add, which sizes the mask by the id. A negative element arrives as a
        // huge id, -1 as 2^64 - 1, and meets the same test.
        if (!core_exists(core)) {
            throw_invalid_parameters("SchedulingGroup::operator|=()",
                                     "Core " + to_string_bytes(core, 1) + " doesn't exist.");
        }
        group.add(core);
    }
    return group;
}

SchedulingGroup::SchedulingGroup(uint64_t core) : m_mask(core + 1) {
    m_cores.insert(core);
    m_mask.toggle(core);
}

void SchedulingGroup::add(uint64_t core) {
    // A repeated core leaves before any toggle, so each core is toggled once in the mask.
    if (!m_cores.insert(core).second) return;
    // A mask of 8 bytes covers cores 0 to 63: 63 / 8 is 7 and fits, 64 / 8 is 8 and needs a wider
    // one.
    if (core / 8 >= m_mask.bytes()) {
        // A plain toggle would leave a core beyond the mask out of it while
        // the set lists it; widen the mask first.
        CoreMask wider(core + 1);
        for (uint64_t c : m_cores) {
            // The new core is already in the set and gets its toggle below.
            if (c != core) wider.toggle(c);
        }
        m_mask = std::move(wider);
    }
    m_mask.toggle(core);
}

bool SchedulingGroup::bind_current_thread() const {
    if (m_cores.empty()) return false;
    return bind_calling_thread(m_mask);
}

std::vector<CoreRange> to_core_ranges(const std::set<uint64_t>& cores) {
    std::vector<CoreRange> ranges;
    // Relies on the ascending order of the set: {0, 1, 2, 5} gives (0, 2) and (5, 5).
    for (uint64_t core : cores) {
        if (!ranges.empty() && ranges.back().second + 1 == core) {
            ranges.back().second = core;
        } else {
            ranges.emplace_back(core, core);
        }
    }
    return ranges;
}

std::string format_core_list(std::span<const CoreRange> ranges, size_t indent, size_t width) {
    std::string blanks(indent, ' ');
    if (ranges.empty()) return blanks + "(none)\n";

    size_t limit = indent < width ? width : indent + 1;
    std::vector<std::string> lines;
    std::string line;
    for (const CoreRange& range : ranges) {
        std::string item = std::to_string(range.first);
        if (range.second != range.first) {
            item += '-';
            item += std::to_string(range.second);
        }
        item += ' ';
        // With indent 4 and width 10, "0-3 " and "8 " take 6 characters; "12-15 " would make it 12
        // and starts a new line. The trailing blank counts, the indent does not.
        if (!line.empty() && line.size() + item.size() > limit) {
            lines.push_back(std::move(line));
            // A moved-from string has unspecified content, so it is cleared before reuse.
            line.clear();
        }
        line += item;
    }
    if (!line.empty()) lines.push_back(std::move(line));

    std::string text;
    for (const std::string& l : lines) {
        text += blanks;
        text += l;
        text += '\n';
    }
    return text;
}

SchedulingGroup node_core_group(uint64_t node) {
    const NumaMappings& mappings = numa_mappings();
    auto found = mappings.node_cores.find(node);
    // The empty test has to precede rbegin, which must not be dereferenced on an empty set.
    if (found == mappings.node_cores.end() || found->second.empty()) return SchedulingGroup();
    // Starting from the highest core sizes the mask once.
    SchedulingGroup group(*found->second.rbegin());
    for (uint64_t core : found->second) group.add(core);
    return group;
}

bool pin_thread_to_node(uint64_t node) {
    return node_core_group(node).bind_current_thread();
}

}  // namespace kvp
