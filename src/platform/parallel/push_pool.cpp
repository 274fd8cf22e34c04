#include "platform/parallel/push_pool.h"

#include <algorithm>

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

// What a worker and a waiting thread's helper slot share: the hand-over.
struct PushPool::HandOverSlot {
    // Null while idle; a caller claims the slot by swapping its task in.
    std::atomic<ParallelTask*> task{nullptr};
    uint64_t index = 0;
    // Set once task and index are written: the slot's thread may see the
    // task pointer before the index.
    std::atomic<bool> handover{false};
    std::mutex mutex;
    std::condition_variable wake_up;

    // One compare-and-swap claims an idle slot; then the index, the flag and
    // the wake-up.
    bool claim(ParallelTask& claimed, uint64_t claimed_index) {
        ParallelTask* expected = nullptr;
        if (task.load(std::memory_order_relaxed) != nullptr) return false;
        if (!task.compare_exchange_strong(expected, &claimed, std::memory_order_acq_rel)) return false;
        index = claimed_index;
        handover.store(true, std::memory_order_release);
        std::lock_guard<std::mutex> lock(mutex);
        wake_up.notify_one();
        return true;
    }
};

struct PushPool::Worker : HandOverSlot {
    bool stop = false;  // under mutex
    std::thread thread;
};

// A waiting thread's slot. Its task pointer holds the unclaimable mark while
// no thread waits on it (or while its thread runs offered work), null while
// it is open and idle.
struct PushPool::Helper final : HandOverSlot, EventWaker {
    std::atomic<bool> owned{false};
    bool woken = false;  // under mutex

    void wake() override {
        std::lock_guard<std::mutex> lock(mutex);
        woken = true;
        wake_up.notify_one();
    }
};

// generation << 32 | count << 16 | next: a claim is one compare-and-swap,
// and a claim read before the slot was offered again fails.
//
// `taking` counts the threads between their look at an open offer and
// having taken the piece they claimed (or having failed to claim). A thread
// counts itself before its claim and the owner reads the count after its
// withdrawal, all sequentially consistent: a claim that came before the
// withdrawal is still counted when the owner reads, and the owner waits
// until its piece has been taken.
struct PushPool::OfferSlot {
    std::atomic<uint64_t> state{0};
    std::atomic<OfferedWork*> work{nullptr};
    std::atomic<uint64_t> taking{0};
    std::atomic<bool> owned{false};
};

namespace {

class UnclaimableMark final : public ParallelTask {
public:
    void run(uint64_t) override {}
};
UnclaimableMark unclaimable;

constexpr uint64_t kPieceBits = 16;
constexpr uint64_t kPieceMask = (uint64_t(1) << kPieceBits) - 1;
uint64_t offered_next(uint64_t state) { return state & kPieceMask; }
uint64_t offered_count(uint64_t state) { return (state >> kPieceBits) & kPieceMask; }

// Takes the slot (owned false to true) among the first kSlots; `used`
// grows to cover it.
template <class Slot>
Slot* take_slot(Slot* slots, uint64_t n, std::atomic<uint64_t>& used) {
    for (uint64_t i = 0; i < n; i++) {
        Slot& slot = slots[i];
        bool expected = false;
        if (slot.owned.load(std::memory_order_relaxed)) continue;
        if (!slot.owned.compare_exchange_strong(expected, true, std::memory_order_acquire)) continue;
        uint64_t u = used.load(std::memory_order_relaxed);
        while (u < i + 1 && !used.compare_exchange_weak(u, i + 1, std::memory_order_release)) {
        }
        return &slot;
    }
    return nullptr;
}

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
    : randomize_(randomize),
      start_hook_(std::move(start_hook)),
      helpers_(new Helper[kSlots]),
      offers_(new OfferSlot[kSlots]) {
    for (uint64_t i = 0; i < kSlots; i++) helpers_[i].task.store(&unclaimable, std::memory_order_relaxed);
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
        const uint64_t k = first + i < n ? first + i : first + i - n;
        if (worker(k).claim(task, index)) return true;
    }
    return try_hand_to_helper(task, index);
}

bool PushPool::try_hand_to_helper(ParallelTask& task, uint64_t index) {
    const uint64_t used = helpers_used_.load(std::memory_order_acquire);
    for (uint64_t i = 0; i < used; i++) {
        if (helpers_[i].claim(task, index)) return true;
    }
    return false;
}

PushPool::Helper* PushPool::open_helper() {
    Helper* slot = take_slot(helpers_.get(), kSlots, helpers_used_);
    if (slot == nullptr) return nullptr;
    {
        std::lock_guard<std::mutex> lock(slot->mutex);
        slot->woken = false;
    }
    slot->task.store(nullptr, std::memory_order_release);
    return slot;
}

void PushPool::wait_helping(CompletionEvent& event) {
    if (event.ready()) return;
    Helper* slot = open_helper();
    if (slot == nullptr) {
        event.wait();
        return;
    }
    event.set_waker(slot);
    for (;;) {
        ParallelTask* task = slot->task.load(std::memory_order_acquire);
        if (task != nullptr) {
            run_handed_over(*slot, task);
            continue;
        }
        if (event.ready()) {
            // A hand-over that won the slot first still runs here.
            if (slot->task.compare_exchange_strong(task, &unclaimable, std::memory_order_acq_rel)) break;
            continue;
        }
        if (run_offered_as(slot->task)) continue;
        std::unique_lock<std::mutex> lock(slot->mutex);
        slot->wake_up.wait(lock, [&] {
            return slot->woken || slot->task.load(std::memory_order_acquire) != nullptr || event.ready();
        });
        slot->woken = false;
    }
    // A signal that read the waker before this still wakes the slot: a
    // spurious wake-up for its next owner, which looks again before it sleeps.
    event.set_waker(nullptr);
    slot->owned.store(false, std::memory_order_release);
}

bool PushPool::take_piece(OfferSlot& slot, OfferedWork::Piece& piece) {
    uint64_t state = slot.state.load(std::memory_order_acquire);
    while (offered_next(state) < offered_count(state)) {
        OfferedWork* work = slot.work.load(std::memory_order_relaxed);
        if (slot.state.compare_exchange_weak(state, state + 1, std::memory_order_seq_cst,
                                             std::memory_order_acquire)) {
            piece = work->take(offered_next(state));
            return true;
        }
    }
    return false;
}

bool PushPool::run_piece_of(OfferSlot& slot) {
    const uint64_t state = slot.state.load(std::memory_order_acquire);
    if (offered_next(state) >= offered_count(state)) return false;
    slot.taking.fetch_add(1, std::memory_order_seq_cst);
    OfferedWork::Piece piece{};
    const bool claimed = take_piece(slot, piece);
    // Past this the owner may end the work; the task itself it waits for.
    slot.taking.fetch_sub(1, std::memory_order_release);
    if (claimed) piece.task->run(piece.index);
    return claimed;
}

bool PushPool::run_one_offered() {
    const uint64_t used = offers_used_.load(std::memory_order_acquire);
    for (uint64_t i = 0; i < used; i++) {
        if (run_piece_of(offers_[i])) return true;
    }
    return false;
}

bool PushPool::run_offered_as(std::atomic<ParallelTask*>& task_pointer) {
    const uint64_t used = offers_used_.load(std::memory_order_acquire);
    bool any = false;
    for (uint64_t i = 0; i < used && !any; i++) {
        const uint64_t state = offers_[i].state.load(std::memory_order_relaxed);
        any = offered_next(state) < offered_count(state);
    }
    if (!any) return false;
    ParallelTask* expected = nullptr;
    if (!task_pointer.compare_exchange_strong(expected, &unclaimable, std::memory_order_acq_rel)) return true;
    run_one_offered();
    task_pointer.store(nullptr, std::memory_order_release);
    return true;
}

PushPool::Offer::Offer(PushPool& pool, OfferedWork& work, uint64_t count)
    : pool_(pool), work_(work), count_(count) {
    if (count > kPieceMask) return;
    slot_ = take_slot(pool.offers_.get(), kSlots, pool.offers_used_);
    if (slot_ == nullptr) return;
    const uint64_t generation = (slot_->state.load(std::memory_order_relaxed) >> 32) + 1;
    slot_->work.store(&work, std::memory_order_relaxed);
    slot_->state.store(generation << 32 | count << kPieceBits, std::memory_order_release);
}

PushPool::Offer::~Offer() {
    if (slot_ == nullptr) return;
    uint64_t state = slot_->state.load(std::memory_order_relaxed);
    while (!slot_->state.compare_exchange_weak(state, (state & ~kPieceMask) | offered_count(state),
                                               std::memory_order_seq_cst, std::memory_order_relaxed)) {
    }
    // A thread that claimed a piece just before is a few instructions from
    // having taken it; so is one whose claim is failing now.
    OfferSlot& slot = *slot_;
    spin_until([&slot] { return slot.taking.load(std::memory_order_seq_cst) == 0; });
    slot_->owned.store(false, std::memory_order_release);
}

bool PushPool::Offer::run_next() {
    OfferedWork::Piece piece{};
    if (slot_ != nullptr) {
        // The owner's own claims need no count: it withdraws after them.
        if (!take_piece(*slot_, piece)) return false;
    } else {
        if (next_ >= count_) return false;
        piece = work_.take(next_++);
    }
    piece.task->run(piece.index);
    return true;
}

void PushPool::push(ParallelTask& task, uint64_t index) {
    while (!try_hand_over(task, index)) {
        std::lock_guard<std::mutex> lock(mutex_);
        add_worker();
    }
}

bool PushPool::push_within(ParallelTask& task, uint64_t index, uint64_t most) {
    while (!try_hand_over(task, index)) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_.load(std::memory_order_relaxed) >= most) return false;
        add_worker();
    }
    return true;
}

// The worker may see the task pointer before the index: it waits for the
// hand-over flag, runs the task, and only then marks itself idle again.
void PushPool::run_handed_over(HandOverSlot& slot, ParallelTask* task) {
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
        if (run_offered_as(slot.task)) continue;
        std::unique_lock<std::mutex> lock(slot.mutex);
        if (slot.stop) {
            lock.unlock();
            // A task handed over just before the stop still runs.
            task = slot.task.load(std::memory_order_acquire);
            if (task != nullptr) run_handed_over(slot, task);
            return;
        }
        if (slot.task.load(std::memory_order_acquire) == nullptr) slot.wake_up.wait(lock);
    }
}

void PushPool::stop_workers() {
    // Every worker is told first and joined after, in the same order: each
    // takes a wake-up and an exit to end, and those overlap.
    for (uint64_t b = buckets_allocated_; b-- > 0;) {
        Bucket& bucket = buckets_[b];
        for (uint64_t i = bucket.used; i-- > 0;) {
            Worker& slot = bucket.slots[i];
            std::lock_guard<std::mutex> lock(slot.mutex);
            slot.stop = true;
            slot.wake_up.notify_one();
        }
    }
    for (uint64_t b = buckets_allocated_; b-- > 0;) {
        Bucket& bucket = buckets_[b];
        for (uint64_t i = bucket.used; i-- > 0;) {
            Worker& slot = bucket.slots[i];
            if (slot.thread.joinable()) slot.thread.join();
        }
        delete[] bucket.slots;
        bucket = Bucket{};
    }
    buckets_allocated_ = 0;
    count_.store(0, std::memory_order_release);
}

namespace {

uint64_t initial_worker_count(uint64_t worker_threads, uint64_t growth_limit) {
    return worker_threads != 0 ? worker_threads - 1 : std::min(2 * usable_processors() - 1, growth_limit);
}

}  // namespace

PushPoolParallelizer::PushPoolParallelizer(uint64_t worker_threads, bool randomization,
                                           uint64_t max_sequential_dispatch, void* start_hook_capture)
    : fixed_(worker_threads != 0 ? worker_threads - 1 : 0),
      growth_limit_(worker_thread_cap().threads - 1),
      max_sequential_dispatch_(max_sequential_dispatch),
      pool_(randomization, [start_hook_capture](uint64_t) { (void)start_hook_capture; },
            initial_worker_count(worker_threads, growth_limit_)) {}

bool PushPoolParallelizer::hand_over(AsyncTask& record, uint64_t index) {
    if (fixed_ == 0) return pool_.push_within(record, index, growth_limit_);
    pool_.grow_to(fixed_);
    return pool_.try_hand_over(record, index);
}

namespace {

// The records of a range that found no idle worker, from the first of them
// on, as offered pieces.
class OfferedRecords final : public PushPool::OfferedWork {
public:
    OfferedRecords(RecordArray<AsyncTask, 15>& records, uint64_t first_record, uint64_t first_index)
        : records_(records), first_record_(first_record), first_index_(first_index) {}
    Piece take(uint64_t piece) noexcept override { return {&records_[first_record_ + piece], first_index_ + piece}; }

private:
    RecordArray<AsyncTask, 15>& records_;
    uint64_t first_record_;
    uint64_t first_index_;
};

class OfferedRecord final : public PushPool::OfferedWork {
public:
    explicit OfferedRecord(AsyncTask& record) : record_(record) {}
    Piece take(uint64_t) noexcept override { return {&record_, 0}; }

private:
    AsyncTask& record_;
};

// The caller's own part beside the offer, then whatever nobody claimed, in
// order, also when its own part fails.
template <class Own>
void run_beside(PushPool::Offer& offer, const Own& own) {
    try {
        own();
    } catch (...) {
        while (offer.run_next()) {
        }
        throw;
    }
    while (offer.run_next()) {
    }
}

}  // namespace

void PushPoolParallelizer::run_pair(ParallelTask& a, ParallelTask& b) {
    AsyncTask record(a);
    bool handed = true;
    try {
        handed = hand_over(record, 0);
    } catch (...) {
        // Not handed over: complete it so that its destruction does not wait.
        if (!record.ready()) record.signal();
        throw;
    }
    if (!handed) {
        // B runs here first; A goes to whoever frees up meanwhile, else it
        // runs here after B (also when B fails).
        OfferedRecord offered(record);
        PushPool::Offer offer(pool_, offered, 1);
        run_beside(offer, [&] { b.run(0); });
    } else {
        b.run(0);
    }
    pool_.wait_helping(record);
    record.join();
}

void PushPoolParallelizer::run_range(ParallelTask& task, uint64_t start, uint64_t end) {
    if (run_range_unbatched(*this, max_sequential_dispatch_, task, start, end)) return;
    const uint64_t n = end - start;
    // Ranges of up to 16 indices keep their records in the call's frame.
    RecordArray<AsyncTask, 15> records(n - 1);
    uint64_t unplaced = end - 1;
    for (uint64_t i = start; i + 1 < end; i++) {
        AsyncTask& record = records.emplace(task);
        try {
            if (!hand_over(record, i)) {
                unplaced = i;
                break;
            }
        } catch (...) {
            if (!record.ready()) record.signal();
            throw;
        }
    }
    if (unplaced + 1 < end) {
        // No worker was idle for index `unplaced`: it and the rest are
        // offered while the last index runs here, and whatever nobody
        // claimed runs here after it, in order.
        for (uint64_t i = unplaced + 1; i + 1 < end; i++) records.emplace(task);
        OfferedRecords offered(records, unplaced - start, unplaced);
        PushPool::Offer offer(pool_, offered, end - 1 - unplaced);
        run_beside(offer, [&] { task.run(end - 1); });
    } else {
        task.run(end - 1);
    }
    for (uint64_t i = 0; i + 1 < n; i++) {
        pool_.wait_helping(records[i]);
        records[i].join();
    }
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
