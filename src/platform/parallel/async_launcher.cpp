/*
 * Runs a job on a standard future and ends its life by hand inside the slot's storage. A slot
 * leaves the busy state through release, whether complete raised the failure or abandon dropped
 * it. Dispatch depends on that: the storage must be free before the next waiter is built in it.
 */
#include "platform/parallel/async_launcher.h"

#include <chrono>

#include "platform/parallel/thread_start.h"

namespace kvp {

FutureWaiter::~FutureWaiter() {
    if (m_future.valid()) m_future.wait();
}

void FutureWaiter::wait() {
    if (!m_future.valid()) throw std::future_error(std::future_errc::no_state);
    m_future.wait();
}

void FutureWaiter::get() {
    if (!m_future.valid()) throw std::future_error(std::future_errc::no_state);
    // Moved out first, so the waiter holds no result afterwards even when get throws.
    std::future<void> done = std::move(m_future);
    done.get();
}

bool FutureWaiter::wait_for(int64_t milliseconds) {
    if (!m_future.valid()) throw std::future_error(std::future_errc::no_state);
    // The zero wait comes before the time-out test, so a finished job gives true even for 0 or a
    // negative time.
    if (m_future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return true;
    if (milliseconds < 1) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    return m_future.wait_until(deadline) == std::future_status::ready;
}

bool FutureWaiter::try_get(int64_t milliseconds) {
    if (!wait_for(milliseconds)) return false;
    get();
    return true;
}

AsyncSlot::~AsyncSlot() { abandon(); }

void AsyncSlot::release() noexcept {
    SlotJob* job = m_active;
    // Emptied before the destructor runs; the storage belongs to the slot, so nothing is deleted.
    m_active = nullptr;
    job->~SlotJob();
}

void AsyncSlot::complete() {
    if (m_active == nullptr) return;
    try {
        m_active->get();
    } catch (const std::future_error& e) {
        release();
        // A result the owner already took through try_get: nothing is left
        // to complete.
        if (e.code() == std::future_errc::no_state) return;
        throw;
    } catch (...) {
        release();
        throw;
    }
    release();
}

void AsyncSlot::abandon() noexcept {
    if (m_active == nullptr) return;
    try {
        m_active->wait();
    } catch (...) {
    }
    release();
}

void AsyncLauncher::dispatch(AsyncSlot& slot, const std::function<void()>& job) {
    slot.complete();
    slot.emplace<FutureWaiter>(start_async(std::launch::async, std::function<void()>(job)));
}

}  // namespace kvp
