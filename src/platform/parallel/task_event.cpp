/*
 * Lets an owner block on a request until another thread reports it finished, and hands the first
 * failure across to that owner. The serving side calls keep_failure() and then signal(); the owner
 * sleeps in wait() or wait_for(), while get() and try_get() also raise the failure. One mutex
 * covers sleeping and waking, a second one only the failure.
 */
#include "platform/parallel/task_event.h"

#include <chrono>

#include "platform/parallel/task_wrappers.h"

namespace kvp {

TaskEvent::~TaskEvent() {
    // An event never signalled has no thread inside signal().
    if (!m_done.load(std::memory_order_acquire)) return;
    // The signalling thread may be preempted between its unlock and its
    // last store: a pause-only spin would burn this core meanwhile.
    spin_until_set(m_released);
}

void TaskEvent::wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait(lock, [this] { return m_done.load(std::memory_order_acquire); });
}

void TaskEvent::get() {
    wait();
    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> lock(m_failure_lock);
        failure = std::move(m_failure);
        m_failure = nullptr;
    }
    if (failure) std::rethrow_exception(failure);
}

bool TaskEvent::wait_for(int64_t milliseconds) {
    if (m_done.load(std::memory_order_acquire)) return true;
    // Zero or a negative time is a pure poll: it answers without taking the mutex.
    if (milliseconds < 1) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_condition.wait_until(lock, deadline, [this] { return m_done.load(std::memory_order_acquire); });
}

bool TaskEvent::try_get(int64_t milliseconds) {
    if (!wait_for(milliseconds)) return false;
    get();
    return true;
}

void TaskEvent::signal() {
    {
        // With the mutex held, no waiter can slip between its test of m_done and its sleep and so
        // miss the notify.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done.store(true, std::memory_order_release);
        m_condition.notify_all();
    }
    m_released.store(true, std::memory_order_release);
}

void TaskEvent::keep_failure(std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(m_failure_lock);
    if (!m_failure) m_failure = std::move(failure);
}

}  // namespace kvp
