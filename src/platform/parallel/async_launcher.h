// Runs one task at a time in the background so that far-memory transfers can
// overlap the computation that follows them.
#pragma once

#include <functional>
#include <future>

namespace kvp {

class AsyncLauncher {
public:
    AsyncLauncher() = default;
    AsyncLauncher(const AsyncLauncher&) = delete;
    AsyncLauncher& operator=(const AsyncLauncher&) = delete;
    // Waits for the task in flight; its failure is dropped here, since a
    // destructor cannot raise it (call wait() to see it).
    virtual ~AsyncLauncher();

    // Waits for the task started before (raising its failure, if any), then
    // starts `task` asynchronously.
    virtual void run(std::function<void()> task);
    // Waits for the task in flight, if any, and raises its failure.
    void wait();

private:
    std::future<void> pending_;
};

}  // namespace kvp
