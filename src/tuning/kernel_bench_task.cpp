/*
 * Times one kernel on several threads: each index fills its own result slots without a lock, while
 * failures share one slot behind a spin lock, to be raised after the join.
 */
#include "tuning/kernel_bench_task.h"

#include <immintrin.h>

namespace kvp {

uint64_t tsc_budget(double seconds) {
    const double ticks = double(tsc_frequency()) * seconds;
    // Written as a negation so that NaN also gives 0.
    if (!(ticks > 0)) return 0;
    // The bound is 2^64; converting a double that large to uint64_t would be undefined.
    if (!(ticks < 18446744073709551616.0)) return UINT64_MAX;
    return uint64_t(ticks);
}

KernelBenchTask::KernelBenchTask(const BenchKernel& kernel, void* context, uint64_t* first, uint64_t* second,
                                 double seconds, uint64_t tasks)
    : kernel_(kernel),
      context_(context),
      first_(first),
      second_(second),
      duration_(seconds),
      seconds_(tasks, 0.0),
      iterations_(tasks, 0) {}

void KernelBenchTask::run(uint64_t index) {
    uint64_t* first = first_ + index * kernel_.first_stride();
    uint64_t* second = second_ + index * kernel_.second_stride();
    try {
        const TimedBatches timed = run_timed_batches(timed_batch_calls(kernel_.batch_divisor()), duration_,
                                                     [&] { kernel_.run(context_, first, second); });
        seconds_[index] = timed.seconds;
        iterations_[index] = timed.calls;
    } catch (...) {
        keep_failure(std::current_exception());
    }
}

void KernelBenchTask::keep_failure(std::exception_ptr failure) noexcept {
    uint8_t expected = 0;
    while (!failure_lock_.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        // A failed exchange stores the value it found, 1, in expected; without this reset the next
        // try would match a held lock and enter.
        expected = 0;
        _mm_pause();
    }
    if (failure_ == nullptr) failure_ = std::move(failure);
    failure_lock_.store(0, std::memory_order_release);
}

// Takes no lock, so every index must have finished first; the swap empties the slot.
void KernelBenchTask::rethrow_failure() {
    std::exception_ptr failure;
    std::swap(failure, failure_);
    if (failure != nullptr) std::rethrow_exception(failure);
}

}  // namespace kvp
