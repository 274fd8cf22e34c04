// Far memory whose transfers are timed, and a launcher whose waits are, for
// the runs that measure how much of their disk time the arithmetic hides: the
// overlap benchmark's pass and the far product benchmark. Transfers may run
// on any thread; only the calling thread's own transfers and waits keep it
// from computing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "farmemory/far_memory.h"
#include "platform/parallel/async_launcher.h"

namespace kvp {

// What a run's transfers and waits add up to.
class TransferClock {
public:
    std::atomic<int64_t> io_ns{0};       // inside transfers, every thread
    std::atomic<int64_t> blocked_ns{0};  // the calling thread's transfers and waits
    std::atomic<uint64_t> bytes{0};
    const std::thread::id caller = std::this_thread::get_id();

    void transfer(int64_t start_ns, uint64_t count);
    void waited(int64_t start_ns);
    double io_seconds() const { return 1e-9 * static_cast<double>(io_ns.load()); }
};

// Every transfer of `inner` timed on the clock; the window and background
// forms stay the base's, which run these. With `owned` it owns the array it
// times (and renames it).
class TimedFarArray final : public PersistentMemory {
public:
    TimedFarArray(FarMemory& inner, TransferClock& clock);
    TimedFarArray(std::unique_ptr<PersistentMemory> owned, TransferClock& clock);

    void load(void* destination, uint64_t offset, uint64_t bytes) override;
    void store(const void* source, uint64_t offset, uint64_t bytes) override;
    void gather(void* destination, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) override;
    void scatter(const void* source, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) override;
    // Renames the owned array; one it does not own cannot be renamed.
    void rename(std::string name, bool read_only) override;
    void sync() override;

private:
    std::unique_ptr<PersistentMemory> owned_;
    FarMemory& inner_;
    TransferClock& clock_;
};

// Starts each job on a thread of its own, as the default launcher does, with
// the calling thread's waits for the jobs counted as blocked on the clock.
class TimedLauncher final : public AsyncLauncher {
public:
    explicit TimedLauncher(TransferClock& clock) : clock_(clock) {}
    void dispatch(AsyncSlot& slot, const std::function<void()>& job) override;

private:
    TransferClock& clock_;
};

}  // namespace kvp
