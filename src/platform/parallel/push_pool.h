// The push pool: parked worker threads, each woken for exactly the task that
// a caller pushes to it. There is no shared queue: a caller claims an idle
// worker with one compare-and-swap on the worker's task pointer.
//
// With a fixed worker count two things would leave cores unused. A caller
// that waits for a task it handed over is idle: it opens a helper slot that
// hand-overs claim like an idle worker's (wait_helping). And work that found
// no idle worker would be bound to the calling thread even when a worker
// frees up a moment later: the caller offers it instead, and a worker or
// helper that runs out of work claims it before parking; what nobody
// claimed the caller runs itself, so nothing waits for a thread that may
// never come.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/task_wrappers.h"

namespace kvp {

// Called once by every worker when its thread starts, with its number.
using WorkerStartHook = std::function<void(uint64_t worker)>;

class PushPool {
public:
    // Starts `initial_workers` workers at once. With `randomize` a caller
    // starts its search for an idle worker at a random place.
    PushPool(bool randomize, WorkerStartHook start_hook, uint64_t initial_workers);
    // Stops and joins every worker, highest number first.
    ~PushPool();

    PushPool(const PushPool&) = delete;
    PushPool& operator=(const PushPool&) = delete;

    // Adds workers until there are at least n.
    void grow_to(uint64_t n);
    // Hands the task to one idle worker; false when every worker is busy.
    // The task must not throw (an AsyncTask captures its failure).
    bool try_hand_over(ParallelTask& task, uint64_t index);
    // Hands the task over, adding a worker whenever none is idle. Never runs
    // the task on the calling thread.
    void push(ParallelTask& task, uint64_t index);
    // The same while the pool has fewer than `most` workers; false, having
    // handed nothing over, when none is idle and it has that many.
    bool push_within(ParallelTask& task, uint64_t index, uint64_t most);
    // Waits until the event is signalled, running meanwhile the tasks handed
    // to this thread's helper slot and offered work (a plain wait when every
    // helper slot is taken).
    void wait_helping(CompletionEvent& event);

    // Work a caller offers: `count` pieces. The thread that claims piece j
    // takes it (take(j): the task and index it stands for) and then runs
    // that task. The work may live in the caller's frame: withdrawing the
    // offer waits until every piece claimed from it has been taken, which
    // is a few instructions after its claim, not its run. The tasks
    // themselves must outlive their runs: the caller waits for them.
    class OfferedWork {
    public:
        struct Piece {
            ParallelTask* task;
            uint64_t index;
        };
        virtual Piece take(uint64_t piece) noexcept = 0;

    protected:
        ~OfferedWork() = default;
    };
    class Offer;

    uint64_t count() const { return count_.load(std::memory_order_acquire); }

private:
    // Tests look at the buckets.
    friend struct PushPoolTestAccess;

    struct HandOverSlot;
    struct Worker;
    struct Helper;
    struct OfferSlot;
    struct Bucket {
        Worker* slots = nullptr;
        uint64_t used = 0;
        uint64_t capacity = 0;
    };

    Worker& worker(uint64_t number) const;
    // With the pool mutex held (or from the constructor).
    void add_worker();
    void stop_workers();
    void worker_body(Worker& slot, uint64_t number);
    static void run_handed_over(HandOverSlot& slot, ParallelTask* task);
    bool try_hand_to_helper(ParallelTask& task, uint64_t index);
    Helper* open_helper();
    // Claims and takes the slot's next piece; false when none is left.
    static bool take_piece(OfferSlot& slot, OfferedWork::Piece& piece);
    // Claims and runs the next piece of another thread's offer; false when
    // none is left.
    static bool run_piece_of(OfferSlot& slot);
    // Runs one offered piece of any slot when one is left.
    bool run_one_offered();
    // Runs one offered piece on a thread whose task pointer is null: the
    // pointer holds the busy mark meanwhile, so that no hand-over waits for
    // the piece. False when a hand-over came first or nothing was offered.
    bool run_offered_as(std::atomic<ParallelTask*>& task_pointer);

    bool randomize_;
    std::atomic<uint64_t> count_{0};
    std::atomic<uint64_t> mask_{0};
    std::mutex mutex_;
    Bucket buckets_[64];
    uint64_t added_ = 0;
    uint64_t buckets_allocated_ = 0;
    WorkerStartHook start_hook_;
    // Helper and offer slots never move or vanish while the pool lives, so
    // a thread may look at one that its owner is closing.
    static constexpr uint64_t kSlots = 64;
    std::unique_ptr<Helper[]> helpers_;
    std::unique_ptr<OfferSlot[]> offers_;
    // Slots from 0 up to these have been used at least once.
    std::atomic<uint64_t> helpers_used_{0};
    std::atomic<uint64_t> offers_used_{0};
};

// An offer in a caller's frame: open while it lives (none when every offer
// slot is taken: then the caller runs everything itself).
class PushPool::Offer {
public:
    Offer(PushPool& pool, OfferedWork& work, uint64_t count);
    // Withdraws what is still unclaimed, unrun, and waits until each piece
    // that another thread claimed has been taken.
    ~Offer();
    Offer(const Offer&) = delete;
    Offer& operator=(const Offer&) = delete;

    // Claims and runs the next unclaimed piece here; false when none is left.
    bool run_next();

private:
    PushPool& pool_;
    OfferSlot* slot_ = nullptr;
    OfferedWork& work_;
    uint64_t count_;
    uint64_t next_ = 0;  // without a slot
};

// Made by the "pushpool" framework.
class PushPoolParallelizer final : public Parallelizer {
public:
    // `worker_threads` 0: 2 x usable processors - 1 workers to start with and
    // the pool grows on demand up to the machine's worker thread cap less
    // one (the caller). Otherwise worker_threads - 1 workers and the pool
    // never grows. Work that finds no idle worker and no room to grow is
    // offered while the caller goes on with its own part (a pair's B, a
    // range's last index); what nobody claimed then runs on the caller.
    PushPoolParallelizer(uint64_t worker_threads, bool randomization, uint64_t max_sequential_dispatch,
                         void* start_hook_capture = nullptr);
    ~PushPoolParallelizer() override = default;

    void run_pair(ParallelTask& a, ParallelTask& b) override;
    void run_range(ParallelTask& task, uint64_t start, uint64_t end) override;

    PushPool& pool() { return pool_; }

private:
    // Hands the record over within the pool's limit; false: nobody took it.
    bool hand_over(AsyncTask& record, uint64_t index);

    uint64_t fixed_;
    uint64_t growth_limit_;
    uint64_t max_sequential_dispatch_;
    PushPool pool_;
};

// A dispatching form over a pool that its owner keeps: dispatch is
// PushPool::push; run_pair and run_range are the default dispatch drivers.
class PushPoolDispatcher final : public DispatchingParallelizer {
public:
    explicit PushPoolDispatcher(PushPool& pool) : pool_(&pool) {}
    void dispatch(ParallelTask& task, uint64_t index) override { pool_->push(task, index); }

private:
    PushPool* pool_;
};

// The "pushpool" framework ("Push Pool").
class PushPoolFramework final : public PushPoolFrameworkBase {
public:
    PushPoolFramework() = default;
    explicit PushPoolFramework(const ConfigNode& node) : PushPoolFrameworkBase(node) {}

    std::unique_ptr<Parallelizer> make_parallelizer() const override;
};

// The type object registered under "pushpool".
const ParallelFrameworkType& push_pool_framework_type();

}  // namespace kvp
