#include "tuning/benchmark_pass.h"
#include "tuning/timed_far_memory.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "core/exceptions.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "farmemory/far_memory.h"
#include "multiply/swap_transform.h"
#include "numbers/residue.h"
#include "numbers/swap_context.h"
#include "numbers/swap_scans.h"
#include "platform/parallel/async_launcher.h"
#include "platform/parallel/thread_start.h"
#include "platform/system/status_nodes.h"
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
        if (!wait_for(milliseconds)) return false;
        get();
        return true;
    }

private:
    TransferClock& clock_;
    FutureWaiter inner_;
};

// Starts each job on a thread of its own, as the default launcher does, with
// the waits timed.
class TimedLauncher final : public AsyncLauncher {
public:
    explicit TimedLauncher(TransferClock& clock) : clock_(clock) {}

    void dispatch(AsyncSlot& slot, const std::function<void()>& job) override {
        if (slot.busy()) {
            const int64_t t = monotonic_now_ns();
            slot.complete();
            clock_.waited(t);
        }
        slot.emplace<TimedWaiter>(clock_, start_async(std::launch::async, std::function<void()>(job)));
    }

private:
    TransferClock& clock_;
};

void show(StatusNode* status, std::unique_ptr<StatusFrame>& frame, const char* text) {
    if (!status) return;
    frame.reset();
    frame = std::make_unique<StatusFrame>(status);
    frame->push_text(ColorString{'w', text});
    status->update(1);
}

}  // namespace

uint64_t benchmark_pass_far_bytes(const SwapTransform& transform) {
    const uint64_t n = transform.bits / 128;
    const unsigned __int128 bytes = static_cast<unsigned __int128>(n) * 3 * sizeof(uint64_t) + transform.spectrum_bytes;
    return bytes > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

void run_benchmark_pass(OverlapBenchmarkResult& result, const SwapTransform& transform,
                        const BenchmarkPassObjects& objects, const SwapScanContext& workspace) {
    if (!objects.far_allocator) throw_invalid_parameters("SwapTransform::run_benchmark_pass()", "No far memory.");
    // The operand's 64-bit words: its square fills the transform's length.
    const uint64_t n = transform.bits / 128;
    if (n == 0 || transform.spectrum_bytes == 0 || workspace.buffer == nullptr || workspace.buffer_bytes == 0)
        throw_invalid_parameters("SwapTransform::run_benchmark_pass()", "Empty pass.");
    std::unique_ptr<StatusFrame> frame;

    show(objects.status, frame, "Preparing...  ");
    FileAllocator& far = *objects.far_allocator;
    std::unique_ptr<PersistentMemory> operand = far.create(n * sizeof(uint64_t));
    std::unique_ptr<PersistentMemory> spectrum = far.create(transform.spectrum_bytes);
    std::unique_ptr<PersistentMemory> square = far.create(2 * n * sizeof(uint64_t));
    swap_generate_operand(nullptr, workspace, *operand, 0, n, 0);
    uint64_t expected = swap_scan_words_progress<uint64_t>(nullptr, workspace, *operand, 0, n);
    residue_mul(expected, expected);

    show(objects.status, frame, "Running...  ");
    TransferClock clock;
    TimedLauncher launcher(clock);
    TimedFarArray a(*operand, clock);
    TimedFarArray s(*spectrum, clock);
    TimedFarArray c(*square, clock);
    SwapScanContext timed = workspace;
    timed.launcher = &launcher;
    const int64_t start = monotonic_now_ns();
    transform.forward64(nullptr, timed, s, 0, n, a, 0);
    transform.fsqr(nullptr, timed, s, 0, s, 0);
    transform.inverse64(nullptr, timed, s, 0, 0, c, 0, 2 * n);
    const int64_t wall = monotonic_now_ns() - start;
    frame.reset();

    // Figures of a transform that squared wrongly would mean nothing.
    const uint64_t actual = swap_scan_words_progress<uint64_t>(nullptr, workspace, *square, 0, 2 * n);
    if (residue_canonical(actual) != residue_canonical(expected))
        throw AlgorithmFailedException("SwapTransform::run_benchmark_pass()", "The square failed its residue check.");

    result.bytes = clock.bytes;
    result.io_seconds = static_cast<double>(clock.io_ns) * 1e-9;
    result.compute_seconds = static_cast<double>(std::max<int64_t>(wall - clock.blocked_ns, 0)) * 1e-9;
}

}  // namespace kvp
