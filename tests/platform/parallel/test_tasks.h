// Small task helpers shared by the parallel tests, and one framework of
// each of the first four kinds with settings of a test's choosing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/spawn_async.h"

namespace kvp::test {

// "none", a spawn framework of `spawn_dispatch`, an async one that is not
// async only (dispatch 7) and a task queue of `queue_threads` workers.
inline std::vector<std::unique_ptr<ParallelFramework>> first_four_framework_kinds(uint64_t spawn_dispatch,
                                                                                 uint64_t queue_threads) {
    std::vector<std::unique_ptr<ParallelFramework>> frameworks;
    frameworks.push_back(create_framework("none"));
    auto spawn = std::make_unique<SpawnFramework>();
    spawn->MaxSequentialDispatch = spawn_dispatch;
    frameworks.push_back(std::move(spawn));
    auto async = std::make_unique<AsyncFramework>();
    async->AsyncOnly = false;
    async->MaxSequentialDispatch = 7;
    frameworks.push_back(std::move(async));
    auto queue = create_framework("taskqueue");
    queue->WorkerThreads = queue_threads;
    frameworks.push_back(std::move(queue));
    return frameworks;
}

template <class F>
class FunctionTask final : public ParallelTask {
public:
    explicit FunctionTask(F f) : f_(std::move(f)) {}
    void run(uint64_t index) override { f_(index); }

private:
    F f_;
};

template <class F>
FunctionTask<F> make_task(F f) {
    return FunctionTask<F>(std::move(f));
}

// Waits (yielding) until the flag is set; the order of events, not time,
// decides what the tests see.
inline void wait_for_flag(const std::atomic<bool>& flag) {
    while (!flag.load()) std::this_thread::yield();
}

}  // namespace kvp::test
