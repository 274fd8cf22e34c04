// The completion of a request that other threads carry out: they signal it,
// its owner waits on it. A request can also carry the first failure of the
// threads that served it, which `get` raises in the owner once the request
// is done (a worker thread never ends the program itself).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>

#include "platform/parallel/async_launcher.h"

namespace kvp {

class TaskEvent : public SlotJob {
public:
    TaskEvent() = default;
    // Waits until the signalling thread has left signal(), so the event never
    // vanishes under it.
    ~TaskEvent() override;

    void wait() override;
    // wait, then the kept failure, if any (raised once).
    void get() override;
    bool wait_for(int64_t milliseconds) override;
    bool try_get(int64_t milliseconds) override;

    // Marks the event done and wakes every waiter.
    void signal();
    // Keeps the first failure only; call before signal().
    void keep_failure(std::exception_ptr failure);

    bool done() const { return m_done.load(std::memory_order_acquire); }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_done{false};
    std::mutex m_failure_lock;
    std::exception_ptr m_failure;
};

}  // namespace kvp
