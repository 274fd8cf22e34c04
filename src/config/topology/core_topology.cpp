/*
 * Builds the table of logical cores with one parse on first use and answers all lookups from it.
 */
#include "config/topology/core_topology.h"

#include "platform/system/system_info.h"

namespace kvp {

namespace {

const CoreHandleMappings& core_handles() {
    // A function-local static is initialised once even when several threads arrive together; if
    // the parse throws, the next call tries again.
    static const CoreHandleMappings mappings = [] {
        CoreHandleMappings built;
        parse_proc_cpuinfo(built);
        return built;
    }();
    return mappings;
}

}  // namespace

const std::set<uint64_t>& get_core_topology() {
    static const std::set<uint64_t> cores = [] {
        std::set<uint64_t> ids;
        for (const auto& entry : core_handles().core_to_handle) ids.insert(entry.first);
        return ids;
    }();
    return cores;
}

const CoreMask* find_core_handle(uint64_t core) {
    const auto& map = core_handles().core_to_handle;
    auto found = map.find(core);
    return found == map.end() ? nullptr : &found->second.mask;
}

}  // namespace kvp
