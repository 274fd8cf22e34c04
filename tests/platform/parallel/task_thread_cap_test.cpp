// Frameworks whose threads follow their tasks stay within the worker thread
// cap however many tasks and however deep the nesting, and still run every
// index once with the same failure rules as with threads to spare.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/push_pool.h"
#include "platform/parallel/spawn_async.h"
#include "platform/parallel/task_queue.h"
#include "platform/parallel/thread_start.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "support/worker_thread_cap.h"
#include "test_tasks.h"

namespace kvp::task_thread_cap_test {
namespace {

using test::make_task;

// The most distinct threads inside a task at once (a nested task on the
// same thread counts once).
class PeakThreads {
public:
    void enter() {
        std::lock_guard<std::mutex> lock(mutex_);
        depth_[std::this_thread::get_id()]++;
        peak_ = std::max<uint64_t>(peak_, depth_.size());
    }
    void leave() {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = depth_.find(std::this_thread::get_id());
        if (--it->second == 0) depth_.erase(it);
    }
    uint64_t peak() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return peak_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::thread::id, uint64_t> depth_;
    uint64_t peak_ = 0;
};

const char* const per_task_frameworks[] = {"spawn", "cppasync", "taskqueue", "pushpool"};

// Ranges of 48 inside ranges of 48 inside pairs: far more tasks at once than
// the cap of 3, each (outer, inner) index run exactly once, on no more than
// the cap's threads and the caller.
TEST(TaskThreadCap, NestedRangesStayWithinTheCapAndRunEveryIndexOnce) {
    constexpr uint64_t cap = 3;
    constexpr uint64_t n = 48;
    for (const char* name : per_task_frameworks) {
        SCOPED_TRACE(name);
        test::WorkerThreadCapScope cap_scope(cap);
        std::unique_ptr<ParallelFramework> framework = create_framework(name);
        ASSERT_TRUE(framework->thread_per_task());
        std::unique_ptr<Parallelizer> parallelizer = framework->make_parallelizer();
        PeakThreads peak;
        std::vector<std::atomic<uint32_t>> hits(2 * n * n);
        for (uint64_t half = 0; half < 2; half++) {
            auto inner_range = [&](uint64_t outer) {
                auto inner = make_task([&, outer](uint64_t i) {
                    peak.enter();
                    hits[(half * n + outer) * n + i]++;
                    peak.leave();
                });
                parallelizer->run_range(inner, 0, n);
            };
            auto outer = make_task([&](uint64_t o) {
                peak.enter();
                inner_range(o);
                peak.leave();
            });
            auto first = make_task([&](uint64_t) { parallelizer->run_range(outer, 0, n / 2); });
            auto second = make_task([&](uint64_t) { parallelizer->run_range(outer, n / 2, n); });
            parallelizer->run_pair(first, second);
        }
        parallelizer.reset();
        EXPECT_LE(peak.peak(), cap + 1);
        EXPECT_EQ(task_threads_taken(), 0u);
        uint64_t wrong = 0;
        for (uint64_t i = 0; i < 2 * n * n; i++) wrong += hits[i].load() != 1 ? 1 : 0;
        EXPECT_EQ(wrong, 0u);
    }
}

// With one thread to spare, indices past the first run on the caller; the
// caller's own index still wins, else the lowest failing index, threaded or
// not.
TEST(TaskThreadCap, SpawnKeepsItsFailureOrderWhenTasksRunOnTheCaller) {
    struct Failure {
        uint64_t index;
    };
    struct Case {
        std::vector<uint64_t> failing;
        uint64_t winner;
    };
    const Case cases[] = {
        {{2, 4}, 2},     // both on the caller
        {{0, 3}, 0},     // the threaded one is lower
        {{1, 5}, 5},     // the caller's own index (the last)
        {{4}, 4},
    };
    test::WorkerThreadCapScope cap_scope(1);
    SpawnParallelizer spawn(64);
    for (const Case& c : cases) {
        std::atomic<uint64_t> ran{0};
        auto task = make_task([&](uint64_t i) {
            ran++;
            if (std::find(c.failing.begin(), c.failing.end(), i) != c.failing.end()) throw Failure{i};
        });
        try {
            spawn.run_range(task, 0, 6);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& f) {
            EXPECT_EQ(f.index, c.winner);
        }
        EXPECT_EQ(task_threads_taken(), 0u);
    }
    // A pair without a thread left: B's failure leaves first, then A's.
    std::atomic<bool> a_ran{false};
    auto failing_a = make_task([&](uint64_t) {
        a_ran = true;
        throw Failure{1};
    });
    auto failing_b = make_task([](uint64_t) { throw Failure{2}; });
    auto quiet_b = make_task([](uint64_t) {});
    ASSERT_TRUE(take_task_thread(1));
    try {
        spawn.run_pair(failing_a, failing_b);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.index, 2u);
    }
    EXPECT_TRUE(a_ran.load());
    try {
        spawn.run_pair(failing_a, quiet_b);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.index, 1u);
    }
    give_back_task_threads(1);
}

TEST(TaskThreadCap, TheCountIsSharedAndNeverPassesItsLimit) {
    ASSERT_EQ(task_threads_taken(), 0u);
    EXPECT_TRUE(take_task_thread(2));
    EXPECT_TRUE(take_task_thread(2));
    EXPECT_FALSE(take_task_thread(2));
    // A parallelizer with a larger limit still gets one.
    EXPECT_TRUE(take_task_thread(3));
    {
        TaskThreadsTaken taken;
        taken.count = 3;
    }
    EXPECT_EQ(task_threads_taken(), 0u);
}

// An unfixed queue or pool starts no more workers than the cap.
TEST(TaskThreadCap, UnfixedQueueAndPoolStopAtTheCap) {
    test::WorkerThreadCapScope cap_scope(4);
    TaskQueue queue;
    std::atomic<uint64_t> sum{0};
    auto add = make_task([&](uint64_t i) { sum += i; });
    for (int round = 0; round < 10; round++) queue.run_range(add, 0, 200);
    EXPECT_LE(queue.thread_count(), 4u);
    EXPECT_EQ(sum.load(), 10u * 199u * 200u / 2u);

    PushPoolParallelizer pool(0, true, 64);
    sum = 0;
    for (int round = 0; round < 10; round++) pool.run_range(add, 0, 200);
    EXPECT_LE(pool.pool().count(), 3u);
    EXPECT_EQ(sum.load(), 10u * 199u * 200u / 2u);
}

// The line a run prints: only for frameworks whose threads follow their
// tasks, and only above the cap.
TEST(TaskThreadCap, AnnouncesTheCapOnlyWhereItBinds) {
    test::WorkerThreadCapScope cap_scope(40);
    struct Case {
        const char* framework;
        uint64_t fixed_workers;
        uint64_t tasks;
        const char* line;  // empty: nothing printed
    };
    const Case cases[] = {
        {"spawn", 0, 56541, "Threads: 56,541 tasks, capped at 40 threads (the test's cap): a thread per task up to the cap, the other tasks on threads already running.\n"},
        {"cppasync", 0, 41, "Threads: 41 tasks, capped at 40 threads (the test's cap): a thread per task up to the cap, the other tasks on threads already running.\n"},
        {"taskqueue", 0, 100, "Threads: 100 tasks, capped at 40 threads (the test's cap): a thread per task up to the cap, the other tasks on threads already running.\n"},
        {"pushpool", 0, 100, "Threads: 100 tasks, capped at 40 threads (the test's cap): a thread per task up to the cap, the other tasks on threads already running.\n"},
        {"spawn", 0, 40, ""},
        {"taskqueue", 8, 100, ""},
        {"pushpool", 8, 100, ""},
        {"none", 0, 100, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.framework) + " " + std::to_string(c.tasks));
        std::unique_ptr<ParallelFramework> framework = create_framework(c.framework);
        framework->WorkerThreads = c.fixed_workers;
        test::ConsoleCapture capture("", false);
        const std::string said = announce_task_thread_cap(*framework, c.tasks);
        EXPECT_EQ(capture.output(), c.line);
        EXPECT_EQ(said.empty() ? said : said + "\n", c.line);
    }
}

// The threads of this process as the kernel counts them ("Threads:").
uint64_t process_threads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::stoull(line.substr(8));
    }
    return 0;
}

// The threads each framework says its parallelizer runs beside the caller,
// which a run's memory check counts the stacks of, under a cap of 6 on 2
// usable processors; and no more than those ever run, counted by the kernel
// in a child that starts with one thread, while pairs of ranges of 16 inside
// ranges of 16 keep far more tasks than the cap waiting at once. The task
// count does not bound them: a range runs wide whatever the tasks.
TEST(TaskThreadCap, EveryFrameworkRunsNoMoreThreadsThanItCounts) {
    struct Case {
        const char* framework;
        uint64_t fixed_workers;
        uint64_t counted;
    };
    const Case cases[] = {
        {"none", 0, 0},
        {"spawn", 0, 6},
        {"cppasync", 0, 6},
        {"taskqueue", 0, 6},
        {"taskqueue", 3, 3},
        {"pushpool", 0, 5},
        {"pushpool", 4, 3},
        // No worker to keep to: it grows as an unfixed pool does.
        {"pushpool", 1, 5},
    };
    constexpr uint64_t n = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.framework) + " fixed at " + std::to_string(c.fixed_workers));
        const test::ChildResult child = test::run_in_child([&c] {
            test::WorkerThreadCapScope cap_scope(6);
            test::UsableProcessorsScope processors(2);
            std::unique_ptr<ParallelFramework> framework = create_framework(c.framework);
            framework->WorkerThreads = c.fixed_workers;
            if (framework->most_worker_threads() != c.counted) _exit(2);
            const uint64_t before = process_threads();
            std::atomic<uint64_t> peak{0};
            auto sample = [&peak] {
                const uint64_t now = process_threads();
                uint64_t seen = peak.load();
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
            };
            std::unique_ptr<Parallelizer> parallelizer = framework->make_parallelizer();
            sample();
            auto inner = make_task([&](uint64_t) { sample(); });
            auto outer = make_task([&](uint64_t) { parallelizer->run_range(inner, 0, n); });
            auto first = make_task([&](uint64_t) { parallelizer->run_range(outer, 0, n); });
            auto second = make_task([&](uint64_t) { parallelizer->run_range(outer, 0, n); });
            for (int round = 0; round < 4; round++) parallelizer->run_pair(first, second);
            sample();
            parallelizer.reset();
            std::printf("%" PRIu64 " threads beside the caller\n", peak.load() - before);
            std::fflush(stdout);
            _exit(peak.load() - before <= c.counted ? 0 : 3);
        });
        EXPECT_EQ(child.exit_code, 0) << child.output;
    }
}

}  // namespace
}  // namespace kvp::task_thread_cap_test
