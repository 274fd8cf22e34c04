#include "platform/parallel/push_pool.h"

#include <x86intrin.h>

#include <bit>
#include <condition_variable>
#include <exception>
#include <thread>

#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/terminate.h"
#include "platform/parallel/record_array.h"
#include "platform/parallel/thread_start.h"

namespace kvp {

struct PushPool::Worker {
    // Null while idle; a caller claims the worker by swapping its task in.
    std::atomic<ParallelTask*> task{nullptr};
    uint64_t index = 0;
    // Set once task and index are written: the worker may see the task
    // pointer before the index.
    std::atomic<bool> handover{false};
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;  // under mutex
    std::thread thread;
};

namespace {

// Worker k >= 1 lives in bucket bit_length(k); bucket 0 holds worker 0.
uint64_t bucket_of(uint64_t number) {
    return std::bit_width(number);
}
uint64_t position_of(uint64_t number) {
    return number == 0 ? 0 : number - (uint64_t(1) << (std::bit_width(number) - 1));
}
// Exactly the workers a bucket receives: 1, 1, 2, 4, 8, ...
uint64_t bucket_capacity(uint64_t bucket) {
    return bucket == 0 ? 1 : uint64_t(1) << (bucket - 1);
}

void run_task(ParallelTask* task, uint64_t index) {
    try {
        task->run(index);
    } catch (...) {
        // A worker must never let a task fail: the program ends, reported once.
        end_after_thread_failure("PushPoolWorker: An exception was thrown from a task.");
    }
}

}  // namespace

PushPool::PushPool(bool randomize, WorkerStartHook start_hook, uint64_t initial_workers)
    : randomize_(randomize), start_hook_(std::move(start_hook)) {
    buckets_[0].slots = new Worker[1];
    buckets_[0].capacity = 1;
    buckets_allocated_ = 1;
    try {
        for (uint64_t i = 0; i < initial_workers; i++) add_worker();
    } catch (...) {
        stop_workers();
        throw;
    }
}

PushPool::~PushPool() {
    stop_workers();
}

PushPool::Worker& PushPool::worker(uint64_t number) const {
    return buckets_[bucket_of(number)].slots[position_of(number)];
}

void PushPool::add_worker() {
    uint64_t k = count_.load(std::memory_order_relaxed);
    uint64_t b = bucket_of(added_);
    if (b == buckets_allocated_) {
        buckets_[b].slots = new Worker[bucket_capacity(b)];
        buckets_[b].capacity = bucket_capacity(b);
        buckets_[b].used = 0;
        buckets_allocated_++;
    }
    Bucket& bucket = buckets_[b];
    Worker& slot = bucket.slots[bucket.used];
    slot.thread = start_thread([this, &slot, k] { worker_body(slot, k); });
    bucket.used++;
    added_++;
    uint64_t mask = mask_.load(std::memory_order_relaxed);
    // The mask grows before the count, so a reader never sees a count above
    // mask + 1.
    if (k == mask) mask_.store(2 * mask + 1, std::memory_order_release);
    count_.store(k + 1, std::memory_order_release);
}

void PushPool::grow_to(uint64_t n) {
    if (count() >= n) return;
    std::lock_guard<std::mutex> lock(mutex_);
    while (count_.load(std::memory_order_relaxed) < n) add_worker();
}

bool PushPool::try_hand_over(ParallelTask& task, uint64_t index) {
    uint64_t n = count();
    if (n == 0) return false;
    uint64_t first = 0;
    if (randomize_) {
        first = __rdtsc() & mask_.load(std::memory_order_acquire);
        if (first >= n) first -= n;
        if (first >= n) first = 0;
    }
    for (uint64_t i = 0; i < n; i++) {
        uint64_t k = first + i < n ? first + i : first + i - n;
        Worker& slot = worker(k);
        ParallelTask* expected = nullptr;
        if (slot.task.load(std::memory_order_relaxed) != nullptr) continue;
        if (!slot.task.compare_exchange_strong(expected, &task, std::memory_order_acq_rel)) continue;
        slot.index = index;
        slot.handover.store(true, std::memory_order_release);
        std::lock_guard<std::mutex> lock(slot.mutex);
        slot.wake.notify_one();
        return true;
    }
    return false;
}

void PushPool::push(ParallelTask& task, uint64_t index) {
    while (!try_hand_over(task, index)) {
        std::lock_guard<std::mutex> lock(mutex_);
        add_worker();
    }
}

// The worker may see the task pointer before the index: it waits for the
// hand-over flag, runs the task, and only then marks itself idle again.
void PushPool::run_handed_over(Worker& slot, ParallelTask* task) {
    spin_until_set(slot.handover);
    run_task(task, slot.index);
    slot.handover.store(false, std::memory_order_relaxed);
    slot.task.store(nullptr, std::memory_order_release);
}

void PushPool::worker_body(Worker& slot, uint64_t number) {
    if (start_hook_) start_hook_(number);
    for (;;) {
        ParallelTask* task = slot.task.load(std::memory_order_acquire);
        if (task != nullptr) {
            run_handed_over(slot, task);
            continue;
        }
        std::unique_lock<std::mutex> lock(slot.mutex);
        if (slot.stop) {
            lock.unlock();
            // A task handed over just before the stop still runs.
            task = slot.task.load(std::memory_order_acquire);
            if (task != nullptr) run_handed_over(slot, task);
            return;
        }
        if (slot.task.load(std::memory_order_acquire) == nullptr) slot.wake.wait(lock);
    }
}

void PushPool::stop_workers() {
    for (uint64_t b = buckets_allocated_; b-- > 0;) {
        Bucket& bucket = buckets_[b];
        for (uint64_t i = bucket.used; i-- > 0;) {
            Worker& slot = bucket.slots[i];
            {
                std::lock_guard<std::mutex> lock(slot.mutex);
                slot.stop = true;
                slot.wake.notify_one();
            }
            if (slot.thread.joinable()) slot.thread.join();
        }
        delete[] bucket.slots;
        bucket = Bucket{};
    }
    buckets_allocated_ = 0;
    count_.store(0, std::memory_order_release);
}

namespace {

uint64_t initial_worker_count(uint64_t worker_threads) {
    return worker_threads != 0 ? worker_threads - 1 : 2 * usable_processors() - 1;
}

}  // namespace

PushPoolParallelizer::PushPoolParallelizer(uint64_t worker_threads, bool randomization,
                                           uint64_t max_sequential_dispatch, void* start_hook_capture)
    : fixed_(worker_threads != 0 ? worker_threads - 1 : 0),
      max_sequential_dispatch_(max_sequential_dispatch),
      pool_(randomization, [start_hook_capture](uint64_t) { (void)start_hook_capture; },
            initial_worker_count(worker_threads)) {}

void PushPoolParallelizer::run_pair(ParallelTask& a, ParallelTask& b) {
    AsyncTask record(a);
    try {
        if (fixed_ == 0) {
            pool_.push(record, 0);
        } else {
            pool_.grow_to(fixed_);
            if (!pool_.try_hand_over(record, 0)) record.run(0);
        }
    } catch (...) {
        // Not handed over: complete it so that its destruction does not wait.
        if (!record.ready()) record.signal();
        throw;
    }
    b.run(0);
    record.join();
}

void PushPoolParallelizer::run_range(ParallelTask& task, uint64_t start, uint64_t end) {
    if (run_range_unbatched(*this, max_sequential_dispatch_, task, start, end)) return;
    const uint64_t n = end - start;
    // Ranges of up to 16 indices keep their records in the call's frame.
    RecordArray<AsyncTask, 15> records(n - 1);
    for (uint64_t i = start; i + 1 < end; i++) {
        AsyncTask& record = records.emplace(task);
        try {
            if (fixed_ == 0) {
                pool_.push(record, i);
            } else if (!pool_.try_hand_over(record, i)) {
                record.run(i);
            }
        } catch (...) {
            if (!record.ready()) record.signal();
            throw;
        }
    }
    task.run(end - 1);
    for (uint64_t i = 0; i + 1 < n; i++) records[i].join();
}

std::unique_ptr<Parallelizer> PushPoolFramework::make_parallelizer() const {
    return std::make_unique<PushPoolParallelizer>(WorkerThreads, Randomization, MaxSequentialDispatch,
                                                  start_hook_capture);
}

const ParallelFrameworkType& push_pool_framework_type() {
    static const FrameworkTypeOf<PushPoolFramework> type;
    return type;
}

}  // namespace kvp
