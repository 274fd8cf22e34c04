// The machine's logical cores as the core table lists them, built once on
// first use (which prints the cores found) and only read afterwards.
#pragma once

#include <cstdint>
#include <set>

namespace kvp {

class CoreMask;

// The ordered set of logical core ids.
const std::set<uint64_t>& get_core_topology();
// The affinity mask of one core; null for a core the machine does not have.
const CoreMask* find_core_handle(uint64_t core);
inline bool core_exists(uint64_t core) { return find_core_handle(core) != nullptr; }

}  // namespace kvp
