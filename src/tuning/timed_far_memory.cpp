#include "tuning/timed_far_memory.h"

#include <utility>

#include "core/raise.h"
#include "platform/system/stopwatch.h"

namespace kvp {

void TransferClock::transfer(int64_t start_ns, uint64_t count) {
    const int64_t spent = monotonic_now_ns() - start_ns;
    io_ns += spent;
    bytes += count;
    if (std::this_thread::get_id() == caller) blocked_ns += spent;
}

void TransferClock::waited(int64_t start_ns) { blocked_ns += monotonic_now_ns() - start_ns; }

TimedFarArray::TimedFarArray(FarMemory& inner, TransferClock& clock)
    : PersistentMemory(inner.size(), std::nullopt), inner_(inner), clock_(clock) {}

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

}  // namespace kvp
