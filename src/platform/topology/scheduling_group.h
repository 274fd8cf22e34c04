// Sets of logical cores that threads are pinned to and the pinning calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/parallel/thread_priority.h"
#include "platform/system/core_lists.h"

namespace kvp {

class ConfigArrayNode;
class ConfigNode;

// An ordered set of core ids with the affinity mask handed to the operating
// system (8 bytes for an empty group). Copies copy both.
//
// The checked operations (operator|=, toggle, the set constructor,
// from_object, of_node) accept only cores of the core table and raise
// InvalidParametersException "Core N doesn't exist." otherwise; the group is
// then unchanged (a group being built is discarded).
class SchedulingGroup {
public:
    SchedulingGroup() = default;
    // The group of one core, unchecked: a mask just wide enough for it.
    explicit SchedulingGroup(uint64_t core);
    // Every id added with operator|=, ascending.
    explicit SchedulingGroup(const std::set<uint64_t>& cores);

    // Unchecked: a core already present changes nothing; a core beyond the
    // mask grows it.
    void add(uint64_t core);

    // Adds a core of the core table, ORing its handle into the mask.
    SchedulingGroup& operator|=(uint64_t core);
    // Removes a member (clearing its bit), else adds it as operator|= does.
    void toggle(uint64_t core);

    bool empty() const { return m_cores.empty(); }
    size_t size() const { return m_cores.size(); }
    const std::set<uint64_t>& cores() const { return m_cores; }
    const CoreSet& mask() const { return m_mask; }

    // Sets the calling thread's affinity to the mask. An empty group makes
    // no system call and returns false.
    bool bind_current_thread() const;

    // The configuration form: an array of ascending core ids.
    std::unique_ptr<ConfigArrayNode> to_array() const;
    // Reads that form: an Array of Integers (read_core_number under the
    // setting's `key`), added in array order.
    static std::unique_ptr<SchedulingGroup> from_object(const ConfigNode& node, std::string_view key);
    // from_object for holders that keep the group by value.
    static SchedulingGroup from_array(const ConfigNode& node, std::string_view key);

    // Every core of the NUMA node; empty for an unknown node. A node core
    // missing from the core table raises.
    static SchedulingGroup of_node(uint64_t node);

private:
    std::set<uint64_t> m_cores;
    CoreSet m_mask;
};

using SchedulingGroupPtr = std::unique_ptr<SchedulingGroup>;

// A new empty group on the heap.
SchedulingGroupPtr new_scheduling_group();

// One group holding the cores (checked).
std::vector<SchedulingGroup> make_group_list(const std::set<uint64_t>& cores);
// The one group of the node; nothing for an unknown node.
std::vector<SchedulingGroup> node_group_list(uint64_t node);

// An Array of the ids, ascending.
std::unique_ptr<ConfigArrayNode> make_core_array(const std::set<uint64_t>& cores);

// One core number of a settings array named `key`: an Integer, refused when
// negative with the settings readers' range error, from 0 to the highest core
// of the table. Whether that core exists is for the caller to test.
uint64_t read_core_number(const ConfigNode& element, std::string_view key);

// Pins the calling thread to one core of the core table; true when the
// system accepted it. An unknown core returns false without a system call.
// The all-ones id stands for the highest core of the table.
bool pin_thread_to_core(uint64_t core);

namespace CoreAffinity {
// Pins the calling thread to the cores of a NUMA node; true when the system
// accepted it. A node without cores returns false without a system call.
bool apply(uint64_t node);
}  // namespace CoreAffinity

}  // namespace kvp
