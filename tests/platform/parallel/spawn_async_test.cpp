/*
 * Runs small ranges and pairs through SpawnParallelizer and AsyncParallelizer, and checks which
 * thread ran a task and which of several failures reaches the caller. Failing tasks throw a Marker
 * with their index, so the catch block can tell whose exception won. Where the order of failures
 * matters, one task waits on an atomic flag that another sets, so the outcome doesn't hang on
 * scheduling. Tasks write to captured locals without a lock, which needs the run calls to wait for
 * their threads before they return or throw.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "platform/parallel/spawn_async.h"
#include "test_tasks.h"

namespace {

using namespace kvp;
using kvp::test::make_task;
using kvp::test::wait_for_flag;

// Not derived from std::exception, so a caught Marker can only be one that a task here threw.
struct Marker {
    uint64_t index;
};

TEST(SpawnRange, OneThreadPerIndexButTheLast) {
    // The limit 64 is far above the three indices, so they aren't grouped into blocks.
    SpawnParallelizer p(64);
    std::vector<std::thread::id> ids(3);
    // Indices 10, 11 and 12 write slots 0, 1 and 2. Each task has a slot of its own, so no lock is
    // needed.
    auto task = make_task([&](uint64_t i) { ids[i - 10] = std::this_thread::get_id(); });
    p.run_range(task, 10, 13);
    EXPECT_NE(ids[0], std::this_thread::get_id());
    EXPECT_NE(ids[1], std::this_thread::get_id());
    // A thread id may be used again once its thread is joined, so this also needs both threads
    // started before either is joined.
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(ids[2], std::this_thread::get_id());
}

TEST(SpawnRange, LowestFailingStartedIndexWins) {
    SpawnParallelizer p(64);
    // Index 2 fails first in time; index 1 fails afterwards and still wins.
    std::atomic<bool> second_thrown{false};
    auto task = make_task([&](uint64_t i) {
        if (i == 1) {
            wait_for_flag(second_thrown);
            throw Marker{1};
        }
        // Indices 0 and 3 return normally. Index 3 is the caller's own, and its failure would
        // outrank those of the threads.
        if (i == 2) {
            second_thrown = true;
            throw Marker{2};
        }
    });
    try {
        p.run_range(task, 0, 4);
        FAIL() << "no exception";
    } catch (const Marker& m) {
        EXPECT_EQ(m.index, 1u);
    }
}

TEST(SpawnRange, CallersFailureWinsAfterEveryThreadIsJoined) {
    SpawnParallelizer p(64);
    std::atomic<bool> caller_threw{false};
    std::atomic<int> finished{0};
    auto task = make_task([&](uint64_t i) {
        if (i == 3) {
            caller_threw = true;
            throw Marker{3};
        }
        // Holds indices 0 to 2 back until the caller's index is about to throw, so they are still
        // running when it fails.
        wait_for_flag(caller_threw);
        finished++;
        throw Marker{i};
    });
    try {
        p.run_range(task, 0, 4);
        FAIL() << "no exception";
    } catch (const Marker& m) {
        EXPECT_EQ(m.index, 3u);
        // The count can only be relied on to be 3 if the caller's exception is held until all
        // three threads are done. Leaving earlier would also destroy locals they still use.
        EXPECT_EQ(finished.load(), 3);
    }
}

TEST(SpawnPair, CallerRunsBAndItsFailureWins) {
    SpawnParallelizer p(64);
    std::thread::id a_id, b_id;
    std::atomic<bool> b_done{false};
    auto a = make_task([&](uint64_t) {
        a_id = std::this_thread::get_id();
        // A gets past this only once B has run, so running A first on the caller would hang.
        wait_for_flag(b_done);
        throw Marker{0};
    });
    auto b = make_task([&](uint64_t) {
        b_id = std::this_thread::get_id();
        b_done = true;
        throw Marker{1};
    });
    try {
        p.run_pair(a, b);
        FAIL() << "no exception";
    } catch (const Marker& m) {
        EXPECT_EQ(m.index, 1u);
    }
    EXPECT_EQ(b_id, std::this_thread::get_id());
    EXPECT_NE(a_id, std::this_thread::get_id());

    auto quiet = make_task([](uint64_t) {});
    try {
        // b_done is still true from the first call, so A throws without waiting. With B quiet, the
        // thread's failure is the one raised.
        p.run_pair(a, quiet);
        FAIL() << "no exception";
    } catch (const Marker& m) {
        EXPECT_EQ(m.index, 0u);
    }
}

TEST(SpawnRange, ShortDispatchLimitSplitsIntoBlocks) {
    // With the limit 4, 5 indices run as 4 blocks of 2, 2, 1 and 0.
    SpawnParallelizer p(4);
    std::vector<std::atomic<int>> hits(5);
    // The blocks are 0 to 2, 2 to 4, 4 to 5 and an empty one at 5. The empty block must not call
    // the task, since hits has no slot 5.
    auto task = make_task([&](uint64_t i) { hits[i]++; });
    p.run_range(task, 0, 5);
    for (auto& h : hits) EXPECT_EQ(h.load(), 1);
    // A limit below 4 is kept as 4.
    EXPECT_EQ(SpawnParallelizer(2).MaxSequentialDispatch, 4u);
}

TEST(AsyncPair, CallerRunsAAndAsFailureWins) {
    AsyncParallelizer p(64, true);
    EXPECT_EQ(p.launch_policy, 1);
    EXPECT_EQ(AsyncParallelizer(64, false).launch_policy, 3);
    std::thread::id a_id, b_id;
    std::atomic<bool> b_thrown{false};
    auto a = make_task([&](uint64_t) {
        a_id = std::this_thread::get_id();
        // A throws after B has set its flag, so picking the earlier failure would give 1 instead
        // of 0.
        wait_for_flag(b_thrown);
        throw Marker{0};
    });
    auto b = make_task([&](uint64_t) {
        b_id = std::this_thread::get_id();
        b_thrown = true;
        throw Marker{1};
    });
    try {
        p.run_pair(a, b);
        FAIL() << "no exception";
    } catch (const Marker& m) {
        EXPECT_EQ(m.index, 0u);
    }
    EXPECT_EQ(a_id, std::this_thread::get_id());
    EXPECT_NE(b_id, std::this_thread::get_id());

    auto quiet = make_task([](uint64_t) {});
    try {
        p.run_pair(quiet, b);
        FAIL() << "no exception";
    } catch (const Marker& m) {
        EXPECT_EQ(m.index, 1u);
    }
}

TEST(AsyncRange, FirstFailureInTimeWins) {
    AsyncParallelizer p(64, true);
    // Index 2 fails first; the others, the caller's last index among them,
    // throw only once its thread has ended, so after its failure was
    // captured.
    static std::atomic<bool> first_captured;
    // A static keeps its value if the test runs again in the same process, so it is reset before
    // the tasks start.
    first_captured = false;
    struct SetOnThreadExit {
        ~SetOnThreadExit() { first_captured = true; }
    };
    auto task = make_task([&](uint64_t i) {
        if (i == 2) {
            // Constructed only in the thread that reaches this line, so the end of index 2's
            // thread is what sets the flag.
            thread_local SetOnThreadExit on_exit;
            (void)&on_exit;
            throw Marker{2};
        }
        wait_for_flag(first_captured);
        throw Marker{i};
    });
    try {
        p.run_range(task, 0, 4);
        FAIL() << "no exception";
    } catch (const Marker& m) {
        EXPECT_EQ(m.index, 2u);
    }
}

TEST(AsyncRange, OneIndexRunsOnTheCaller) {
    AsyncParallelizer p(64, true);
    std::thread::id id;
    auto task = make_task([&](uint64_t) { id = std::this_thread::get_id(); });
    p.run_range(task, 9, 10);
    EXPECT_EQ(id, std::this_thread::get_id());
    // The single index is not guarded: its failure passes straight through.
    auto failing = make_task([](uint64_t) { throw Marker{9}; });
    // The object is reused after the successful call.
    EXPECT_THROW(p.run_range(failing, 9, 10), Marker);
}

}  // namespace
