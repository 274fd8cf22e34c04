#include "tuning/kernel_bench_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/clock_fixture.h"

namespace kvp {
namespace {

// Counts its calls in the context (shared by every index), marks the slices
// it was given, and moves the monotonic clock on by a millisecond a call
// (move_clock) or throws a failure naming its index (fail).
class CountingBenchKernel final : public BenchKernel {
public:
    explicit CountingBenchKernel(uint64_t divisor) : divisor_(divisor) {}

    uint64_t batch_divisor() const override { return divisor_; }
    uint64_t first_stride() const override { return 4; }
    uint64_t second_stride() const override { return 2; }
    void run(void* context, uint64_t* first, uint64_t* second) const override {
        static_cast<std::atomic<uint64_t>*>(context)->fetch_add(1);
        first[0]++;
        second[1]++;
        if (fail) throw std::runtime_error("kernel " + std::to_string((first - base) / 4));
        if (move_clock) test::FakeClocks::monotonic_ns += 1000000;
    }

    uint64_t divisor_;
    bool fail = false;
    bool move_clock = false;
    const uint64_t* base = nullptr;
};

// The time-stamp counter of the task, stepping by `step` at every read.
struct SteppingCounter {
    static inline std::atomic<uint64_t> value{0};
    static inline std::atomic<uint64_t> step{0};
    static inline std::atomic<uint64_t> wall{0};
    static uint64_t counter() { return value.fetch_add(step.load()); }
    // Quick to measure against: a millisecond a read.
    static uint64_t wall_ns() { return wall.fetch_add(1000000); }
};

class KernelBenchTaskTest : public test::ClockTest {
protected:
    void SetUp() override {
        test::ClockTest::SetUp();
        SteppingCounter::step = 1000000;
        previous_ = set_tsc_clock({&SteppingCounter::wall_ns, &SteppingCounter::counter});
        // Measured now through the stepping counter unless an earlier test
        // of this run measured it already; either way the budget is known.
        frequency_ = tsc_frequency();
        ASSERT_GT(frequency_, 6u);
    }
    void TearDown() override {
        set_tsc_clock(previous_);
        test::ClockTest::TearDown();
    }

    TscClock previous_{};
    uint64_t frequency_ = 0;
};

TEST_F(KernelBenchTaskTest, ZeroDurationRunsOneBatchOnEverySlice) {
    CountingBenchKernel kernel(1000);  // batches of 1001 calls
    kernel.move_clock = true;
    std::vector<uint64_t> first(4 * 3), second(2 * 3 + 1);
    std::atomic<uint64_t> context{0};
    KernelBenchTask task(kernel, &context, first.data(), second.data(), 0.0, 3);
    SequentialParallelizer sequential;
    sequential.run_range(task, 0, 3);
    task.rethrow_failure();

    EXPECT_EQ(context.load(), 3 * 1001u);
    for (uint64_t i = 0; i < 3; i++) {
        EXPECT_EQ(task.iterations(i), 1001u) << i;
        EXPECT_DOUBLE_EQ(task.seconds(i), 1.001) << i;
        // Task i worked on its own slices only.
        EXPECT_EQ(first[4 * i], 1001u) << i;
        EXPECT_EQ(second[2 * i + 1], 1001u) << i;
    }
}

TEST_F(KernelBenchTaskTest, BatchesRunUntilTheCounterHasMovedByTheBudget) {
    // A read at the start and one after each batch: three batches spend a
    // budget of one second at this step, two do not.
    SteppingCounter::step = frequency_ / 3 + 1;
    struct Case {
        uint64_t divisor;
        uint64_t calls;
    } cases[] = {
        {2000000, 3},          // above a million: one call a batch
        {1000001, 3},
        {1000000, 3 * 2},      // exactly a million: two
        {999999, 3 * 2},
        {1000, 3 * 1001},
        {0, 3 * 1000001},      // no divisor counts as 1
    };
    for (const Case& c : cases) {
        CountingBenchKernel kernel(c.divisor);
        std::vector<uint64_t> first(4), second(2);
        std::atomic<uint64_t> context{0};
        KernelBenchTask task(kernel, &context, first.data(), second.data(), 1.0, 1);
        task.run(0);
        task.rethrow_failure();
        EXPECT_EQ(task.iterations(0), c.calls) << c.divisor;
        EXPECT_EQ(context.load(), c.calls) << c.divisor;
    }
}

TEST_F(KernelBenchTaskTest, ZeroDurationWithALargeKernelIsOneCall) {
    CountingBenchKernel kernel(5000000);
    std::vector<uint64_t> first(4), second(2);
    std::atomic<uint64_t> context{0};
    KernelBenchTask task(kernel, &context, first.data(), second.data(), 0.0, 1);
    task.run(0);
    EXPECT_EQ(task.iterations(0), 1u);
    EXPECT_EQ(context.load(), 1u);
}

TEST_F(KernelBenchTaskTest, OnlyTheFirstFailureIsKept) {
    CountingBenchKernel kernel(2000000);
    kernel.fail = true;
    std::vector<uint64_t> first(4 * 5), second(2 * 5);
    kernel.base = first.data();
    std::atomic<uint64_t> context{0};
    KernelBenchTask task(kernel, &context, first.data(), second.data(), 0.0, 5);
    SequentialParallelizer sequential;
    // Every index runs (a failure ends only its own) and the first is kept.
    sequential.run_range(task, 0, 5);
    EXPECT_EQ(context.load(), 5u);
    for (uint64_t i = 0; i < 5; i++) EXPECT_EQ(task.iterations(i), 0u) << i;
    try {
        task.rethrow_failure();
        FAIL() << "no failure raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "kernel 0");
    }
    // Raised once.
    EXPECT_NO_THROW(task.rethrow_failure());
}

TEST_F(KernelBenchTaskTest, FailuresOfThreadsRunningAtOnceKeepOne) {
    constexpr uint64_t threads = 8;
    CountingBenchKernel kernel(2000000);
    kernel.fail = true;
    std::vector<uint64_t> first(4 * threads), second(2 * threads);
    kernel.base = first.data();
    std::atomic<uint64_t> context{0};
    KernelBenchTask task(kernel, &context, first.data(), second.data(), 0.0, threads);
    std::vector<std::thread> pool;
    std::atomic<bool> go{false};
    for (uint64_t i = 0; i < threads; i++) {
        pool.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            task.run(i);
        });
    }
    go = true;
    for (std::thread& t : pool) t.join();
    EXPECT_EQ(context.load(), threads);
    try {
        task.rethrow_failure();
        FAIL() << "no failure raised";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("kernel ", 0), 0u) << e.what();
    }
    EXPECT_NO_THROW(task.rethrow_failure());
}

}  // namespace
}  // namespace kvp
