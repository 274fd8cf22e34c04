/*
 * Runs tasks on other threads and brings their end and their failures back to the thread that
 * joins them. A wrapper catches what its task throws and keeps it in an exception slot; an
 * AsyncTask then signals its completion event, while a ThreadTask simply lets its thread end. The
 * dispatch functions build AsyncTask records and hand them to a parallelizer; the pair and range
 * forms also run a share on the calling thread before joining. An AsyncTask's destructor waits for
 * its signal, so each record must either run or be signalled by hand.
 */
#include "platform/parallel/task_wrappers.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "core/fatal.h"
#include "platform/parallel/record_array.h"
#include "platform/parallel/thread_priority.h"
#include "platform/parallel/thread_start.h"

namespace kvp {

// Boxes the exception_ptr so that a slot can be claimed with a single compare-exchange on a
// pointer.
struct ExceptionHolder {
    std::exception_ptr failure;
};

namespace {

// Counts exceptions in flight on this thread only. One that a handler has already caught no longer
// counts, so a check inside a catch block can still raise.
bool unwinding() { return std::uncaught_exceptions() > 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Exception slots

void delete_exception_holder(ExceptionHolder* holder) { delete holder; }

void rethrow_if_not_unwinding(const ExceptionHolder* holder) {
    if (holder == nullptr || unwinding()) return;
    std::rethrow_exception(holder->failure);
}

// A failure nobody checked ends the program, unless another exception is already propagating: then
// this one is dropped in its favour.
ExceptionSlot::~ExceptionSlot() {
    ExceptionHolder* holder = holder_.load();
    if (holder != nullptr && !checked_ && !unwinding()) {
        fatal_error("Exceptions not handled!");
    }
    delete_exception_holder(holder);
}

// Takes ownership either way: the first holder stays in the slot, a later one is deleted here.
bool ExceptionSlot::offer(ExceptionHolder* holder) {
    ExceptionHolder* expected = nullptr;
    if (holder_.compare_exchange_strong(expected, holder)) return true;
    delete_exception_holder(holder);
    return false;
}

// The mark comes before the rethrow, because the slot may be destroyed by the very exception
// raised here. The holder stays in place, so a second check raises the same failure again.
void ExceptionSlot::check() {
    checked_ = true;
    rethrow_if_not_unwinding(holder_.load());
}

void capture_current_exception(ExceptionSlot& slot) noexcept {
    std::exception_ptr failure = std::current_exception();
    if (!failure) return;
    // Allocate only when the slot may still take it.
    if (slot.has_failure()) return;
    slot.offer(new ExceptionHolder{std::move(failure)});
}

void TaskWrapper::run(uint64_t index) {
    try {
        task_->run(index);
    } catch (...) {
        capture_current_exception(slot);
    }
}

// ---------------------------------------------------------------------------
// Completion events

CompletionEvent::~CompletionEvent() { wait_for_signal_exit(); }

// For a caller counting from 0, steps 0 to 255 pause and later ones give up the time slice, so a
// preempted signaller can get the core.
void spin_wait_step(uint32_t spins) {
    if (spins < 256) {
        _mm_pause();
    } else {
        std::this_thread::yield();
    }
}

void spin_until_set(const std::atomic<bool>& flag) {
    spin_until([&flag] { return flag.load(std::memory_order_acquire); });
}

// The signalling thread is between its notify and its last store.
void CompletionEvent::wait_for_signal_exit() const { spin_until_set(signal_done_); }

void CompletionEvent::wait() {
    if (ready()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [this] { return ready(); });
}

void CompletionEvent::join() { CompletionEvent::wait(); }

bool CompletionEvent::wait_for(uint64_t milliseconds) {
    if (ready()) return true;
    // Far beyond any real wait, and safe from overflow of the deadline.
    milliseconds = std::min<uint64_t>(milliseconds, uint64_t(1) << 40);
    std::unique_lock<std::mutex> lock(mutex_);
    // The largest wait, 2^40 ms, is about 1.1e18 ns, and int64_t holds about 9.2e18.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::nanoseconds(static_cast<int64_t>(milliseconds) * 1000000);
    condition_.wait_until(lock, deadline, [this] { return ready(); });
    return ready();
}

bool CompletionEvent::join_for(uint64_t milliseconds) { return CompletionEvent::wait_for(milliseconds); }

// The caller must look at ready() again after this call and before it sleeps: either that look
// sees the event done or signal() sees the waker.
void CompletionEvent::set_waker(EventWaker* waker) {
    waker_.store(waker, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void CompletionEvent::signal() {
    ready_.store(true, std::memory_order_release);
    // Pairs with set_waker's fence: a waker set too late for this load saw
    // ready_ already.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (EventWaker* waker = waker_.load(std::memory_order_relaxed)) waker->wake();
    {
        // ready_ was stored without the mutex. Taking it here makes sure that a waiter which found
        // ready_ false is already asleep when the notify comes.
        std::lock_guard<std::mutex> lock(mutex_);
        condition_.notify_all();
    }
    // Must stay the last access to the event: once this is set, a waiting destructor may let the
    // memory go.
    signal_done_.store(true, std::memory_order_release);
}

AsyncTask::~AsyncTask() {
    if (!ready()) CompletionEvent::wait();
    wait_for_signal_exit();
}

// The failure is in the slot before the signal, so a joiner that sees the event ready also sees
// the failure.
void AsyncTask::run(uint64_t index) {
    TaskWrapper::run(index);
    signal();
}

void AsyncTask::join() {
    if (!ready()) CompletionEvent::wait();
    slot.check();
}

bool AsyncTask::join_for(uint64_t milliseconds) {
    bool done = ready() ? true : CompletionEvent::wait_for(milliseconds);
    slot.check();
    return done;
}

void CountingSemaphore::release() {
    std::lock_guard<std::mutex> lock(mutex);
    in_use--;
    condition.notify_one();
}

// ---------------------------------------------------------------------------
// Thread tasks

ThreadTask::~ThreadTask() {
    if (thread.joinable()) thread.join();
}

// The storage stays the caller's: when the thread cannot be started, the element is destroyed but
// no memory is freed.
ThreadTask* ThreadTask::start(void* storage, int32_t level, ParallelTask& task, uint64_t index) {
    auto* element = new (storage) ThreadTask();
    try {
        element->start(level, task, index);
    } catch (...) {
        element->~ThreadTask();
        throw;
    }
    return element;
}

// The thread keeps this element's address and a reference to the task, so neither may move or go
// away before the join. An exception from setting the priority lands in the slot too, and the task
// is then not run.
void ThreadTask::start(int32_t level, ParallelTask& task, uint64_t index) {
    thread = start_thread([this, level, &task, index] {
        try {
            set_thread_priority(level);
            task.run(index);
        } catch (...) {
            capture_current_exception(slot);
        }
    });
}

// Raises nothing from the task; the caller checks the slot afterwards.
void ThreadTask::join() {
    if (thread.joinable()) thread.join();
}

// ---------------------------------------------------------------------------
// Dispatching

namespace {

// A record that could not be handed over never runs: complete it here so
// that its destruction does not wait for ever.
void dispatch_or_complete(DispatchingParallelizer& parallelizer, AsyncTask& record, uint64_t index) {
    try {
        parallelizer.dispatch(record, index);
    } catch (...) {
        record.signal();
        throw;
    }
}

}  // namespace

AsyncHandle::~AsyncHandle() { release_async_operation(operation); }

// Ends the operation in place without a delete, since launch() builds it in the handle's own
// storage. The null left behind makes a second call do nothing.
void release_async_operation(CompletionEvent*& operation) {
    if (operation == nullptr) return;
    CompletionEvent* held = operation;
    held->wait();
    operation = nullptr;
    held->~CompletionEvent();
}

void DispatchingParallelizer::run_pair(ParallelTask& a, ParallelTask& b) { dispatch_pair(*this, a, b); }

void DispatchingParallelizer::run_range(ParallelTask& task, uint64_t start, uint64_t end) {
    dispatch_range(*this, task, start, end);
}

// A handle holds one operation at a time, so an earlier one is joined before its storage is
// reused. If that join raises, the new task is never dispatched.
void DispatchingParallelizer::launch(AsyncHandle& handle, ParallelTask& task, uint64_t index) {
    if (handle.operation != nullptr) {
        // The earlier operation goes away whether or not its join raises.
        struct Release {
            CompletionEvent*& operation;
            CompletionEvent* held;
            ~Release() {
                operation = nullptr;
                held->~CompletionEvent();
            }
        } release{handle.operation, handle.operation};
        release.held->join();
    }
    auto* record = new (handle.storage) AsyncTask(task);
    handle.operation = record;
    try {
        dispatch(*record, index);
    } catch (...) {
        record->signal();
        handle.operation = nullptr;
        record->~AsyncTask();
        throw;
    }
}

// If B throws on the caller, the record's destructor still waits for A, and A's own failure is
// dropped; otherwise join() raises it.
void dispatch_pair(DispatchingParallelizer& parallelizer, ParallelTask& a, ParallelTask& b) {
    AsyncTask record(a);
    dispatch_or_complete(parallelizer, record, 0);
    b.run(0);
    record.join();
}

void dispatch_range(DispatchingParallelizer& parallelizer, ParallelTask& task, uint64_t start, uint64_t end) {
    if (start >= end) return;
    if (end - start == 1) {
        task.run(start);
        return;
    }
    dispatch_range_chunks(parallelizer, 64, task, start, end);
}

void dispatch_range_chunks(DispatchingParallelizer& parallelizer, uint64_t max_pieces, ParallelTask& task,
                           uint64_t start, uint64_t end) {
    if (start >= end) return;
    uint64_t m = std::max<uint64_t>(max_pieces, 4);
    uint64_t n = end - start;

    // Built before the records: dispatched pieces use it until they are joined.
    uint64_t piece = n <= m ? 1 : split_range_blocks(n, m).size;
    RangeBlockTask pieces(parallelizer, task, start, end, piece);

    // n - 1 is enough for n up to 16 even when blocks are used: n = 10 with m = 4 dispatches at
    // most 3 records.
    RecordArray<AsyncTask, 15> records(n <= 16 ? n - 1 : m);
    if (n <= m) {
        for (uint64_t i = start; i + 1 < end; i++) {
            dispatch_or_complete(parallelizer, records.emplace(task), i);
        }
        task.run(end - 1);
    } else {
        // At most m - 1 pieces are dispatched. With m = 64 and a piece of 2, n = 128 sends k = 0
        // to 62 and leaves the last two indices to the caller; n = 100 stops at k = 49, and lo
        // then lies past end.
        for (uint64_t k = 0;; k++) {
            dispatch_or_complete(parallelizer, records.emplace(pieces), k);
            if (k == m - 2 || (k + 1) * piece >= n) break;
        }
        uint64_t lo = start + (m - 1) * piece;
        if (lo < end) parallelizer.run_range(task, lo, std::min(end, lo + piece));
    }
    // Joined in dispatch order, so among the dispatched records the failure of the lowest piece is
    // raised.
    for (size_t i = 0; i < records.size(); i++) records[i].join();
}

}  // namespace kvp
