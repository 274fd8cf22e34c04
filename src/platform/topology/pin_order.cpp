#include "platform/topology/pin_order.h"

#include <algorithm>

#include "platform/topology/core_topology.h"

namespace kvp {

std::vector<uint64_t> build_static_pin_order(const CoreHandleMappings& cores) {
    std::vector<uint64_t> order;
    order.reserve(cores.core_to_handle.size());
    for (const auto& entry : cores.core_to_handle) order.push_back(entry.first);
    std::reverse(order.begin(), order.end());
    return order;
}

std::vector<uint64_t> build_static_pin_order() { return build_static_pin_order(get_core_handles()); }

const std::vector<uint64_t>& get_static_pin_order() {
    static const std::vector<uint64_t> order = build_static_pin_order();
    return order;
}

std::optional<uint64_t> pin_core_for_worker(std::span<const uint64_t> order, uint64_t index) {
    if (order.empty()) return std::nullopt;
    return order[index % order.size()];
}

}  // namespace kvp
