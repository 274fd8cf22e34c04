// The central dispatch queue: one queue ordered by ticket, served by worker
// threads started on demand up to a limit. Also built per NUMA node with a
// start hook that pins each worker to the node's cores.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/task_wrappers.h"

namespace kvp {

// Called once by every worker when its thread starts, with the worker's
// number (0 for the first thread started).
using WorkerStartHook = std::function<void(uint64_t worker)>;

class TaskQueue final : public DispatchingParallelizer {
public:
    // `worker_threads` 0 means as many workers as the machine's worker
    // thread cap: a worker per queued task would run the machine out of
    // threads. No thread starts until work arrives.
    explicit TaskQueue(uint64_t worker_threads = 0, WorkerStartHook start_hook = {});
    // Closes the queue; the workers drain it and are joined.
    ~TaskQueue() override;

    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // The caller's own share runs on the calling thread; entries of this call
    // that no worker has taken when it is done are taken back and run here.
    void run_pair(ParallelTask& a, ParallelTask& b) override;
    void run_range(ParallelTask& task, uint64_t start, uint64_t end) override;
    // Queues at the back. The task must not throw (an AsyncTask captures).
    // When no worker runs and none can be started, the task runs on the
    // calling thread before dispatch returns.
    void dispatch(ParallelTask& task, uint64_t index) override;

    // Number of worker threads started so far.
    uint64_t thread_count() const;

private:
    // Tests look at the tickets and the closed flag.
    friend struct TaskQueueTestAccess;

    struct Entry {
        ParallelTask* task;
        uint64_t index;
    };

    // Queues the entry for dispatch; false when it was not queued because no
    // worker runs or can be started.
    bool enqueue(ParallelTask& task, uint64_t index);
    // Under the queue mutex, after an entry was queued.
    void wake_or_add_worker();
    void start_worker();
    void worker_body(uint64_t number);
    // Under the queue mutex: removes the entry when it is still queued.
    bool take_back(int64_t ticket, ParallelTask* task);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    uint64_t max_workers_;
    uint64_t idle_ = 0;
    bool closed_ = false;
    std::map<int64_t, Entry> queue_;
    std::vector<std::thread> threads_;
    WorkerStartHook start_hook_;
};

// The "taskqueue" framework ("Central Dispatch Queue"): a TaskQueue whose
// worker limit is WorkerThreads (0: the machine's cap) and whose hook does
// nothing.
class TaskQueueFramework final : public TaskQueueFrameworkBase {
public:
    TaskQueueFramework() = default;
    explicit TaskQueueFramework(const ConfigNode& node) : TaskQueueFrameworkBase(node) {}

    std::unique_ptr<Parallelizer> make_parallelizer() const override;
};

// The type object registered under "taskqueue".
const ParallelFrameworkType& task_queue_framework_type();

}  // namespace kvp
