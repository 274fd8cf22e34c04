// The background-job machinery: FutureWaiter, AsyncSlot, the default
// AsyncLauncher and TaskEvent. Jobs that must still be running block on a
// promise the test sets; nothing here depends on timing.
#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/parallel/async_launcher.h"
#include "platform/parallel/task_event.h"

namespace kvp {
namespace {

// A job that runs until the test releases it.
struct HeldJob {
    std::promise<void> release;
    // get_future may be called only once on a promise, so the future is shared here and waited on
    // as often as needed. It must stay declared after release, which it is initialised from.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished{false};

    std::function<void()> job() {
        // The job captures this, so the HeldJob has to outlive it. The tests declare it before the
        // slot, which is therefore destroyed first.
        return [this] {
            released.wait();
            // Set only after the wait, so a true value proves that the job ran to its end and not
            // merely that it started.
            finished = true;
        };
    }
};

// True only when the action throws a future_error with the code no_state. A normal return or
// another future_error code gives false, and other exception types pass through to the test.
bool no_state(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::future_error& e) {
        return e.code() == std::future_errc::no_state;
    }
    return false;
}

TEST(AsyncSlot, WaitForZeroOnAnUnfinishedJobAnswersFalseAtOnce) {
    HeldJob held;
    AsyncLauncher launcher;
    AsyncSlot slot;
    launcher.dispatch(slot, held.job());
    ASSERT_TRUE(slot.busy());
    // The job cannot finish before set_value below, so these answers do not depend on scheduling.
    // A negative time counts like zero, and none of the polls may take the job out of the slot.
    EXPECT_FALSE(slot.active()->wait_for(0));
    EXPECT_FALSE(slot.active()->wait_for(-5));
    EXPECT_FALSE(slot.active()->try_get(0));
    EXPECT_TRUE(slot.busy());
    held.release.set_value();
    slot.active()->wait();
    EXPECT_TRUE(held.finished);
    EXPECT_TRUE(slot.active()->wait_for(0));
    slot.complete();
    EXPECT_FALSE(slot.busy());
}

TEST(AsyncSlot, TryGetOnAFailedJobRethrowsAndLeavesTheWaiterEmpty) {
    AsyncLauncher launcher;
    AsyncSlot slot;
    launcher.dispatch(slot, [] { throw std::runtime_error("job failed"); });
    // The slot owns the waiter, so this pointer is used only before slot.complete().
    SlotJob* waiter = slot.active();
    // wait() returns normally for a failed job. The exception stays stored until a call that
    // fetches the result, here try_get.
    waiter->wait();
    try {
        waiter->try_get(0);
        ADD_FAILURE() << "try_get did not rethrow";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "job failed");
    }
    // The result was taken: the waiter holds nothing any more.
    EXPECT_TRUE(no_state([&] { waiter->wait(); }));
    EXPECT_TRUE(no_state([&] { waiter->get(); }));
    EXPECT_TRUE(no_state([&] { waiter->wait_for(0); }));
    EXPECT_TRUE(no_state([&] { waiter->try_get(0); }));
    // Completing the slot then only empties it.
    slot.complete();
    EXPECT_FALSE(slot.busy());
}

TEST(AsyncSlot, CompleteRaisesTheFailureOnceAndEmptiesTheSlot) {
    AsyncLauncher launcher;
    AsyncSlot slot;
    launcher.dispatch(slot, [] { throw std::runtime_error("write failed"); });
    // The failure has to leave the slot empty as well as come out, or the second complete() would
    // raise it again and the slot could not take another job.
    EXPECT_THROW(slot.complete(), std::runtime_error);
    EXPECT_FALSE(slot.busy());
    EXPECT_NO_THROW(slot.complete());
    // The slot takes the next job.
    bool ran = false;
    // ran needs no atomic: it is read only after complete() has waited for the job.
    launcher.dispatch(slot, [&] { ran = true; });
    slot.complete();
    EXPECT_TRUE(ran);
}

TEST(AsyncSlot, ASlotWithAFinishedJobIsDestroyedWithoutWaiting) {
    std::atomic<int> runs{0};
    for (int i = 0; i < 8; i++) {
        AsyncLauncher launcher;
        AsyncSlot slot;
        launcher.dispatch(slot, [&] {
            runs++;
            // Jobs 1, 3, 5 and 7 fail, after they have counted themselves, so the total is still
            // 8. Capturing i by reference works because the job ends before the loop moves on.
            if (i % 2 == 1) throw std::runtime_error("dropped");
        });
        slot.active()->wait();
        // Goes out of scope busy: released, the failure dropped.
    }
    EXPECT_EQ(runs.load(), 8);
}

TEST(AsyncSlot, ASlotGoingOutOfScopeWaitsForItsJob) {
    HeldJob held;
    // Declared outside the block, so that it can be joined after the slot is gone.
    std::thread releaser;
    {
        AsyncLauncher launcher;
        AsyncSlot slot;
        launcher.dispatch(slot, held.job());
        // The release must come from another thread, since this one is about to block in the
        // slot's destructor.
        releaser = std::thread([&] { held.release.set_value(); });
    }
    // Checked before the join, so only the slot's destructor can have waited for the job.
    EXPECT_TRUE(held.finished);
    releaser.join();
}

TEST(AsyncSlot, DispatchOnABusySlotCompletesTheOldJobFirst) {
    AsyncLauncher launcher;
    AsyncSlot slot;
    std::vector<int> order;
    HeldJob held;
    // order has no lock. The test relies on dispatch finishing the first job before it starts the
    // second, which is also what makes the result {1, 2}.
    launcher.dispatch(slot, [&] {
        held.released.wait();
        order.push_back(1);
    });
    // The second dispatch blocks until the first job ends, so a separate thread has to release it.
    std::thread releaser([&] { held.release.set_value(); });
    launcher.dispatch(slot, [&] { order.push_back(2); });
    slot.complete();
    releaser.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(AsyncSlot, TheOldJobsFailurePropagatesFromDispatch) {
    AsyncLauncher launcher;
    AsyncSlot slot;
    HeldJob held;
    launcher.dispatch(slot, [&] {
        held.released.wait();
        throw std::runtime_error("earlier job failed");
    });
    std::thread releaser([&] { held.release.set_value(); });
    bool ran = false;
    try {
        launcher.dispatch(slot, [&] { ran = true; });
        ADD_FAILURE() << "dispatch did not raise";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "earlier job failed");
    }
    // Joined before the checks, on the path where dispatch raised as well, because destroying a
    // joinable std::thread ends the program.
    releaser.join();
    // The new job was never started and the slot is empty.
    EXPECT_FALSE(slot.busy());
    EXPECT_FALSE(ran);
}

TEST(FutureWaiter, AWaiterWithoutAJobFailsWithNoState) {
    // A default-constructed future has no shared state, the same condition a waiter is in once its
    // result was taken.
    FutureWaiter waiter{std::future<void>()};
    EXPECT_TRUE(no_state([&] { waiter.wait(); }));
    EXPECT_TRUE(no_state([&] { waiter.get(); }));
    EXPECT_TRUE(no_state([&] { waiter.wait_for(0); }));
    EXPECT_TRUE(no_state([&] { waiter.try_get(0); }));
}

TEST(FutureWaiter, ADeferredJobIsNeverReadyButRunsOnWait) {
    bool ran = false;
    FutureWaiter waiter(std::async(std::launch::deferred, [&] { ran = true; }));
    // For a deferred future std::future::wait_for reports deferred instead of ready and does not
    // start the function. get() then runs it on the calling thread, so ran needs no
    // synchronisation.
    EXPECT_FALSE(waiter.wait_for(0));
    EXPECT_FALSE(ran);
    waiter.get();
    EXPECT_TRUE(ran);
}

// ---------------------------------------------------------------------------

TEST(TaskEvent, KeepsTheFirstFailureAndRaisesItOnce) {
    TaskEvent event;
    event.keep_failure(std::make_exception_ptr(std::runtime_error("first")));
    event.keep_failure(std::make_exception_ptr(std::runtime_error("second")));
    event.signal();
    try {
        event.get();
        ADD_FAILURE() << "get did not raise";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    // Raising the failure clears it but not the signal, so done() stays true.
    EXPECT_NO_THROW(event.get());
    EXPECT_TRUE(event.done());
}

TEST(TaskEvent, FailuresFromManyThreadsYieldOne) {
    TaskEvent event;
    std::vector<std::thread> lanes;
    for (int i = 0; i < 4; i++) {
        // i is copied because the loop changes it while the lanes run. Which lane comes first is
        // open, so only the type of the failure is checked below.
        lanes.emplace_back([&, i] { event.keep_failure(std::make_exception_ptr(i)); });
    }
    for (auto& lane : lanes) lane.join();
    event.signal();
    EXPECT_THROW(event.get(), int);
    EXPECT_NO_THROW(event.get());
}

TEST(TaskEvent, AnUnsignalledEventAnswersFalseAtOnce) {
    TaskEvent event;
    EXPECT_FALSE(event.done());
    EXPECT_FALSE(event.wait_for(0));
    EXPECT_FALSE(event.wait_for(-1));
    EXPECT_FALSE(event.try_get(0));
    event.signal();
    EXPECT_TRUE(event.wait_for(0));
    EXPECT_TRUE(event.try_get(0));
}

TEST(TaskEvent, ASlotHoldsItAndCompletesThroughIt) {
    AsyncSlot slot;
    TaskEvent& event = slot.emplace<TaskEvent>();
    // Kept before the signal, so whoever wakes in complete() finds the failure already there.
    event.keep_failure(std::make_exception_ptr(std::runtime_error("lane failed")));
    std::thread lane([&] { event.signal(); });
    // complete() empties the slot that owns the event, so the reference must not be used after
    // this line, although the lane may still be returning from signal().
    EXPECT_THROW(slot.complete(), std::runtime_error);
    EXPECT_FALSE(slot.busy());
    lane.join();
}

TEST(TaskEvent, TheDestructorWaitsForTheSignallingThread) {
    // The owner wakes inside signal() and destroys the event at once: the
    // destructor holds it until signal() has let go of it.
    for (int i = 0; i < 200; i++) {
        auto event = std::make_unique<TaskEvent>();
        TaskEvent* signalled = event.get();
        // The lane gets a raw pointer by value, since event itself is reset while the lane may
        // still be inside signal().
        std::thread lane([signalled] { signalled->signal(); });
        event->wait();
        event.reset();
        lane.join();
    }
    // An event never signalled is destroyed without waiting.
    auto unsignalled = std::make_unique<TaskEvent>();
    unsignalled.reset();
}

}  // namespace
}  // namespace kvp
