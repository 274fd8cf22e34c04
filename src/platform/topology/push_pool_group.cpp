#include "platform/topology/push_pool_group.h"

#include <utility>

namespace kvp {

PushPoolGroup::PushPoolGroup(const SchedulingGroup& group) : group_(group) {
    reset_pool(1);
}

void PushPoolGroup::reset_pool(uint64_t workers) {
    // The hook reads the group through this object: every pool is destroyed,
    // and its workers joined, before the group goes.
    auto pin = [this](uint64_t) {
        // A worker the system does not pin still runs its tasks correctly.
        (void)group_.bind_current_thread();
    };
    auto fresh = std::make_unique<PushPool>(true, pin, workers);
    std::swap(pool_, fresh);
}

}  // namespace kvp
