// Timed runs of one kernel: a body repeated in batches until a time budget on
// the time-stamp counter is spent, and the task that the measuring runs start
// once per thread to time one kernel over that thread's slices of two
// buffers.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <vector>

#include "platform/parallel/parallel_framework.h"
#include "platform/system/processor.h"
#include "platform/system/stopwatch.h"

namespace kvp {

// Calls of one batch: 1,000,000 / divisor + 1 (a divisor of 0 counts as 1),
// so a kernel above a million units still runs one call a batch.
inline uint64_t timed_batch_calls(uint64_t divisor) { return 1000000 / (divisor == 0 ? 1 : divisor) + 1; }

// Counter ticks of `seconds` at the counter's rate, truncated; 0 for a
// duration that is not positive, the largest count for one beyond it.
uint64_t tsc_budget(double seconds);

struct TimedBatches {
    double seconds = 0;    // on the monotonic clock
    uint64_t calls = 0;
};

// Runs batches of `calls` calls of `body` until the time-stamp counter has
// moved by at least the budget of `seconds`; at least one batch, so a
// duration of 0 runs exactly one. An exception of the body passes through.
template <typename Body>
TimedBatches run_timed_batches(uint64_t calls, double seconds, Body&& body) {
    const uint64_t budget = tsc_budget(seconds);
    TimedBatches result;
    const int64_t start_ns = monotonic_now_ns();
    const uint64_t start_tick = read_tsc();
    do {
        for (uint64_t j = 0; j < calls; j++) body();
        result.calls += calls;
    } while (read_tsc() - start_tick < budget);
    const int64_t end_ns = monotonic_now_ns();
    result.seconds = end_ns > start_ns ? double(end_ns - start_ns) * 1e-9 : 0.0;
    return result;
}

// A kernel as the timed task sees it. Strides are in 64-bit words: task i
// works on first + i * first_stride() and second + i * second_stride().
class BenchKernel {
public:
    virtual ~BenchKernel() = default;
    virtual uint64_t batch_divisor() const = 0;
    virtual uint64_t first_stride() const = 0;
    virtual uint64_t second_stride() const = 0;
    virtual void run(void* context, uint64_t* first, uint64_t* second) const = 0;
};

// The timed kernel, one index per thread: each index runs the kernel on its
// slices for `seconds` and keeps its elapsed seconds and call count. A
// failing kernel ends only its own index; the first failure of all is kept
// and raised by rethrow_failure once every index has been joined.
class KernelBenchTask final : public ParallelTask {
public:
    KernelBenchTask(const BenchKernel& kernel, void* context, uint64_t* first, uint64_t* second, double seconds,
                    uint64_t tasks);

    void run(uint64_t index) override;

    // 0 for an index that failed or has not run.
    double seconds(uint64_t index) const { return seconds_[index]; }
    uint64_t iterations(uint64_t index) const { return iterations_[index]; }

    // Raises the kept failure, once; nothing when every index succeeded.
    void rethrow_failure();

private:
    void keep_failure(std::exception_ptr failure) noexcept;

    const BenchKernel& kernel_;
    void* context_;
    uint64_t* first_;
    uint64_t* second_;
    double duration_;
    std::vector<double> seconds_;
    std::vector<uint64_t> iterations_;
    std::atomic<uint8_t> failure_lock_{0};
    std::exception_ptr failure_;
};

}  // namespace kvp
