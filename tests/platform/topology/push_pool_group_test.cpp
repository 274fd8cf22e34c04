/*
 * Checks that tasks given to a PushPoolGroup run on workers confined to the group's cores, and
 * what replacing the pool does to the threads. run_and_look launches a few indices and notes in
 * Seen which threads ran them and with what affinity. Thread counts are compared with a figure
 * taken before the group exists, because its constructor already starts a worker.
 */
#include "platform/topology/push_pool_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "platform/parallel/pool_test_util.h"
#include "platform/parallel/thread_start.h"
#include "platform/system/numa_fixture.h"

namespace kvp {
namespace {

using test::FnTask;
using test::IndexCounter;

// The cores the calling thread may run on.
std::set<uint64_t> own_affinity() {
    return test::allowed_cores();
}

// The cores each thread that ran an index of [0, n) was allowed, and the
// threads themselves.
struct Seen {
    std::mutex mutex;
    // Equal affinities collapse into one entry, so a single entry means that the indices all saw
    // the same cores.
    std::set<std::set<uint64_t>> affinities;
    std::set<std::thread::id> threads;
};

// The task and the handle are locals, and callers read Seen afterwards without its mutex, so no
// launch may still be running on return. Each one is released before the handle serves the next.
void run_and_look(PushPoolGroup& group, uint64_t n, Seen& seen) {
    FnTask task([&](uint64_t) {
        std::set<uint64_t> cores = own_affinity();
        std::lock_guard<std::mutex> lock(seen.mutex);
        seen.affinities.insert(cores);
        seen.threads.insert(std::this_thread::get_id());
    });
    AsyncHandle handle;
    for (uint64_t i = 0; i < n; i++) {
        group.launch(handle, task, i);
        release_async_operation(handle);
    }
}

// Takes the core from the set the process may use, since pinning to one outside it would fail. An
// empty set is reported and gives 0, as rbegin() must not be dereferenced there.
uint64_t one_allowed_core() {
    std::set<uint64_t> cores = test::allowed_cores();
    EXPECT_FALSE(cores.empty());
    return cores.empty() ? 0 : *cores.rbegin();
}

TEST(PushPoolGroup, StartsOneWorkerPinnedToTheGroup) {
    const std::set<uint64_t> mine = own_affinity();
    const uint64_t core = one_allowed_core();
    const uint64_t before = threads_running();
    PushPoolGroup group{SchedulingGroup(core)};
    EXPECT_EQ(group.pool().count(), 1u);
    EXPECT_EQ(threads_running(), before + 1);
    EXPECT_EQ(group.group().cores(), std::set<uint64_t>{core});

    Seen seen;
    run_and_look(group, 4, seen);
    EXPECT_EQ(seen.affinities, std::set<std::set<uint64_t>>{{core}});
    EXPECT_EQ(seen.threads.count(std::this_thread::get_id()), 0u);
    // The caller keeps its own affinity.
    EXPECT_EQ(own_affinity(), mine);
}

TEST(PushPoolGroup, ResetTwiceLeavesOnlyTheSecondPoolsWorkers) {
    const uint64_t core = one_allowed_core();
    const uint64_t before = threads_running();
    PushPoolGroup group{SchedulingGroup(core)};

    // The constructor's single worker is replaced, not added to, hence before + 3 and not before +
    // 4.
    group.reset_pool(3);
    EXPECT_EQ(group.pool().count(), 3u);
    EXPECT_EQ(threads_running(), before + 3);
    PushPool* first = &group.pool();

    group.reset_pool(2);
    // A pool freed before its successor was allocated could pass on its address, so this relies on
    // the new pool being made first.
    EXPECT_NE(&group.pool(), first);
    EXPECT_EQ(group.pool().count(), 2u);
    // The three workers of the first pool are joined; two new ones run.
    EXPECT_EQ(threads_running(), before + 2);

    Seen seen;
    run_and_look(group, 6, seen);
    EXPECT_EQ(seen.affinities, std::set<std::set<uint64_t>>{{core}});

    // Pairs and ranges run through the new pool.
    IndexCounter counter(50);
    FnTask task([&](uint64_t i) { counter.hit(i); });
    group.run_range(task, 0, 50);
    EXPECT_TRUE(counter.exactly(0, 50));
    std::atomic<int> pair{0};
    FnTask a([&](uint64_t) { pair += 1; });
    FnTask b([&](uint64_t) { pair += 2; });
    // The tasks add different amounts, so a skipped one shows: 1 or 2 in place of 3.
    group.run_pair(a, b);
    EXPECT_EQ(pair.load(), 3);
}

TEST(PushPoolGroup, ARefusedResetKeepsThePoolItHad) {
    const uint64_t before = threads_running();
    PushPoolGroup group{SchedulingGroup(one_allowed_core())};
    group.reset_pool(2);
    PushPool* kept = &group.pool();
    bool raised = false;
    try {
        // Lives in the try block alone, so it is gone before the handler and the later launches
        // run.
        test::NoNewThreads refused;
        group.reset_pool(4);
    } catch (const SystemException&) {
        raised = true;
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(&group.pool(), kept);
    EXPECT_EQ(group.pool().count(), 2u);
    // The new pool's workers started before the refusal are gone again.
    EXPECT_EQ(threads_running(), before + 2);

    Seen seen;
    run_and_look(group, 3, seen);
    EXPECT_FALSE(seen.threads.empty());
    EXPECT_EQ(seen.threads.count(std::this_thread::get_id()), 0u);
}

TEST(PushPoolGroup, AnEmptyGroupRunsItsWorkersUnpinned) {
    PushPoolGroup group{SchedulingGroup()};
    group.reset_pool(0);
    EXPECT_EQ(group.pool().count(), 0u);
    Seen seen;
    run_and_look(group, 2, seen);
    // The first launch added a worker; it kept the process's cores.
    EXPECT_EQ(group.pool().count(), 1u);
    // A new thread inherits the affinity of its creator, so an unpinned worker reports the same
    // set as this thread.
    EXPECT_EQ(seen.affinities, std::set<std::set<uint64_t>>{own_affinity()});
}

}  // namespace
}  // namespace kvp
