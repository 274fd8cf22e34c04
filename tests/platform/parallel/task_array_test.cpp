#include "platform/parallel/task_array.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "console_capture.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/pool_test_util.h"
#include "platform/parallel/thread_priority.h"
#include "platform/system/stopwatch.h"

namespace kvp {
namespace {

using test::FnTask;
using test::IndexCounter;

std::string array_failure_text(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no failure";
}

TEST(TaskArray, RunRangeGivesEveryIndexAThreadOfItsOwn) {
    std::mutex mutex;
    std::set<std::thread::id> threads;
    IndexCounter counter(12);
    FnTask task([&](uint64_t i) {
        counter.hit(i);
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
    });
    TaskArray::run_range(task, 4, 12, 0);
    EXPECT_TRUE(counter.exactly(4, 12));
    EXPECT_EQ(threads.size(), 8u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);

    TaskArray::run_range(task, 3, 3, 0);
    EXPECT_TRUE(counter.exactly(4, 12));
}

TEST(TaskArray, RunKeepsTheLastIndexOnTheCaller) {
    std::thread::id last_thread;
    std::atomic<int> others{0};
    FnTask task([&](uint64_t i) {
        if (i == 3) {
            last_thread = std::this_thread::get_id();
        } else {
            others++;
        }
    });
    TaskArray::run(task, 0, 4, 0);
    EXPECT_EQ(last_thread, std::this_thread::get_id());
    EXPECT_EQ(others.load(), 3);

    // A single index runs here and starts no thread.
    std::thread::id single;
    uint64_t seen = 0;
    FnTask one([&](uint64_t i) {
        single = std::this_thread::get_id();
        seen = i;
    });
    TaskArray::run(one, 5, 6, 0);
    EXPECT_EQ(single, std::this_thread::get_id());
    EXPECT_EQ(seen, 5u);
}

TEST(TaskArray, TheLowestFailingIndexIsRaisedAfterEveryThreadEnded) {
    std::atomic<int> finished{0};
    FnTask task([&](uint64_t i) {
        finished++;
        if (i >= 1) throw std::runtime_error("index " + std::to_string(i));
    });
    EXPECT_EQ(array_failure_text([&] { TaskArray::run_range(task, 0, 3, 0); }), "index 1");
    EXPECT_EQ(finished.load(), 3);

    // The caller's own index wins over the threads' failures.
    finished = 0;
    FnTask caller_fails([&](uint64_t i) {
        finished++;
        if (i == 1 || i == 3) throw std::runtime_error("index " + std::to_string(i));
    });
    EXPECT_EQ(array_failure_text([&] { TaskArray::run(caller_fails, 0, 4, 0); }), "index 3");
    EXPECT_EQ(finished.load(), 4);
}

std::atomic<int> priority_calls{0};
std::atomic<int> priority_seen{0};
int counting_call(int, int priority) {
    priority_calls++;
    priority_seen = priority;
    return 0;
}

TEST(TaskArray, EveryThreadSetsTheLevelBeforeItsTask) {
    SchedulerCall previous = set_scheduler_call(&counting_call);
    FnTask task([](uint64_t) {});
    struct Case {
        int32_t level;
        int calls;
    };
    for (const Case& c : {Case{0, 0}, Case{-1, 4}}) {
        priority_calls = 0;
        TaskArray::run_range(task, 0, 4, c.level);
        EXPECT_EQ(priority_calls.load(), c.calls) << c.level;
    }
    EXPECT_EQ(priority_seen.load(), sched_get_priority_min(SCHED_RR));
    // Only the started threads: the caller's index keeps the caller's level.
    priority_calls = 0;
    TaskArray::run(task, 0, 4, 1);
    EXPECT_EQ(priority_calls.load(), 3);
    set_scheduler_call(previous);
}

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
