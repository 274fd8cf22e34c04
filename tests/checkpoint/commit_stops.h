// Runs stopped after a checkpoint: StopAfterCommit ends a run with
// CommitStopped once the k-th checkpoint is fully written (the old objects
// released), CountCommits counts the commits of a whole run. Both hook the
// checkpoint writes while they live.
#pragma once

#include "checkpoint/checkpoint_manager.h"

namespace kvp::test {

struct CommitStopped {};

class StopAfterCommit {
public:
    explicit StopAfterCommit(int k) {
        checkpoint_write_hooks().reached = [this, k](CheckpointWriteStep s) {
            if (s == CheckpointWriteStep::old_objects_released && ++commits_ == k) throw CommitStopped{};
        };
    }
    ~StopAfterCommit() { checkpoint_write_hooks().reached = nullptr; }
    StopAfterCommit(const StopAfterCommit&) = delete;
    StopAfterCommit& operator=(const StopAfterCommit&) = delete;

private:
    int commits_ = 0;
};

class CountCommits {
public:
    CountCommits() {
        checkpoint_write_hooks().reached = [this](CheckpointWriteStep s) {
            if (s == CheckpointWriteStep::old_objects_released) count++;
        };
    }
    ~CountCommits() { checkpoint_write_hooks().reached = nullptr; }
    CountCommits(const CountCommits&) = delete;
    CountCommits& operator=(const CountCommits&) = delete;
    int count = 0;
};

}  // namespace kvp::test
