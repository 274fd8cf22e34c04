/*
 * Wraps far memory and background jobs so that a run learns how long its transfers took and how
 * much of that held up the calling thread. The array reads the clock around a transfer and reports
 * to TransferClock; the launcher puts a TimedWaiter in the slot, which reports the time spent
 * waiting for the job. The totals are atomic because jobs report from their own threads.
 */
#include "tuning/timed_far_memory.h"

#include <future>
#include <utility>

#include "core/raise.h"
#include "platform/parallel/thread_start.h"
#include "platform/system/stopwatch.h"

namespace kvp {

namespace {

// A background job whose waits count as the calling thread's blocked time.
class TimedWaiter final : public SlotJob {
public:
    TimedWaiter(TransferClock& clock, std::future<void> future) : clock_(clock), inner_(std::move(future)) {}

    void wait() override {
        const int64_t t = monotonic_now_ns();
        inner_.wait();
        clock_.waited(t);
    }
    void get() override {
        // A job's failure is raised from here, so the time waited is added on both ways out.
        const int64_t t = monotonic_now_ns();
        try {
            inner_.get();
        } catch (...) {
            clock_.waited(t);
            throw;
        }
        clock_.waited(t);
    }
    bool wait_for(int64_t milliseconds) override {
        const int64_t t = monotonic_now_ns();
        const bool done = inner_.wait_for(milliseconds);
        clock_.waited(t);
        return done;
    }
    bool try_get(int64_t milliseconds) override {
        // The wait and the fetch are timed one after the other, so no stretch is counted twice.
        if (!wait_for(milliseconds)) return false;
        get();
        return true;
    }

private:
    TransferClock& clock_;
    FutureWaiter inner_;
};

}  // namespace

// Threads add up: two transfers of 1 s at the same time give 2 s of io_ns. Only a transfer on the
// thread that made the clock also counts as blocked.
void TransferClock::transfer(int64_t start_ns, uint64_t count) {
    const int64_t spent = monotonic_now_ns() - start_ns;
    io_ns += spent;
    bytes += count;
    if (std::this_thread::get_id() == caller) blocked_ns += spent;
}

// Adds without looking at the thread, so slots are to be waited on by the calling thread.
void TransferClock::waited(int64_t start_ns) { blocked_ns += monotonic_now_ns() - start_ns; }

void TimedLauncher::dispatch(AsyncSlot& slot, const std::function<void()>& job) {
    if (slot.busy()) {
        const int64_t t = monotonic_now_ns();
        // A slot holds one job at a time; the earlier one is finished first, and that wait is
        // blocked time too.
        slot.complete();
        clock_.waited(t);
    }
    slot.emplace<TimedWaiter>(clock_, start_async(std::launch::async, std::function<void()>(job)));
}

TimedFarArray::TimedFarArray(FarMemory& inner, TransferClock& clock)
    : PersistentMemory(inner.size(), std::nullopt), inner_(inner), clock_(clock) {}

// The base is initialized before owned_, so size and name are read before the pointer is moved
// away.
TimedFarArray::TimedFarArray(std::unique_ptr<PersistentMemory> owned, TransferClock& clock)
    : PersistentMemory(owned->size(), owned->name()), owned_(std::move(owned)), inner_(*owned_), clock_(clock) {}

void TimedFarArray::load(void* destination, uint64_t offset, uint64_t bytes) {
    const int64_t t = monotonic_now_ns();
    inner_.load(destination, offset, bytes);
    clock_.transfer(t, bytes);
}

void TimedFarArray::store(const void* source, uint64_t offset, uint64_t bytes) {
    const int64_t t = monotonic_now_ns();
    inner_.store(source, offset, bytes);
    clock_.transfer(t, bytes);
}

void TimedFarArray::gather(void* destination, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) {
    const int64_t t = monotonic_now_ns();
    inner_.gather(destination, offset, bytes, stride, count);
    // Only the blocks moved are counted, not the gaps that the stride skips.
    clock_.transfer(t, bytes * count);
}

void TimedFarArray::scatter(const void* source, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) {
    const int64_t t = monotonic_now_ns();
    inner_.scatter(source, offset, bytes, stride, count);
    clock_.transfer(t, bytes * count);
}

void TimedFarArray::rename(std::string name, bool read_only) {
    if (!owned_) throw_invalid_parameters("TimedFarArray::rename()", "The array is not owned.");
    owned_->rename(std::move(name), read_only);
    set_name(owned_->name());
}

void TimedFarArray::sync() {
    if (owned_) owned_->sync();
}

}  // namespace kvp
