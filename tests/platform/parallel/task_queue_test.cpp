/*
 * Exercises a queue whose entries wait under ordered tickets until a worker, or the caller that
 * queued them, runs them. The tests cover ranges, pairs, nesting, the worker limit, failures,
 * closing, ticket bounds and refused threads. TaskQueueTestAccess reads or plants entries under
 * the queue's own mutex, while gates and BusyWorker hold the workers still so that the queue can
 * be inspected at a known moment. A held worker must be let go before the queue is destroyed.
 */
#include "platform/parallel/task_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "platform/parallel/pool_test_util.h"

namespace kvp {

// Reads the queue's tickets and flags under its mutex.
struct TaskQueueTestAccess {
    // Returns a copy in queue order, so the lock is not held while the test compares the tickets.
    static std::vector<int64_t> tickets(TaskQueue& q) {
        std::lock_guard<std::mutex> lock(q.mutex_);
        std::vector<int64_t> out;
        for (const auto& entry : q.queue_) out.push_back(entry.first);
        return out;
    }
    static bool closed(TaskQueue& q) {
        std::lock_guard<std::mutex> lock(q.mutex_);
        return q.closed_;
    }
    // Plants an entry under a chosen ticket without going through dispatch, so no worker is
    // started for it. Only the task's address is stored: the task must outlive the entry.
    static void insert(TaskQueue& q, int64_t ticket, ParallelTask& task) {
        std::lock_guard<std::mutex> lock(q.mutex_);
        q.queue_.emplace(ticket, TaskQueue::Entry{&task, 0});
    }
    static void clear(TaskQueue& q) {
        std::lock_guard<std::mutex> lock(q.mutex_);
        q.queue_.clear();
    }
};

namespace {

using test::FnTask;
using test::Gate;
using test::IndexCounter;
using Access = TaskQueueTestAccess;

std::string queue_failure_text(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no failure";
}

// Keeps the queue's only worker busy until released.
class BusyWorker {
public:
    // The task uses started_ and gate_ through this, so the object must stay in place until the
    // worker has finished.
    explicit BusyWorker(TaskQueue& q) : task_([this](uint64_t) {
        started_ = true;
        gate_.wait();
    }), record_(task_) {
        // The constructor returns only after the worker has begun the task. Otherwise a test could
        // still find this entry in the queue or the worker free.
        q.dispatch(record_, 0);
        while (!started_.load()) std::this_thread::yield();
    }
    // Call this before the object goes out of scope: until the join returns, the worker may still
    // use the gate and the task.
    void release() {
        gate_.open();
        record_.join();
    }

private:
    // Members are built in this order. The flag and gate exist before the task that uses them, and
    // record_ comes last because it is made from task_.
    std::atomic<bool> started_{false};
    Gate gate_;
    FnTask task_;
    AsyncTask record_;
};

TEST(TaskQueue, RangesAndPairsRunEveryIndexOnceForEveryLimit) {
    struct Range {
        uint64_t start, end;
    };
    // {5, 3} ends below its start and has to run nothing, like {0, 0}.
    const Range ranges[] = {{0, 0}, {5, 3}, {7, 8}, {0, 2}, {0, 16}, {0, 17}, {3, 100}, {0, 1000}};
    for (uint64_t limit : {0, 1, 2, 3}) {
        TaskQueue q(limit);
        for (const Range& r : ranges) {
            IndexCounter counter(1000);
            FnTask task([&](uint64_t i) { counter.hit(i); });
            q.run_range(task, r.start, r.end);
            EXPECT_TRUE(counter.exactly(r.start, r.end)) << "limit " << limit << " range " << r.start << ".." << r.end;
        }
        std::atomic<int> a_ran{0}, b_ran{0};
        // Adding the index plus one makes a total of 1 mean a single run with index 0. A second
        // run or an index of 1 would give at least 2.
        FnTask a([&](uint64_t i) { a_ran += int(i) + 1; });
        FnTask b([&](uint64_t i) { b_ran += int(i) + 1; });
        q.run_pair(a, b);
        EXPECT_EQ(a_ran.load(), 1);
        EXPECT_EQ(b_ran.load(), 1);
        // A limit of 0 sets no fixed number of workers, so there is nothing to compare with.
        if (limit != 0) {
            EXPECT_LE(q.thread_count(), limit);
        }
    }
}

TEST(TaskQueue, NestedCallsCannotDeadlockWithFewWorkers) {
    for (uint64_t limit : {0, 1, 2}) {
        TaskQueue q(limit);
        std::atomic<uint64_t> sum{0};
        // The sum of 0 to 2999 is 4,498,500. With one or two workers, callers that only waited for
        // their queued halves would soon block every thread, so a waiting caller has to run
        // entries itself.
        test::nested_sum(q, 0, 3000, sum);
        EXPECT_EQ(sum.load(), 3000u * 2999u / 2) << "limit " << limit;

        // Ranges inside ranges.
        IndexCounter counter(400);
        FnTask inner_outer([&](uint64_t i) {
            // Outer index i and inner index j hit slot i * 20 + j, from 0 up to 19 * 20 + 19 =
            // 399, so each of the 400 slots is due exactly one hit.
            FnTask inner([&](uint64_t j) { counter.hit(i * 20 + j); });
            q.run_range(inner, 0, 20);
        });
        q.run_range(inner_outer, 0, 20);
        EXPECT_TRUE(counter.exactly(0, 400));
        if (limit != 0) {
            EXPECT_LE(q.thread_count(), limit);
        }
    }
}

TEST(TaskQueue, ARangeQueuesItsEntriesAheadOfEverythingAndStartsWorkers) {
    struct Case {
        bool preloaded;  // an entry already waits under ticket 10
        std::vector<int64_t> tickets;
    };
    // A range of 5 keeps index 0 on the caller and queues 4 entries. An empty queue gives them
    // tickets 0 to 3. With 10 waiting they get 6 to 9, just below the lowest, so they are served
    // first.
    const Case cases[] = {{false, {0, 1, 2, 3}}, {true, {6, 7, 8, 9, 10}}};
    for (const Case& c : cases) {
        Gate hooks;
        FnTask preloaded([](uint64_t) {});
        // The hook stops each new worker before it can take an entry, so index 0 sees the queue
        // still full. The gate is declared before the queue and so outlives it.
        TaskQueue q(0, [&](uint64_t) { hooks.wait(); });
        if (c.preloaded) Access::insert(q, 10, preloaded);

        IndexCounter counter(5);
        std::vector<int64_t> seen;
        uint64_t threads_seen = 0;
        FnTask task([&](uint64_t i) {
            if (i == 0) {
                // The caller's own index: the workers are still in their hook.
                seen = Access::tickets(q);
                threads_seen = q.thread_count();
            }
            counter.hit(i);
        });
        q.run_range(task, 0, 5);
        EXPECT_EQ(seen, c.tickets);
        // Four entries start four workers, and the preloaded entry adds none.
        EXPECT_EQ(threads_seen, 4u);
        EXPECT_TRUE(counter.exactly(0, 5));
        // The range has returned with the workers still held, so the caller ran all five indices
        // itself. Without this the workers would never leave the hook.
        hooks.open();
    }
}

TEST(TaskQueue, WorkerLimitIsNeverExceeded) {
    TaskQueue q(2);
    std::vector<std::thread::id> ids(10);
    FnTask task([&](uint64_t i) { ids[i] = std::this_thread::get_id(); });
    // Rounds share one queue, so workers added by each range would pile up past the limit.
    for (int round = 0; round < 20; round++) q.run_range(task, 0, 10);
    EXPECT_LE(q.thread_count(), 2u);
}

TEST(TaskQueue, APairWhoseQueuedTaskFindsNoWorkerRunsItOnTheCaller) {
    TaskQueue q(1);
    // With a limit of 1 and its worker held, nothing queued below can run on another thread.
    BusyWorker busy(q);
    std::thread::id b_thread;
    FnTask a([](uint64_t) {});
    FnTask b([&](uint64_t) { b_thread = std::this_thread::get_id(); });
    q.run_pair(a, b);
    EXPECT_EQ(b_thread, std::this_thread::get_id());

    // A range whose entries find no worker is served entirely here, in order.
    std::vector<uint64_t> order;
    // The unlocked push_back is valid only because every index runs on the caller.
    FnTask task([&](uint64_t i) { order.push_back(i); });
    q.run_range(task, 0, 6);
    EXPECT_EQ(order, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(Access::tickets(q).empty());
    busy.release();
}

TEST(TaskQueue, FailuresReachTheCallerAfterTheJoin) {
    for (uint64_t limit : {0, 1}) {
        TaskQueue q(limit);
        std::atomic<int> finished{0};
        FnTask quiet([&](uint64_t) { finished++; });
        FnTask a([&](uint64_t) {
            finished++;
            throw std::runtime_error("A");
        });
        FnTask b([&](uint64_t) {
            finished++;
            throw std::runtime_error("B");
        });
        finished = 0;
        // B is the queued task, so its failure has to come back through the join, whichever thread
        // ran it.
        EXPECT_EQ(queue_failure_text([&] { q.run_pair(quiet, b); }), "B");
        EXPECT_EQ(finished.load(), 2);
        finished = 0;
        EXPECT_EQ(queue_failure_text([&] { q.run_pair(a, quiet); }), "A");

        // The lowest failing queued index wins.
        finished = 0;
        FnTask range_task([&](uint64_t i) {
            finished++;
            // Index 0, the caller's own, must succeed here: if it failed, the entries still queued
            // would be taken back unrun and the count would fall short of 9.
            if (i == 3 || i == 6) throw std::runtime_error("index " + std::to_string(i));
        });
        EXPECT_EQ(queue_failure_text([&] { q.run_range(range_task, 0, 9); }), "index 3");
        EXPECT_EQ(finished.load(), 9);
    }
}

// The caller's own task fails while its entries still wait in the queue and
// the only worker is busy until the call returns: the caller takes its entries
// back instead of waiting for them for ever.
TEST(TaskQueue, ACallerWhoseOwnTaskFailsTakesBackItsQueuedEntries) {
    TaskQueue q(1);
    BusyWorker busy(q);

    std::atomic<int> queued_ran{0};
    FnTask range_task([&](uint64_t i) {
        // Index 0 is the caller's own. Its failure leaves indices 1 to 3 in the queue, where the
        // held worker can't reach them.
        if (i == 0) throw std::runtime_error("own index");
        queued_ran++;
    });
    EXPECT_EQ(queue_failure_text([&] { q.run_range(range_task, 0, 4); }), "own index");

    FnTask a([](uint64_t) { throw std::runtime_error("own task"); });
    FnTask b([&](uint64_t) { queued_ran++; });
    EXPECT_EQ(queue_failure_text([&] { q.run_pair(a, b); }), "own task");

    // Entries taken back are dropped, not run: neither the three of the range nor b of the pair
    // has counted.
    EXPECT_EQ(queued_ran.load(), 0);
    EXPECT_TRUE(Access::tickets(q).empty());
    busy.release();
}

TEST(TaskQueue, DispatchAfterDestructionHasBegunFails) {
    auto q = std::make_unique<TaskQueue>(1);
    // The probe needs its own pointer, since reset() clears the unique_ptr before it deletes the
    // queue.
    TaskQueue* raw = q.get();
    std::string function, message;
    FnTask noop([](uint64_t) {});
    FnTask probe([&](uint64_t) {
        while (!Access::closed(*raw)) std::this_thread::yield();
        try {
            raw->dispatch(noop, 0);
        } catch (const InvalidParametersException& e) {
            function = e.function;
            message = e.message;
        }
    });
    AsyncTask record(probe);
    q->dispatch(record, 0);
    // Destruction sets the closed flag that the probe is waiting for. The queue's mutex and flag
    // must stay alive until the probe's dispatch has failed.
    q.reset();
    record.join();
    // The worker writes both strings, so they are read only after the join. The error names
    // push_back(), although the probe called dispatch().
    EXPECT_EQ(function, "TaskQueue::push_back()");
    EXPECT_EQ(message, "Queue is closed.");
}

TEST(TaskQueue, TicketsRefuseToOverflowAtEitherEnd) {
    FnTask noop([](uint64_t) {});
    {
        TaskQueue q;
        // A dispatched entry goes behind the last one, and no ticket is left above the maximum.
        Access::insert(q, std::numeric_limits<int64_t>::max(), noop);
        try {
            q.dispatch(noop, 0);
            ADD_FAILURE() << "no failure";
        } catch (const LimitExceededException& e) {
            EXPECT_EQ(e.function, "TaskQueue::dispatch()");
            EXPECT_EQ(e.message, "ID limit exceeded.");
        }
        // The refused entry was not added: only the planted one remains.
        EXPECT_EQ(Access::tickets(q).size(), 1u);
        Access::clear(q);
    }
    struct Case {
        int64_t lowest;
        uint64_t range;  // 0: run_pair
        bool fails;
    };
    const int64_t min = std::numeric_limits<int64_t>::min();
    // A pair queues one entry below the lowest ticket: from min there is no room, from min + 1 it
    // gets min. A range of 5 queues four: from min + 3 the last would need min - 1, while from min
    // + 4 they fit exactly, down to min.
    const Case cases[] = {{min, 0, true}, {min + 1, 0, false}, {min + 3, 5, true}, {min + 4, 5, false}};
    for (const Case& c : cases) {
        TaskQueue q;
        Access::insert(q, c.lowest, noop);
        std::atomic<int> ran{0};
        FnTask task([&](uint64_t) { ran++; });
        bool failed = false;
        try {
            if (c.range == 0) {
                q.run_pair(task, task);
            } else {
                q.run_range(task, 0, c.range);
            }
        } catch (const LimitExceededException& e) {
            failed = true;
            EXPECT_EQ(e.function, "TaskQueue::push_back()");
            EXPECT_EQ(e.message, "ID limit exceeded.");
        }
        EXPECT_EQ(failed, c.fails) << c.lowest - min;
        // On failure not even the caller's own task has run, so the tickets are checked before any
        // work starts. The planted noop isn't counted.
        EXPECT_EQ(ran.load(), c.fails ? 0 : (c.range == 0 ? 2 : int(c.range)));
    }
}

TEST(TaskQueue, StartHookRunsOncePerWorkerWithItsNumber) {
    std::mutex mutex;
    std::vector<uint64_t> numbers;
    {
        TaskQueue q(3, [&](uint64_t n) {
            std::lock_guard<std::mutex> lock(mutex);
            numbers.push_back(n);
        });
        // The short sleep keeps a range going long enough for workers to start and take part.
        FnTask task([](uint64_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
        for (int round = 0; round < 5; round++) q.run_range(task, 0, 8);
        EXPECT_LE(q.thread_count(), 3u);
    }
    // The inner block has destroyed the queue, so no hook can still be adding numbers.
    std::sort(numbers.begin(), numbers.end());
    // Sorted numbers must read 0, 1, 2 with no gap or repeat. This also holds if fewer than three
    // workers were started.
    for (uint64_t i = 0; i < numbers.size(); i++) EXPECT_EQ(numbers[i], i);
}

TEST(TaskQueue, EmptyAndSingleIndexRangesStartNoWorker) {
    struct Case {
        uint64_t start, end;
        std::vector<uint64_t> ran;
    };
    const Case cases[] = {{5, 5, {}}, {5, 6, {5}}};
    for (const Case& c : cases) {
        TaskQueue q;
        std::vector<uint64_t> ran;
        std::vector<std::thread::id> threads;
        FnTask task([&](uint64_t i) {
            // No lock is needed as long as the index runs on the caller, which the thread check
            // below confirms.
            ran.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
        q.run_range(task, c.start, c.end);
        EXPECT_EQ(ran, c.ran) << c.start << ".." << c.end;
        for (std::thread::id id : threads) EXPECT_EQ(id, std::this_thread::get_id());
        EXPECT_EQ(q.thread_count(), 0u);
        EXPECT_TRUE(Access::tickets(q).empty());
    }
}

// A queue that has no worker and can start none would leave a dispatched
// task queued for ever, and whoever waits for it with it.
TEST(TaskQueue, DispatchThatCanStartNoWorkerRunsTheTaskOnTheCaller) {
    TaskQueue q;
    std::thread::id ran_on;
    FnTask task([&](uint64_t i) {
        EXPECT_EQ(i, 7u);
        ran_on = std::this_thread::get_id();
    });
    AsyncTask record(task);
    {
        test::NoNewThreads refused;
        q.dispatch(record, 7);
        // The record is ready as soon as dispatch returns, because the task ran inside the call. A
        // queued task would leave the join below waiting for ever.
        EXPECT_TRUE(record.ready());
    }
    record.join();
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_EQ(q.thread_count(), 0u);
    EXPECT_TRUE(Access::tickets(q).empty());

    // The same through a handle, whose next launch joins the first.
    AsyncHandle handle;
    // A plain int is enough, as both launches run on this thread.
    int runs = 0;
    FnTask counted([&](uint64_t) { runs++; });
    {
        test::NoNewThreads refused;
        q.launch(handle, counted, 0);
        // This launch first joins the one already in the handle, which returns only because that
        // one has finished.
        q.launch(handle, counted, 0);
    }
    release_async_operation(handle);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(q.thread_count(), 0u);
}

// With a worker already running, a refused extra worker changes nothing: the
// entry waits for that worker and never runs on the caller.
TEST(TaskQueue, DispatchWhoseExtraWorkerIsRefusedWaitsForTheRunningOne) {
    TaskQueue q;
    BusyWorker busy(q);
    std::thread::id ran_on;
    FnTask task([&](uint64_t) { ran_on = std::this_thread::get_id(); });
    AsyncTask record(task);
    {
        test::NoNewThreads refused;
        q.dispatch(record, 0);
    }
    // Checked before the release, while the only worker is held: the entry must still be waiting,
    // not run by the caller.
    EXPECT_EQ(Access::tickets(q).size(), 1u);
    busy.release();
    // The worker writes ran_on, so the join has to come before it is read.
    record.join();
    EXPECT_NE(ran_on, std::this_thread::get_id());
    EXPECT_EQ(q.thread_count(), 1u);
}

TEST(TaskQueue, FrameworkMakesATaskQueue) {
    auto framework = create_framework("taskqueue");
    // Compares addresses: the lookup by name must return the very same type object, not an equal
    // one.
    EXPECT_EQ(&task_queue_framework_type(), &find_framework_type("taskqueue"));
    auto parallelizer = framework->make_parallelizer();
    // ASSERT leaves the test on a null pointer, which the next line would dereference.
    ASSERT_NE(dynamic_cast<TaskQueue*>(parallelizer.get()), nullptr);
    // A new queue has no workers until something is queued.
    EXPECT_EQ(dynamic_cast<TaskQueue*>(parallelizer.get())->thread_count(), 0u);
}

}  // namespace
}  // namespace kvp
