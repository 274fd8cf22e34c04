// The clocks of the overlap measurements: timed far arrays count every
// thread's transfers as disk time but only the calling thread's as blocked,
// and the timed launcher counts the calling thread's waits for its jobs as
// blocked, runs each job off the calling thread and hands a job's failure on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "platform/parallel/async_launcher.h"
#include "tuning/timed_far_memory.h"

namespace kvp {
namespace {

using test::InMemoryFarArray;

TEST(TimedFarMemory, CountsEveryThreadsTransfersButBlocksOnlyTheCallers) {
    TransferClock clock;
    InMemoryFarArray inner(4096);
    TimedFarArray timed(inner, clock);
    std::vector<unsigned char> buffer(4096, 7);

    // Another thread's transfers are disk time, not the caller's.
    std::thread([&] {
        timed.store(buffer.data(), 0, 1024);
        timed.gather(buffer.data(), 0, 64, 256, 4);
    }).join();
    EXPECT_EQ(clock.bytes.load(), 1024u + 4 * 64);
    EXPECT_GT(clock.io_ns.load(), 0);
    EXPECT_EQ(clock.blocked_ns.load(), 0);

    const int64_t io_before = clock.io_ns.load();
    timed.load(buffer.data(), 0, 512);
    timed.scatter(buffer.data(), 0, 32, 128, 8);
    EXPECT_EQ(clock.bytes.load(), 1024u + 4 * 64 + 512 + 8 * 32);
    EXPECT_GT(clock.blocked_ns.load(), 0);
    EXPECT_EQ(clock.blocked_ns.load(), clock.io_ns.load() - io_before);
}

TEST(TimedFarMemory, LauncherTimesTheCallersWaitsAndHandsFailuresOn) {
    TransferClock clock;
    TimedLauncher launcher(clock);
    std::atomic<bool> waiting{false};
    std::thread::id ran_on;
    AsyncSlot slot;

    // The job ends only once the caller is about to wait, so the wait is
    // never empty.
    launcher.dispatch(slot, [&] {
        ran_on = std::this_thread::get_id();
        while (!waiting.load()) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    waiting = true;
    slot.complete();
    EXPECT_NE(ran_on, std::this_thread::get_id());
    const int64_t first_wait = clock.blocked_ns.load();
    EXPECT_GT(first_wait, 0);
    EXPECT_EQ(clock.io_ns.load(), 0);

    // A dispatch into a busy slot waits for the job there first, and counts
    // that wait too; a job's failure raises from the completion.
    waiting = false;
    launcher.dispatch(slot, [&] {
        while (!waiting.load()) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    waiting = true;
    launcher.dispatch(slot, [] { throw StringException("job", "The job failed."); });
    EXPECT_GT(clock.blocked_ns.load(), first_wait);
    EXPECT_THROW(slot.complete(), StringException);
    EXPECT_FALSE(slot.busy());
}

}  // namespace
}  // namespace kvp
