// Small task helpers shared by the parallel tests.
#pragma once

#include <atomic>
#include <thread>
#include <utility>

#include "platform/parallel/parallel_framework.h"

namespace kvp::test {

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
