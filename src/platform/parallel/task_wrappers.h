// What crosses from worker threads back to the thread that joins them: the
// fact that a task has finished (CompletionEvent) and its failure, if any
// (ExceptionSlot). The first failure of a group wins; the joining thread
// raises it after every task of the group has finished.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/parallel/parallel_framework.h"

namespace kvp {

// A captured exception in a heap cell of its own.
struct ExceptionHolder;

void delete_exception_holder(ExceptionHolder* holder);
// Raises the held exception (as its own class) unless an exception is already
// propagating in this thread; nothing for null.
void rethrow_if_not_unwinding(const ExceptionHolder* holder);

// Waits for another thread that is a few instructions away from making
// done() true: spins, then yields the core, since a thread preempted there
// (on a core shared with other work, or with this very thread) needs the
// time slice that spinning on would burn.
void spin_wait_step(uint32_t spins);
template <class Done>
void spin_until(const Done& done) {
    for (uint32_t spins = 0; !done(); spins++) spin_wait_step(spins);
}
void spin_until_set(const std::atomic<bool>& flag);

class ExceptionSlot {
public:
    ExceptionSlot() = default;
    ExceptionSlot(const ExceptionSlot&) = delete;
    ExceptionSlot& operator=(const ExceptionSlot&) = delete;
    // An unchecked failure destroyed outside unwinding means a join was
    // skipped: "Exceptions not handled!" and exit code 1.
    ~ExceptionSlot();

    // Takes the holder when the slot is still empty (one compare-and-swap);
    // otherwise destroys it. Returns whether it was taken.
    bool offer(ExceptionHolder* holder);
    // Call only after every task that may write the slot has finished.
    // Marks the slot checked and raises the held failure, unless an exception
    // is already propagating (the slot keeps the holder).
    void check();

    bool checked() const { return checked_; }
    bool has_failure() const { return holder_.load() != nullptr; }

private:
    bool checked_ = false;
    std::atomic<ExceptionHolder*> holder_{nullptr};
};

// Inside a catch-all handler: stores the exception being handled into the
// slot unless the slot already holds one.
void capture_current_exception(ExceptionSlot& slot) noexcept;

// Runs another task and never lets an exception escape.
class TaskWrapper : public ParallelTask {
public:
    explicit TaskWrapper(ParallelTask& task) : task_(&task) {}

    void run(uint64_t index) override;

    ExceptionSlot slot;

protected:
    ParallelTask* task_;
};

// Told when an event it watches is signalled: a waiting thread that also
// takes other work meanwhile sleeps on its own wake-up, not the event's.
class EventWaker {
public:
    virtual void wake() = 0;

protected:
    ~EventWaker() = default;
};

// A one-shot event. An event must have been signalled before it is
// destroyed (the destructor waits until the signalling thread has left it).
class CompletionEvent {
public:
    CompletionEvent() = default;
    CompletionEvent(const CompletionEvent&) = delete;
    CompletionEvent& operator=(const CompletionEvent&) = delete;
    virtual ~CompletionEvent();

    virtual void wait();
    // Here the same as wait; derived events also raise their failure.
    virtual void join();
    // Waits at most this long (monotonic clock); returns whether it is done.
    virtual bool wait_for(uint64_t milliseconds);
    virtual bool join_for(uint64_t milliseconds);

    void signal();
    bool ready() const { return ready_.load(std::memory_order_acquire); }
    // Set before the watcher's next look at ready(): then either that look
    // sees the signal or signal() wakes the waker. The waker must outlive
    // the event's signalling.
    void set_waker(EventWaker* waker);

protected:
    // Waits (spinning, then yielding) until signal() has left the mutex and
    // condition variable.
    void wait_for_signal_exit() const;

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    std::atomic<bool> signal_done_{false};
    std::atomic<bool> ready_{false};
    std::atomic<EventWaker*> waker_{nullptr};
};

// A wrapper and an event in one: run captures the failure, then signals.
class AsyncTask final : public TaskWrapper, public CompletionEvent {
public:
    explicit AsyncTask(ParallelTask& task) : TaskWrapper(task) {}
    // Waits until done and until the signalling thread has left the event.
    ~AsyncTask() override;

    void run(uint64_t index) override;
    // Wait, then raise the task's failure.
    void join() override;
    bool join_for(uint64_t milliseconds) override;
};

class CountingSemaphore {
public:
    explicit CountingSemaphore(uint64_t limit) : limit(limit) {}

    // The user acquires by waiting under the mutex while in_use >= limit and
    // then incrementing in_use.
    void release();

    std::mutex mutex;
    std::condition_variable condition;
    uint64_t limit;
    uint64_t in_use = 0;
};

// One task index on an operating-system thread of its own. The thread sets
// its priority level (0 changes nothing), runs the task and captures any
// failure into `slot`. Destruction joins a joinable thread first.
class ThreadTask {
public:
    ThreadTask() = default;
    ThreadTask(const ThreadTask&) = delete;
    ThreadTask& operator=(const ThreadTask&) = delete;
    ~ThreadTask();

    // Constructs the element in `storage` and starts its thread. When the
    // thread cannot be created the system error propagates and nothing is
    // left constructed.
    static ThreadTask* start(void* storage, int32_t level, ParallelTask& task, uint64_t index);
    // Starts the thread of a default-constructed element.
    void start(int32_t level, ParallelTask& task, uint64_t index);

    void join();

    ExceptionSlot slot;
    std::thread thread;
};

class DispatchingParallelizer;

// Holds at most one operation in flight, built in the handle's own storage.
// Destruction waits for it (release_async_operation).
struct AsyncHandle {
    AsyncHandle() = default;
    AsyncHandle(const AsyncHandle&) = delete;
    AsyncHandle& operator=(const AsyncHandle&) = delete;
    ~AsyncHandle();

    CompletionEvent* operation = nullptr;
    alignas(AsyncTask) unsigned char storage[sizeof(AsyncTask)];
};

// When the handle holds an operation: wait for it, destroy it in place and
// clear the handle. For any handle whose operation is a CompletionEvent
// subclass built in the handle's own storage.
void release_async_operation(CompletionEvent*& operation);
inline void release_async_operation(AsyncHandle& handle) { release_async_operation(handle.operation); }

// A Parallelizer that can also start single tasks without waiting for them.
class DispatchingParallelizer : public Parallelizer {
public:
    // By default dispatch_pair / dispatch_range.
    void run_pair(ParallelTask& a, ParallelTask& b) override;
    void run_range(ParallelTask& task, uint64_t start, uint64_t end) override;

    // Starts the task with that index elsewhere and returns at once. The task
    // signals its own completion (an AsyncTask): nobody waits on dispatch.
    virtual void dispatch(ParallelTask& task, uint64_t index) = 0;
    // Joins and releases the handle's previous operation (raising its
    // failure, which leaves the handle empty and dispatches nothing), then
    // builds an AsyncTask for the task in the handle and dispatches it.
    virtual void launch(AsyncHandle& handle, ParallelTask& task, uint64_t index);
};

// Dispatches a, runs b on the calling thread, waits for a; b's failure wins,
// else a's is raised.
void dispatch_pair(DispatchingParallelizer& parallelizer, ParallelTask& a, ParallelTask& b);
// Nothing for start >= end, one index inline, else dispatch_range_chunks
// with 64 pieces at most.
void dispatch_range(DispatchingParallelizer& parallelizer, ParallelTask& task, uint64_t start, uint64_t end);
void dispatch_range_chunks(DispatchingParallelizer& parallelizer, uint64_t max_pieces, ParallelTask& task,
                           uint64_t start, uint64_t end);

}  // namespace kvp
