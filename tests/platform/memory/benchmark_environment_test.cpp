// The timed task of the tuning passes and the environment benchmarks run in.
#include "platform/memory/benchmark_environment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console_capture.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/pool_test_util.h"
#include "platform/system/stopwatch.h"

namespace kvp {
namespace {

using test::FnTask;
using test::IndexCounter;

// Two readings per run, taken from the script in turn.
int64_t script[2];
int script_pos = 0;
int64_t scripted_clock() {
    return script[script_pos++ % 2];
}

TEST(TaskArray, TimedTaskRecordsTheTimeOfItsOperation) {
    MonotonicClockCall previous = set_monotonic_clock_call(&scripted_clock);
    struct Case {
        int64_t t0, t1;
        uint64_t index;
        double seconds;
    };
    // The last case is a clock that went back: never a negative time.
    const Case cases[] = {{10'999'999'000, 11'000'001'000, 0, 0.000002},
                          {100'200'000'000, 101'700'000'000, 7, 1.5},
                          {5'000'000'000, 5'000'000'000, 3, 0.0},
                          {9'000'000'000, 8'000'000'000, 1, 0.0}};
    int ran = 0;
    TimedTask timed([&] { ran++; });
    for (const Case& c : cases) {
        script[0] = c.t0;
        script[1] = c.t1;
        script_pos = 0;
        timed.run(c.index);
        EXPECT_NEAR(timed.seconds, c.seconds, 1e-9);
    }
    EXPECT_EQ(ran, 4);
    set_monotonic_clock_call(previous);
}

TEST(TaskArray, BenchmarkEnvironmentPreparesAPushPoolAndARegion) {
    test::ConsoleCapture capture("", false);
    BenchmarkEnvironment environment(1 << 20, 4, 2.5);
    std::string out = capture.output();
    EXPECT_EQ(out.rfind("Parallelizer: Push Pool  ->  4 / ?  (randomization on)\n\n", 0), 0u) << out;
    EXPECT_NE(out.find("Allocating Memory...   "), std::string::npos) << out;
    ASSERT_NE(environment.region, nullptr);
    EXPECT_NE(environment.region->pointer, nullptr);
    EXPECT_GE(environment.region->size, uint64_t(1) << 20);
    EXPECT_EQ(environment.bytes, uint64_t(1) << 20);
    EXPECT_EQ(environment.threads, 4u);
    EXPECT_EQ(environment.seconds, 2.5);

    IndexCounter counter(100);
    FnTask task([&](uint64_t i) { counter.hit(i); });
    environment.parallelizer->run_range(task, 0, 100);
    EXPECT_TRUE(counter.exactly(0, 100));
}

}  // namespace
}  // namespace kvp
