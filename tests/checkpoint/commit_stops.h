// Runs stopped after a checkpoint: StopAfterCommit ends a run with
// CommitStopped once the k-th checkpoint is fully written (the old objects
// released), CountCommits counts the commits of a whole run. Both hook the
// checkpoint writes while they live. stop_after_commit,
// run_counting_commits and for_each_commit_stop are what the resume tests
// make of them: a run stopped after a given commit, a whole run, and one
// stopped after each of its commits and resumed from the file;
// expect_every_stop_resumes_to_the_whole_run is the usual check of the last.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/toy_far_number.h"
#include "support/console_capture.h"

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

// run(manager) whole from a new checkpoint, which is deleted after: its
// result, and its commits in `commits`.
template <class Run>
auto run_counting_commits(Run&& run, int& commits) {
    CountCommits count;
    KeyValueManager manager(toy_version, "");
    auto result = run(manager);
    commits = count.count;
    manager.delete_checkpoint();
    return result;
}

// run(manager) from a new checkpoint, which must stop after its k-th commit
// (the console kept quiet); its file stays.
template <class Run>
void stop_after_commit(int k, Run&& run) {
    ConsoleCapture quiet;
    const StopAfterCommit stop(k);
    KeyValueManager manager(toy_version, "");
    EXPECT_THROW((void)run(manager), CommitStopped);
}

// Each k from 1 to `commits`: run stopped after its k-th commit, which must
// leave its file, then resumed(k, manager) with a manager resumed from that
// file, deleted after.
template <class Run, class Resumed>
void for_each_commit_stop(int commits, Run&& run, Resumed&& resumed) {
    for (int k = 1; k <= commits; k++) {
        SCOPED_TRACE(k);
        stop_after_commit(k, run);
        ASSERT_TRUE(std::filesystem::exists(checkpoint_file_name));
        KeyValueManager manager(KeyValueManager::Resume{}, toy_version);
        resumed(k, manager);
        manager.delete_checkpoint();
    }
}

// A whole run of at least `least_commits` commits, then one stopped after each
// commit and resumed quietly: every resumed run gives the whole run's result.
template <class Run>
void expect_every_stop_resumes_to_the_whole_run(Run&& run, int least_commits) {
    int commits = 0;
    const auto whole = run_counting_commits(run, commits);
    EXPECT_GE(commits, least_commits);
    for_each_commit_stop(commits, run, [&](int, CheckpointManager& resumed) {
        ConsoleCapture quiet;
        EXPECT_EQ(run(resumed), whole);
    });
}

}  // namespace kvp::test
