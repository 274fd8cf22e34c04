// One background job in flight per slot: the machinery that lets a pass
// write back and refill one half of its buffer while it computes on the other.
//
// An `AsyncSlot` holds the job its owner dispatched, in storage of its own
// (it never allocates): either a `FutureWaiter` over a job the launcher
// started on a thread, or a request that a far-memory implementation queued
// to its own I/O workers. Both are `SlotJob`s. The owner completes the slot
// (`AsyncSlot::complete`: wait, rethrow the job's failure, release) before it
// touches that buffer again; a slot that goes out of scope waits for its job
// and drops the failure, since a destructor cannot raise it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <new>
#include <type_traits>
#include <utility>

namespace kvp {

// What a slot can hold.
class SlotJob {
public:
    SlotJob() = default;
    SlotJob(const SlotJob&) = delete;
    SlotJob& operator=(const SlotJob&) = delete;
    // Waits for the job when it is still running.
    virtual ~SlotJob() = default;

    // Until the job has finished; its failure is not raised.
    virtual void wait() = 0;
    // Waits, then raises the failure the job ended with, if any.
    virtual void get() = 0;
    // Whether the job finished within the time; false at once for a time-out
    // below 1 on an unfinished job.
    virtual bool wait_for(int64_t milliseconds) = 0;
    // wait_for, then get when the job has finished.
    virtual bool try_get(int64_t milliseconds) = 0;
};

// A job started through the standard asynchronous launch. A waiter whose
// result was taken holds nothing; any other use of it then fails with the
// standard future error of a future without a shared state.
class FutureWaiter final : public SlotJob {
public:
    explicit FutureWaiter(std::future<void> future) : m_future(std::move(future)) {}
    ~FutureWaiter() override;

    void wait() override;
    void get() override;
    bool wait_for(int64_t milliseconds) override;
    bool try_get(int64_t milliseconds) override;

private:
    std::future<void> m_future;
};

class AsyncSlot {
public:
    // Room for the largest job kind: a waiter or a far-memory request.
    static constexpr size_t storage_bytes = 256;

    AsyncSlot() = default;
    AsyncSlot(const AsyncSlot&) = delete;
    AsyncSlot& operator=(const AsyncSlot&) = delete;
    // Waits for a job in flight and releases it, dropping its failure.
    ~AsyncSlot();

    bool busy() const { return m_active != nullptr; }
    SlotJob* active() const { return m_active; }

    // Takes the job's result (raising its failure), releases it and empties
    // the slot; the slot is empty afterwards even when the job failed.
    // Nothing for an empty slot, or for a job whose result the owner took
    // already (try_get).
    void complete();
    // Waits for the job, releases it and empties the slot, dropping any
    // failure: for unwinding.
    void abandon() noexcept;

    // Builds a job in the slot's storage; the slot must be empty.
    template <class Job, class... Args>
    Job& emplace(Args&&... args) {
        static_assert(std::is_base_of_v<SlotJob, Job>, "a slot holds SlotJobs");
        static_assert(sizeof(Job) <= storage_bytes && alignof(Job) <= alignof(std::max_align_t),
                      "the job does not fit the slot");
        Job* job = ::new (static_cast<void*>(m_storage)) Job(std::forward<Args>(args)...);
        m_active = job;
        return *job;
    }

private:
    void release() noexcept;

    SlotJob* m_active = nullptr;
    alignas(std::max_align_t) unsigned char m_storage[storage_bytes];
};

// Starts background jobs. The default completes the job a slot still holds
// (its failure propagates from here), then starts a copy of the new job on a
// thread of its own and leaves it in the slot. A derived launcher may run
// jobs elsewhere.
class AsyncLauncher {
public:
    AsyncLauncher() = default;
    AsyncLauncher(const AsyncLauncher&) = delete;
    AsyncLauncher& operator=(const AsyncLauncher&) = delete;
    virtual ~AsyncLauncher() = default;

    virtual void dispatch(AsyncSlot& slot, const std::function<void()>& job);
};

}  // namespace kvp
