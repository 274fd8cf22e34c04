#include "platform/topology/scheduling_group.h"

#include "config/object.h"
#include "config/setting_numbers.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "platform/topology/core_topology.h"

namespace kvp {

namespace {

const CoreSet& existing_handle(uint64_t core, const char* operation) {
    const CoreSet* handle = find_core_handle(core);
    if (handle == nullptr) {
        throw_invalid_parameters(operation, "Core " + to_string_bytes(core, 1) + " doesn't exist.");
    }
    return *handle;
}

// `mask` | `other`, as wide as the wider of the two.
CoreSet merged_mask(const CoreSet& mask, const CoreSet& other) {
    CoreSet merged = other.bytes() > mask.bytes() ? CoreSet(other.bytes() * 8) : mask;
    if (other.bytes() > mask.bytes()) {
        for (uint64_t bit = 0; bit < mask.bytes() * 8; bit++) {
            if (mask.test(bit)) merged.toggle(bit);
        }
    }
    for (uint64_t bit = 0; bit < other.bytes() * 8; bit++) {
        if (other.test(bit) && !merged.test(bit)) merged.toggle(bit);
    }
    return merged;
}

}  // namespace

SchedulingGroup::SchedulingGroup(uint64_t core) : m_mask(core + 1) {
    m_cores.insert(core);
    m_mask.toggle(core);
}

SchedulingGroup::SchedulingGroup(const std::set<uint64_t>& cores) {
    for (uint64_t core : cores) *this |= core;
}

void SchedulingGroup::add(uint64_t core) {
    if (!m_cores.insert(core).second) return;
    if (core / 8 >= m_mask.bytes()) {
        // A plain toggle would leave a core beyond the mask out of it while
        // the set lists it; widen the mask first.
        CoreSet wider(core + 1);
        for (uint64_t c : m_cores) {
            if (c != core) wider.toggle(c);
        }
        m_mask = std::move(wider);
    }
    m_mask.toggle(core);
}

SchedulingGroup& SchedulingGroup::operator|=(uint64_t core) {
    const CoreSet& handle = existing_handle(core, "SchedulingGroup::operator|=()");
    // Everything that can throw happens before the group changes.
    CoreSet merged = merged_mask(m_mask, handle);
    m_cores.insert(core);
    m_mask = std::move(merged);
    return *this;
}

void SchedulingGroup::toggle(uint64_t core) {
    existing_handle(core, "SchedulingGroup::toggle()");
    if (m_cores.erase(core) == 0) {
        *this |= core;
        return;
    }
    // A core's handle is exactly its own bit.
    if (m_mask.test(core)) m_mask.toggle(core);
}

bool SchedulingGroup::bind_current_thread() const {
    if (m_cores.empty()) return false;
    return bind_calling_thread(m_mask);
}

std::unique_ptr<ConfigArrayNode> SchedulingGroup::to_array() const {
    return make_core_array(m_cores);
}

std::unique_ptr<SchedulingGroup> SchedulingGroup::from_object(const ConfigNode& node, std::string_view key) {
    SchedulingGroupPtr group = new_scheduling_group();
    for (const auto& element : node.expect_array("").elements()) *group |= read_core_number(*element, key);
    return group;
}

SchedulingGroup SchedulingGroup::from_array(const ConfigNode& node, std::string_view key) {
    return std::move(*from_object(node, key));
}

uint64_t read_core_number(const ConfigNode& element, std::string_view key) {
    const int64_t core = element.expect_integer(std::string(key)).value();
    if (core < 0) {
        const std::set<uint64_t>& cores = get_core_topology();
        const uint64_t highest = cores.empty() ? 0 : *cores.rbegin();
        throw_setting_range(key, count_range(0, highest));
    }
    return static_cast<uint64_t>(core);
}

SchedulingGroup SchedulingGroup::of_node(uint64_t node) {
    const std::set<uint64_t>* cores = find_node_cores(node);
    if (cores == nullptr) return SchedulingGroup();
    return SchedulingGroup(*cores);
}

SchedulingGroupPtr new_scheduling_group() {
    return std::make_unique<SchedulingGroup>();
}

std::vector<SchedulingGroup> make_group_list(const std::set<uint64_t>& cores) {
    std::vector<SchedulingGroup> groups;
    groups.emplace_back(cores);
    return groups;
}

std::vector<SchedulingGroup> node_group_list(uint64_t node) {
    std::vector<SchedulingGroup> groups;
    if (find_node_cores(node) != nullptr) groups.push_back(SchedulingGroup::of_node(node));
    return groups;
}

std::unique_ptr<ConfigArrayNode> make_core_array(const std::set<uint64_t>& cores) {
    auto array = std::make_unique<ConfigArrayNode>();
    for (uint64_t core : cores) array->append(std::make_unique<ConfigIntegerNode>(static_cast<int64_t>(core)));
    return array;
}

bool pin_thread_to_core(uint64_t core) {
    const CoreSet* handle = nullptr;
    if (core == UINT64_MAX) {
        const auto& map = get_core_handles().core_to_handle;
        if (!map.empty()) handle = &map.rbegin()->second.mask;
    } else {
        handle = find_core_handle(core);
    }
    if (handle == nullptr) return false;
    return bind_calling_thread(*handle);
}

bool CoreAffinity::apply(uint64_t node) {
    SchedulingGroup group = SchedulingGroup::of_node(node);
    return group.bind_current_thread();
}

}  // namespace kvp
