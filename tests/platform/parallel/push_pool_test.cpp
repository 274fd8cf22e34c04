#include "platform/parallel/push_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "platform/parallel/pool_test_util.h"
#include "platform/parallel/task_wrappers.h"
#include "platform/parallel/thread_start.h"

namespace kvp {

struct PushPoolTestAccess {
    // Workers per allocated bucket, in bucket order.
    static std::vector<uint64_t> bucket_use(PushPool& pool) {
        std::lock_guard<std::mutex> lock(pool.mutex_);
        std::vector<uint64_t> use;
        for (uint64_t b = 0; b < pool.buckets_allocated_; b++) use.push_back(pool.buckets_[b].used);
        return use;
    }
    static uint64_t mask(PushPool& pool) { return pool.mask_.load(); }
};

namespace {

using Access = PushPoolTestAccess;
using test::FnTask;
using test::Gate;
using test::IndexCounter;

std::string failure_text(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no failure";
}

TEST(PushPool, RangesRunEveryIndexOnceForEveryWorkerSetting) {
    struct Range {
        uint64_t start, end;
    };
    const Range ranges[] = {{0, 0}, {5, 3}, {7, 8}, {0, 2}, {0, 16}, {0, 17}, {3, 100}, {0, 1000}};
    for (uint64_t workers : {0, 1, 2, 4}) {
        for (uint64_t max_dispatch : {4, 64}) {
            PushPoolParallelizer p(workers, true, max_dispatch);
            for (const Range& r : ranges) {
                IndexCounter counter(1000);
                FnTask task([&](uint64_t i) { counter.hit(i); });
                p.run_range(task, r.start, r.end);
                EXPECT_TRUE(counter.exactly(r.start, r.end))
                    << "workers " << workers << " dispatch " << max_dispatch << " range " << r.start << ".." << r.end;
            }
        }
    }
}

TEST(PushPool, NestedPairsAndRangesGiveTheSumWithFewWorkers) {
    for (uint64_t workers : {0, 1, 2, 3}) {
        for (bool randomize : {true, false}) {
            PushPoolParallelizer p(workers, randomize, 64);
            std::atomic<uint64_t> sum{0};
            test::nested_sum(p, 0, 2000, sum);
            EXPECT_EQ(sum.load(), 2000u * 1999u / 2) << "workers " << workers;
        }
    }
}

TEST(PushPool, InitialWorkerCounts) {
    EXPECT_EQ(PushPoolParallelizer(0, true, 64).pool().count(), 2 * usable_processors() - 1);
    EXPECT_EQ(PushPoolParallelizer(4, true, 64).pool().count(), 3u);

    // With one worker thread the pool starts empty and grows on demand.
    PushPoolParallelizer one(1, false, 64);
    EXPECT_EQ(one.pool().count(), 0u);
    std::atomic<int> ran{0};
    FnTask a([&](uint64_t) { ran++; });
    FnTask b([&](uint64_t) { ran++; });
    one.run_pair(a, b);
    EXPECT_EQ(ran.load(), 2);
    EXPECT_EQ(one.pool().count(), 1u);
}

TEST(PushPool, WorkersFillBucketsOfDoublingSize) {
    struct Step {
        uint64_t workers;
        std::vector<uint64_t> use;
        uint64_t mask;
    };
    // Worker i goes to the bucket of its bit length: 0, 1, 2, 2, 3, ...
    const Step steps[] = {{0, {0}, 0},          {1, {1}, 1},          {2, {1, 1}, 3},
                          {3, {1, 1, 1}, 3},    {4, {1, 1, 2}, 7},    {5, {1, 1, 2, 1}, 7},
                          {8, {1, 1, 2, 4}, 15}, {9, {1, 1, 2, 4, 1}, 15}};
    PushPool pool(true, {}, 0);
    for (const Step& step : steps) {
        pool.grow_to(step.workers);
        EXPECT_EQ(pool.count(), step.workers);
        EXPECT_EQ(Access::bucket_use(pool), step.use) << step.workers << " workers";
        EXPECT_EQ(Access::mask(pool), step.mask) << step.workers << " workers";
    }
    // Every worker of every bucket serves work.
    IndexCounter counter(200);
    PushPoolDispatcher dispatcher(pool);
    FnTask task([&](uint64_t i) { counter.hit(i); });
    dispatcher.run_range(task, 0, 200);
    EXPECT_TRUE(counter.exactly(0, 200));
}

TEST(PushPool, APoolWithoutWorkersStartsTheFirstOnItsFirstPush) {
    const uint64_t before = threads_running();
    PushPool pool(false, {}, 0);
    EXPECT_EQ(pool.count(), 0u);
    EXPECT_EQ(Access::bucket_use(pool), std::vector<uint64_t>{0});
    EXPECT_EQ(threads_running(), before);

    std::thread::id ran_on;
    FnTask task([&](uint64_t) { ran_on = std::this_thread::get_id(); });
    AsyncTask record(task);
    pool.push(record, 0);
    record.join();
    EXPECT_NE(ran_on, std::this_thread::get_id());
    EXPECT_EQ(pool.count(), 1u);
    EXPECT_EQ(Access::bucket_use(pool), std::vector<uint64_t>{1});
}

TEST(PushPool, ARefusedWorkerLeavesNoThreadBehind) {
    const uint64_t before = threads_running();
    bool raised = false;
    try {
        test::NoNewThreads refused;
        PushPool pool(false, {}, 3);
    } catch (const SystemException&) {
        raised = true;
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(threads_running(), before);

    // A pool that has workers keeps them when a further one is refused.
    PushPool pool(false, {}, 2);
    try {
        test::NoNewThreads refused;
        pool.grow_to(3);
        ADD_FAILURE() << "no failure";
    } catch (const SystemException&) {
    }
    EXPECT_EQ(pool.count(), 2u);
    // The refused worker's slot is taken by the next one.
    pool.grow_to(3);
    EXPECT_EQ(Access::bucket_use(pool), (std::vector<uint64_t>{1, 1, 1}));
    IndexCounter counter(10);
    PushPoolDispatcher dispatcher(pool);
    FnTask task([&](uint64_t i) { counter.hit(i); });
    dispatcher.run_range(task, 0, 10);
    EXPECT_TRUE(counter.exactly(0, 10));
}

TEST(PushPool, PushAddsAWorkerWhenAllAreBusy) {
    PushPool pool(false, {}, 2);
    Gate gate;
    std::atomic<int> started{0};
    FnTask blocker([&](uint64_t) {
        started++;
        gate.wait();
    });
    std::vector<std::unique_ptr<AsyncTask>> records;
    for (int i = 0; i < 5; i++) {
        records.push_back(std::make_unique<AsyncTask>(blocker));
        pool.push(*records.back(), 0);
    }
    // Five tasks held at once need five workers; the pool had two.
    EXPECT_EQ(pool.count(), 5u);
    gate.open();
    for (auto& record : records) record->join();
    EXPECT_EQ(started.load(), 5);
}

TEST(PushPool, WithoutRandomizationTheFirstHandOverGoesToWorkerZero) {
    std::vector<std::thread::id> ids(3);
    std::atomic<int> hooked{0};
    PushPool pool(false,
                  [&](uint64_t number) {
                      ids[number] = std::this_thread::get_id();
                      hooked++;
                  },
                  3);
    while (hooked.load() < 3) std::this_thread::yield();
    for (int round = 0; round < 3; round++) {
        std::thread::id ran_on;
        FnTask task([&](uint64_t) { ran_on = std::this_thread::get_id(); });
        AsyncTask record(task);
        ASSERT_TRUE(pool.try_hand_over(record, 0));
        record.join();
        EXPECT_EQ(ran_on, ids[0]);
    }
}

TEST(PushPool, FixedPoolRunsWhatFindsNoIdleWorkerOnTheCaller) {
    PushPoolParallelizer p(4, true, 64);
    ASSERT_EQ(p.pool().count(), 3u);
    Gate gate;
    std::atomic<int> busy{0};
    FnTask blocker([&](uint64_t) {
        busy++;
        gate.wait();
    });
    std::vector<std::unique_ptr<AsyncTask>> records;
    for (int i = 0; i < 3; i++) {
        records.push_back(std::make_unique<AsyncTask>(blocker));
        ASSERT_TRUE(p.pool().try_hand_over(*records.back(), 0));
    }
    while (busy.load() < 3) std::this_thread::yield();

    std::vector<uint64_t> order;
    std::vector<std::thread::id> threads;
    FnTask task([&](uint64_t i) {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
    });
    p.run_range(task, 0, 10);
    // The last index first: the others stay offered while it runs.
    std::vector<uint64_t> expected = {9, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(order, expected);
    for (const auto& id : threads) EXPECT_EQ(id, std::this_thread::get_id());

    // A pair finds no idle worker either and runs A here as well.
    std::thread::id a_thread;
    FnTask a([&](uint64_t) { a_thread = std::this_thread::get_id(); });
    FnTask b([](uint64_t) {});
    p.run_pair(a, b);
    EXPECT_EQ(a_thread, std::this_thread::get_id());

    gate.open();
    for (auto& record : records) record->join();
}

// Waits until the flag is set or ten seconds pass; whether it was set.
bool eventually(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// The pool's one worker kept busy until open().
class BusyWorker {
public:
    explicit BusyWorker(PushPool& pool)
        : blocker_([this](uint64_t) {
              blocking_ = true;
              gate_.wait();
          }),
          record_(blocker_) {
        handed_ = pool.try_hand_over(record_, 0) && eventually(blocking_);
    }
    ~BusyWorker() {
        gate_.open();
        record_.join();
    }
    bool busy() const { return handed_; }
    void open() { gate_.open(); }

private:
    Gate gate_;
    std::atomic<bool> blocking_{false};
    FnTask blocker_;
    AsyncTask record_;
    bool handed_ = false;
};

TEST(PushPool, WorkThatFoundNoIdleWorkerGoesToTheWorkerThatFreesUp) {
    // One worker, busy when the pair starts: A is offered while B runs
    // here, and B waits until A has run, which only the freed worker can do.
    PushPoolParallelizer p(2, false, 64);
    {
        BusyWorker worker(p.pool());
        ASSERT_TRUE(worker.busy());
        std::atomic<bool> a_ran{false};
        std::thread::id a_thread;
        FnTask a([&](uint64_t) {
            a_thread = std::this_thread::get_id();
            a_ran = true;
        });
        bool a_seen = false;
        FnTask b([&](uint64_t) {
            worker.open();
            a_seen = eventually(a_ran);
        });
        p.run_pair(a, b);
        EXPECT_TRUE(a_seen);
        EXPECT_NE(a_thread, std::this_thread::get_id());
    }
    // The same for the indices of a range.
    BusyWorker worker(p.pool());
    ASSERT_TRUE(worker.busy());
    std::atomic<bool> first_ran{false};
    bool first_seen = false;
    FnTask range([&](uint64_t i) {
        if (i == 0) first_ran = true;
        if (i == 1) {
            worker.open();
            first_seen = eventually(first_ran);
        }
    });
    p.run_range(range, 0, 2);
    EXPECT_TRUE(first_seen);
}

TEST(PushPool, ACallerWaitingForItsPairTakesTheWorkThatFindsNoWorker) {
    // One worker runs A; A's own pair finds no idle worker but the caller,
    // waiting for A, takes A2, and B2 waits until A2 has run.
    PushPoolParallelizer p(2, false, 64);
    std::atomic<bool> a2_ran{false};
    std::thread::id a2_thread;
    bool a2_seen = false;
    FnTask a2([&](uint64_t) {
        a2_thread = std::this_thread::get_id();
        a2_ran = true;
    });
    FnTask b2([&](uint64_t) { a2_seen = eventually(a2_ran); });
    std::atomic<bool> b_done{false};
    FnTask a([&](uint64_t) {
        // Hand over only once the caller waits.
        while (!b_done.load()) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        p.run_pair(a2, b2);
    });
    FnTask b([&](uint64_t) { b_done = true; });
    p.run_pair(a, b);
    EXPECT_TRUE(a2_seen);
    EXPECT_EQ(a2_thread, std::this_thread::get_id());
}

// Callers outnumber the two workers, so most of their calls find no idle
// worker and offer their work, and workers that free up claim pieces of it
// while the owner finishes the rest itself. A piece claimed last can still
// be on its way to what it runs when the owner sees nothing left: the
// owner's call must not end what the piece reads (the sanitizer build
// catches such a read). `call` makes a caller's call of round r and returns
// how many times it runs the task.
void offer_while_workers_are_busy(const std::function<uint64_t(PushPoolParallelizer&, ParallelTask&, uint64_t)>& call) {
    PushPoolParallelizer p(3, true, 64);
    constexpr uint64_t callers = 6;
    constexpr uint64_t rounds = 20000;
    std::atomic<uint64_t> ran{0};
    std::atomic<uint64_t> expected{0};
    FnTask task([&](uint64_t) { ran.fetch_add(1, std::memory_order_relaxed); });
    std::vector<std::thread> threads;
    for (uint64_t c = 0; c < callers; c++) {
        threads.emplace_back([&] {
            uint64_t runs = 0;
            for (uint64_t r = 0; r < rounds; r++) runs += call(p, task, r);
            expected += runs;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(ran.load(), expected.load());
}

TEST(PushPool, OfferedRangesOutliveEveryPieceClaimedFromThem) {
    // 2 to 16 indices: from one offered piece up to fifteen.
    offer_while_workers_are_busy([](PushPoolParallelizer& p, ParallelTask& task, uint64_t r) {
        const uint64_t n = 2 + r % 15;
        p.run_range(task, 0, n);
        return n;
    });
}

TEST(PushPool, OfferedPairsOutliveTheClaimOfTheirFirstTask) {
    offer_while_workers_are_busy([](PushPoolParallelizer& p, ParallelTask& task, uint64_t) {
        p.run_pair(task, task);
        return uint64_t(2);
    });
}

TEST(PushPool, FailuresReachTheCallerAfterTheJoin) {
    for (uint64_t workers : {0, 2}) {
        PushPoolParallelizer p(workers, true, 64);
        std::atomic<int> finished{0};
        auto thrower = [&](const char* text) {
            return [&finished, text](uint64_t) {
                finished++;
                throw std::runtime_error(text);
            };
        };
        FnTask quiet([&](uint64_t) { finished++; });

        // Pairs: A alone fails -> A; both fail -> B (the caller's own).
        FnTask a(thrower("A")), b(thrower("B"));
        finished = 0;
        EXPECT_EQ(failure_text([&] { p.run_pair(a, quiet); }), "A");
        EXPECT_EQ(finished.load(), 2);
        finished = 0;
        EXPECT_EQ(failure_text([&] { p.run_pair(a, b); }), "B");
        EXPECT_EQ(finished.load(), 2);

        // Ranges: the lowest failing started index; the caller's last index
        // wins over all of them.
        FnTask range_task([&](uint64_t i) {
            finished++;
            if (i == 2 || i == 5) throw std::runtime_error("index " + std::to_string(i));
        });
        finished = 0;
        EXPECT_EQ(failure_text([&] { p.run_range(range_task, 0, 9); }), "index 2");
        EXPECT_EQ(finished.load(), 9);
        finished = 0;
        FnTask last_fails([&](uint64_t i) {
            finished++;
            if (i == 3 || i == 7) throw std::runtime_error("index " + std::to_string(i));
        });
        EXPECT_EQ(failure_text([&] { p.run_range(last_fails, 0, 8); }), "index 7");
        EXPECT_EQ(finished.load(), 8);

        // A failure inside a split range still comes back.
        finished = 0;
        FnTask deep([&](uint64_t i) {
            finished++;
            if (i == 500) throw std::runtime_error("index 500");
        });
        EXPECT_EQ(failure_text([&] { p.run_range(deep, 0, 1000); }), "index 500");
        EXPECT_EQ(finished.load(), 1000);
    }
}

TEST(PushPool, DispatcherRunsPairsRangesAndLaunches) {
    PushPool pool(true, {}, 2);
    PushPoolDispatcher dispatcher(pool);
    IndexCounter counter(100);
    FnTask task([&](uint64_t i) { counter.hit(i); });
    dispatcher.run_range(task, 0, 100);
    EXPECT_TRUE(counter.exactly(0, 100));

    std::atomic<uint64_t> sum{0};
    test::nested_sum(dispatcher, 0, 500, sum);
    EXPECT_EQ(sum.load(), 500u * 499u / 2);

    std::atomic<int> launched{0};
    FnTask one([&](uint64_t i) { launched += int(i); });
    AsyncHandle handle;
    dispatcher.launch(handle, one, 3);
    dispatcher.launch(handle, one, 4);
    release_async_operation(handle);
    EXPECT_EQ(launched.load(), 7);
}

TEST(PushPool, FrameworkMakesAPushPoolFromItsSettings) {
    auto framework = create_framework("pushpool");
    framework->WorkerThreads = 3;
    auto parallelizer = framework->make_parallelizer();
    auto* pool = dynamic_cast<PushPoolParallelizer*>(parallelizer.get());
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->pool().count(), 2u);
    EXPECT_EQ(&push_pool_framework_type(), &find_framework_type("pushpool"));
}

// A raw task (not an AsyncTask) that throws inside a worker ends the program.
// Two workers failing together still give one report and one ending.
TEST(PushPool, AWorkerTaskThatThrowsEndsTheProgramOnce) {
    test::ChildResult result = test::run_in_child([] {
        PushPool pool(false, {}, 2);
        std::atomic<int> arrived{0};
        FnTask failing([&](uint64_t i) {
            arrived++;
            while (arrived.load() < 2) std::this_thread::yield();
            throw_invalid_parameters("worker", "failed in " + std::to_string(i));
        });
        pool.push(failing, 1);
        pool.push(failing, 2);
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    EXPECT_EQ(result.exit_code, 1);
    const std::string banner = "PushPoolWorker: An exception was thrown from a task.";
    size_t first = result.output.find(banner);
    ASSERT_NE(first, std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(banner, first + 1), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("failed in "), std::string::npos) << result.output;
}

TEST(PushPool, AStandardExceptionInAWorkerIsPrintedAsASecondWarning) {
    test::ChildResult result = test::run_in_child([] {
        PushPool pool(false, {}, 1);
        FnTask failing([](uint64_t) { throw std::runtime_error("plain failure"); });
        pool.push(failing, 0);
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.output.find("PushPoolWorker: An exception was thrown from a task."), std::string::npos);
    EXPECT_NE(result.output.find("plain failure"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace kvp
