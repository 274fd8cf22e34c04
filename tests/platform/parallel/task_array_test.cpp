/*
 * Checks how TaskArray spreads indices over threads, which failure it raises and which threads set
 * a priority level. run_range gives each index a new thread, while run keeps the last index on the
 * caller. Tasks note thread ids and counts that are read after the call has returned, so the
 * checks rely on it joining its threads. Failures are compared by their text, and the level test
 * swaps in a counting scheduler call that it must put back at the end.
 */
#include "platform/parallel/task_array.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/parallel/pool_test_util.h"
#include "platform/parallel/thread_priority.h"

namespace kvp {
namespace {

using test::FnTask;
using test::IndexCounter;

// Only std::runtime_error becomes text. Another exception type passes through and fails the test.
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
        // Eight threads insert into the same set, so the insert needs the lock.
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
    });
    TaskArray::run_range(task, 4, 12, 0);
    EXPECT_TRUE(counter.exactly(4, 12));
    // Indices 4 to 11 make 8 threads. The ids stay distinct only if none is joined, and its id
    // reused, before the last has started.
    EXPECT_EQ(threads.size(), 8u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);

    // An empty range adds no hit, so the earlier counts must still match.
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
    // Index 0 succeeds and 1 and 2 fail, yet all three have run: a failure doesn't stop the
    // others.
    EXPECT_EQ(finished.load(), 3);

    // The caller's own index wins over the threads' failures.
    finished = 0;
    FnTask caller_fails([&](uint64_t i) {
        finished++;
        // Index 1 is lower, but 3 is the last index and so the caller's own.
        if (i == 1 || i == 3) throw std::runtime_error("index " + std::to_string(i));
    });
    EXPECT_EQ(array_failure_text([&] { TaskArray::run(caller_fails, 0, 4, 0); }), "index 3");
    EXPECT_EQ(finished.load(), 4);
}

std::atomic<int> priority_calls{0};
std::atomic<int> priority_seen{0};
// A plain function, as its address is what gets installed, so its counters live at namespace
// scope. They are atomic because several threads call it.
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
    // Level 0 makes no scheduler call at all, while level -1 makes one in each of the four
    // threads.
    for (const Case& c : {Case{0, 0}, Case{-1, 4}}) {
        priority_calls = 0;
        TaskArray::run_range(task, 0, 4, c.level);
        EXPECT_EQ(priority_calls.load(), c.calls) << c.level;
    }
    // Only the -1 case made calls, so the value seen comes from it: the lowest SCHED_RR priority.
    EXPECT_EQ(priority_seen.load(), sched_get_priority_min(SCHED_RR));
    // Only the started threads: the caller's index keeps the caller's level.
    priority_calls = 0;
    TaskArray::run(task, 0, 4, 1);
    EXPECT_EQ(priority_calls.load(), 3);
    // The replaced call is process-wide state that later tests would otherwise keep using. A
    // failed EXPECT doesn't return, so this line is still reached.
    set_scheduler_call(previous);
}

}  // namespace
}  // namespace kvp
