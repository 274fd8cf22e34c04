// The worker of the thread-spawn timing run: times the workload and prints
// the result under the driver's mutex, so its lines never mix with the
// driver's snapshots of the status tree.
#pragma once

#include <atomic>
#include <mutex>

#include "tuning/spawn_split.h"

namespace kvp {

class ThreadSpawnWorker {
public:
    // Points at the driver's node, mutex and done flag; owns none of them.
    ThreadSpawnWorker(StatusNode& node, std::mutex& mutex, std::atomic<bool>& done, SpawnWorkload workload = {})
        : node_(&node), mutex_(&mutex), done_(&done), workload_(workload) {}
    virtual ~ThreadSpawnWorker() = default;

    // The thread body: the workload on the stopwatch, then under the mutex
    // "Total Time: " with the wall seconds ("%f"), the CPU utilization and
    // the done flag, set last.
    virtual void run();

private:
    StatusNode* node_;
    std::mutex* mutex_;
    std::atomic<bool>* done_;
    SpawnWorkload workload_;
};

}  // namespace kvp
