// A push pool whose workers are pinned to the cores of a scheduling group.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/parallel/push_pool.h"
#include "platform/parallel/task_wrappers.h"
#include "platform/topology/scheduling_group.h"

namespace kvp {

class PushPoolGroup final : public DispatchingParallelizer {
public:
    // Keeps a copy of the group and starts a pool of one worker.
    explicit PushPoolGroup(const SchedulingGroup& group);
    ~PushPoolGroup() override = default;

    PushPoolGroup(const PushPoolGroup&) = delete;
    PushPoolGroup& operator=(const PushPoolGroup&) = delete;

    // A new pool of `workers` workers takes the place of the current one,
    // which is stopped only once the new one has all its workers. When a
    // worker cannot be started the current pool stays, untouched.
    void reset_pool(uint64_t workers);

    // PushPool::push: the task never runs on the calling thread.
    void dispatch(ParallelTask& task, uint64_t index) override { pool_->push(task, index); }

    const SchedulingGroup& group() const { return group_; }
    PushPool& pool() { return *pool_; }

private:
    SchedulingGroup group_;
    std::unique_ptr<PushPool> pool_;
};

}  // namespace kvp
