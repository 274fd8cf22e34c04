// The static pin order: every core of the core table (those this process may
// run on) once, highest id first. Workers that pin themselves take its
// entries round-robin by their index.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kvp {

struct CoreHandleMappings;

// Every core of the map once, in descending order of id; empty when no core
// was detected.
std::vector<uint64_t> build_static_pin_order(const CoreHandleMappings& cores);
// The same over get_core_handles().
std::vector<uint64_t> build_static_pin_order();

// Built once on first use (building the core table if needed), then only
// read, from any thread.
const std::vector<uint64_t>& get_static_pin_order();

// The core that worker `index` pins to: position index mod length of the
// order; nothing for an empty order.
std::optional<uint64_t> pin_core_for_worker(std::span<const uint64_t> order, uint64_t index);

}  // namespace kvp
