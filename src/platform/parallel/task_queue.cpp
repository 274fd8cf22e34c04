#include "platform/parallel/task_queue.h"

#include <algorithm>
#include <limits>
#include <new>

#include "core/raise.h"
#include "platform/parallel/thread_start.h"

namespace kvp {

namespace {

constexpr int64_t lowest_ticket = std::numeric_limits<int64_t>::min();
constexpr int64_t highest_ticket = std::numeric_limits<int64_t>::max();

// An AsyncTask together with the ticket it was queued under.
struct QueuedAsyncTask {
    explicit QueuedAsyncTask(ParallelTask& task) : async(task) {}
    int64_t ticket = 0;
    AsyncTask async;
};

// The per-call records of run_range. Destruction waits for each record (the
// AsyncTask destructor), so no record is freed while a worker still runs it.
class QueuedRecords {
public:
    explicit QueuedRecords(uint64_t capacity)
        : storage_(static_cast<QueuedAsyncTask*>(
              ::operator new(capacity * sizeof(QueuedAsyncTask), std::align_val_t(alignof(QueuedAsyncTask))))) {}
    ~QueuedRecords() {
        for (uint64_t i = 0; i < built_; i++) storage_[i].~QueuedAsyncTask();
        ::operator delete(storage_, std::align_val_t(alignof(QueuedAsyncTask)));
    }
    QueuedRecords(const QueuedRecords&) = delete;
    QueuedRecords& operator=(const QueuedRecords&) = delete;

    QueuedAsyncTask& add(ParallelTask& task) {
        QueuedAsyncTask* record = new (storage_ + built_) QueuedAsyncTask(task);
        built_++;
        return *record;
    }
    QueuedAsyncTask& operator[](uint64_t i) { return storage_[i]; }
    uint64_t size() const { return built_; }

private:
    QueuedAsyncTask* storage_;
    uint64_t built_ = 0;
};

}  // namespace

TaskQueue::TaskQueue(uint64_t worker_threads, WorkerStartHook start_hook)
    : max_workers_(worker_threads == 0 ? worker_thread_cap().threads : worker_threads),
      start_hook_(std::move(start_hook)) {}

TaskQueue::~TaskQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        wake_.notify_all();
    }
    // Nobody starts a thread once the queue is closed, so the array is stable.
    for (std::thread& thread : threads_) thread.join();
}

uint64_t TaskQueue::thread_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_.size();
}

void TaskQueue::start_worker() {
    uint64_t number = threads_.size();
    // The slot first: once started, a thread must be in the list to be joined.
    threads_.emplace_back();
    try {
        threads_.back() = start_thread([this, number] { worker_body(number); });
    } catch (...) {
        threads_.pop_back();
        throw;
    }
}

void TaskQueue::wake_or_add_worker() {
    if (idle_ > 0) {
        wake_.notify_one();
    } else if (threads_.size() < max_workers_) {
        start_worker();
    }
}

void TaskQueue::worker_body(uint64_t number) {
    if (start_hook_) start_hook_(number);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!queue_.empty()) {
            auto first = queue_.begin();
            Entry entry = first->second;
            queue_.erase(first);
            lock.unlock();
            entry.task->run(entry.index);
            lock.lock();
            continue;
        }
        if (closed_) return;
        idle_++;
        wake_.wait(lock);
        idle_--;
    }
}

bool TaskQueue::take_back(int64_t ticket, ParallelTask* task) {
    auto it = queue_.find(ticket);
    if (it == queue_.end() || it->second.task != task) return false;
    queue_.erase(it);
    return true;
}

void TaskQueue::dispatch(ParallelTask& task, uint64_t index) {
    if (!enqueue(task, index)) task.run(index);
}

bool TaskQueue::enqueue(ParallelTask& task, uint64_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) throw_invalid_parameters("TaskQueue::push_back()", "Queue is closed.");
    int64_t ticket = 0;
    if (!queue_.empty()) {
        int64_t highest = queue_.rbegin()->first;
        if (highest == highest_ticket) {
            throw_limit_exceeded("TaskQueue::dispatch()", "ID limit exceeded.", uint64_t(highest_ticket),
                                 uint64_t(highest));
        }
        ticket = highest + 1;
    }
    queue_.emplace(ticket, Entry{&task, index});
    try {
        wake_or_add_worker();
    } catch (...) {
        // A running worker still comes to the entry. With none at all nobody
        // ever would and the caller would wait for ever: the caller runs it.
        if (!threads_.empty()) return true;
        queue_.erase(ticket);
        return false;
    }
    return true;
}

void TaskQueue::run_pair(ParallelTask& a, ParallelTask& b) {
    AsyncTask record(b);
    int64_t ticket = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!queue_.empty()) {
            int64_t lowest = queue_.begin()->first;
            if (lowest == lowest_ticket) {
                // Never queued: complete it so that its destruction does not wait.
                record.signal();
                throw_limit_exceeded("TaskQueue::push_back()", "ID limit exceeded.", uint64_t(lowest_ticket),
                                     uint64_t(lowest));
            }
            ticket = lowest - 1;
        }
        queue_.emplace(ticket, Entry{&record, 0});
        try {
            wake_or_add_worker();
        } catch (...) {
            // Nobody can have taken the entry: the lock was held throughout.
            queue_.erase(ticket);
            record.signal();
            throw;
        }
    }

    try {
        a.run(0);
    } catch (...) {
        // Take B back before waiting for it: with every worker busy it might
        // otherwise never be served, and the wait would never end.
        bool taken;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            taken = take_back(ticket, &record);
        }
        if (taken) record.signal();
        throw;
    }

    bool taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        taken = take_back(ticket, &record);
    }
    if (taken) record.run(0);
    record.join();
}

void TaskQueue::run_range(ParallelTask& task, uint64_t start, uint64_t end) {
    if (start >= end) return;
    uint64_t n = end - start;
    if (n == 1) {
        task.run(start);
        return;
    }
    uint64_t queued = n - 1;
    QueuedRecords records(queued);

    {
        std::lock_guard<std::mutex> lock(mutex_);
        int64_t first_ticket = 0;
        if (!queue_.empty()) {
            int64_t lowest = queue_.begin()->first;
            // lowest - queued must not fall below the smallest ticket.
            if (queued > uint64_t(lowest) - uint64_t(lowest_ticket)) {
                throw_limit_exceeded("TaskQueue::push_back()", "ID limit exceeded.", uint64_t(lowest_ticket),
                                     uint64_t(lowest));
            }
            first_ticket = int64_t(uint64_t(lowest) - queued);
        }
        for (uint64_t i = 0; i < queued; i++) {
            QueuedAsyncTask& record = records.add(task);
            record.ticket = int64_t(uint64_t(first_ticket) + i);
            queue_.emplace(record.ticket, Entry{&record.async, start + 1 + i});
        }

        try {
            uint64_t woken = std::min(queued, idle_);
            for (uint64_t i = 0; i < woken; i++) wake_.notify_one();
            uint64_t room = max_workers_ - std::min<uint64_t>(max_workers_, threads_.size());
            uint64_t wanted = std::min(queued, woken + std::min(room, queued));
            for (uint64_t started = woken; started < wanted; started++) start_worker();
        } catch (...) {
            // Still under the lock: no worker has taken anything yet.
            for (uint64_t i = 0; i < queued; i++) {
                queue_.erase(records[i].ticket);
                records[i].async.signal();
            }
            throw;
        }
    }

    try {
        task.run(start);
    } catch (...) {
        // Take back whatever no worker has taken before waiting: the records'
        // destructors wait, and a queued entry might never be served.
        for (uint64_t i = 0; i < queued; i++) {
            bool taken;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                taken = take_back(records[i].ticket, &records[i].async);
            }
            if (taken) records[i].async.signal();
        }
        throw;
    }

    for (uint64_t i = 0; i < queued; i++) {
        bool taken;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            taken = take_back(records[i].ticket, &records[i].async);
        }
        if (taken) records[i].async.run(start + 1 + i);
    }
    for (uint64_t i = 0; i < queued; i++) {
        records[i].async.wait();
        records[i].async.slot.check();
    }
}

std::unique_ptr<Parallelizer> TaskQueueFramework::make_parallelizer() const {
    return std::make_unique<TaskQueue>(WorkerThreads);
}

const ParallelFrameworkType& task_queue_framework_type() {
    static const FrameworkTypeOf<TaskQueueFramework> type;
    return type;
}

}  // namespace kvp
