/*
 * Tests how a failure raised inside a task travels back to the caller that waits for it. A slot
 * keeps the first exception it captures; check raises it again, and destroying a slot whose
 * failure was not checked ends the program unless another exception is already unwinding. Task
 * wrappers, async tasks and thread tasks carry failures in the same way, and the dispatchers below
 * drive launch, run_pair and run_range with real threads, inline calls or refusals. Thrown markers
 * carry an id that tells which failure arrived. Where order between threads matters, flags force
 * it, not sleeps.
 */
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "platform/parallel/task_wrappers.h"
#include "support/child_process.h"
#include "test_tasks.h"

namespace {

using namespace kvp;
using kvp::test::make_task;
using kvp::test::run_in_child;
using kvp::test::wait_for_flag;

// Not derived from std::exception, so catching it shows that the exact type thrown comes back and
// not a translation of it.
struct WrapperMarker {
    int id;
};

// Throws and captures in one place because the capture works on the exception being handled, which
// exists just inside a catch block. The slot takes id if it was empty; otherwise it keeps its
// earlier failure.
void capture(ExceptionSlot& slot, int id) {
    try {
        throw WrapperMarker{id};
    } catch (...) {
        capture_current_exception(slot);
    }
}

// Dispatch runs the task on a new thread; the threads are joined when the
// dispatcher goes away.
class ThreadDispatcher final : public DispatchingParallelizer {
public:
    // Takes no lock, so all calls to dispatch must have returned before destruction begins. A task
    // still running is waited for and must be able to finish without further help from the test.
    ~ThreadDispatcher() override {
        for (auto& t : threads_) t.join();
    }
    void dispatch(ParallelTask& task, uint64_t index) override {
        dispatches++;
        // Guards the vector in case dispatch is entered from several threads, as when a running
        // task dispatches more work.
        std::lock_guard<std::mutex> lock(mutex_);
        // The task is captured by reference and must outlive its run; the index is copied because
        // the parameter is gone once dispatch returns.
        threads_.emplace_back([&task, index] { task.run(index); });
    }
    std::atomic<int> dispatches{0};

private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

// Dispatch runs the task at once on the calling thread and records which
// indices were dispatched outside any dispatched task.
class InlineDispatcher final : public DispatchingParallelizer {
public:
    void dispatch(ParallelTask& task, uint64_t index) override {
        // Depth is above zero while a dispatched task runs, so what that task dispatches in turn
        // raises total but stays out of top_level.
        if (depth_ == 0) top_level.push_back(index);
        total++;
        depth_++;
        task.run(index);
        depth_--;
    }
    std::vector<uint64_t> top_level;
    int total = 0;

private:
    int depth_ = 0;
};

class RefusingDispatcher final : public DispatchingParallelizer {
public:
    // Throws before touching the task, so the run that would report completion never happens.
    void dispatch(ParallelTask&, uint64_t) override { throw InvalidParametersException("dispatch", "refused"); }
};

// ---------------------------------------------------------------------------
// Exception slots

TEST(TaskWrappersSlot, FirstFailureWinsAndCheckKeepsTheClass) {
    ExceptionSlot slot;
    EXPECT_FALSE(slot.has_failure());
    capture(slot, 1);
    capture(slot, 2);
    EXPECT_TRUE(slot.has_failure());
    // Two rounds show that check does not consume the failure: marker 1 is raised both times, and
    // marker 2, captured later, was dropped.
    for (int round = 0; round < 2; round++) {
        try {
            slot.check();
            FAIL() << "no exception";
        } catch (const WrapperMarker& m) {
            EXPECT_EQ(m.id, 1);
        }
    }
    EXPECT_TRUE(slot.checked());

    ExceptionSlot library;
    try {
        throw BufferTooSmallException("op", 4, 8);
    } catch (...) {
        capture_current_exception(library);
    }
    try {
        library.check();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        // The exception is caught by its base class, yet reports the derived name, so capturing
        // and raising it again did not slice the object.
        EXPECT_STREQ(e.get_typename(), "BufferTooSmallException");
    }
}

TEST(TaskWrappersSlot, ConcurrentFailuresLeaveExactlyOne) {
    for (int round = 0; round < 20; round++) {
        ExceptionSlot slot;
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int id = 0; id < 4; id++) {
            // The id is captured by value since the loop changes it, while go and slot are shared.
            // The threads hold at the flag so that their captures overlap as closely as possible.
            threads.emplace_back([&, id] {
                wait_for_flag(go);
                capture(slot, id);
            });
        }
        go = true;
        for (auto& t : threads) t.join();
        try {
            slot.check();
            FAIL() << "no exception";
        } catch (const WrapperMarker& m) {
            // Any of the four ids may win the race; the rule tested is that one whole marker
            // survives.
            EXPECT_GE(m.id, 0);
            EXPECT_LT(m.id, 4);
        }
    }
}

TEST(TaskWrappersSlot, CheckWhileUnwindingRaisesNothing) {
    // Held by pointer so that the test picks the moment of destruction, after the checks on its
    // state.
    auto slot = std::make_unique<ExceptionSlot>();
    capture(*slot, 1);
    struct CheckOnExit {
        ExceptionSlot& slot;
        // Runs while "first" is unwinding. Destructors are noexcept by default, so if check raised
        // the stored marker here the process would terminate.
        ~CheckOnExit() { slot.check(); }
    };
    try {
        CheckOnExit guard{*slot};
        throw std::runtime_error("first");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    // Check counts as done even though it had to stay silent, which is what makes the destruction
    // below harmless while marker 1 is still stored.
    EXPECT_TRUE(slot->checked());
    slot.reset();  // checked: not fatal
}

TEST(TaskWrappersSlot, EmptyUncheckedSlotIsNotFatal) {
    { ExceptionSlot slot; }
    {
        auto quiet = make_task([](uint64_t) {});
        TaskWrapper wrapper(quiet);
        // Nothing is thrown, so there is no failure to lose and the wrapper may be destroyed
        // without a check.
        wrapper.run(0);
    }
    SUCCEED();
}

// Each body loses a failure by destroying its holder unchecked, which ends the process, so it runs
// in a child whose exit code and output the test can inspect. Exit code 1 with signal 0 means an
// ordinary exit, not an abort.
TEST(TaskWrappersSlot, UncheckedFailureEndsTheProgram) {
    struct Case {
        const char* name;
        void (*body)();
    };
    const Case cases[] = {
        {"slot", [] {
             ExceptionSlot slot;
             capture(slot, 1);
         }},
        {"wrapper", [] {
             auto failing = make_task([](uint64_t) { throw std::logic_error("lost"); });
             TaskWrapper wrapper(failing);
             // The logic_error does not leave run; the wrapper stores it, and the end of this
             // scope destroys the wrapper unchecked.
             wrapper.run(0);
         }},
        {"worker thread", [] {
             // The slot dies on a second thread, so the exit has to take down the whole process
             // and not just that thread.
             std::thread worker([] {
                 ExceptionSlot slot;
                 capture(slot, 2);
             });
             worker.join();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run_in_child([&] {
            Console::color_enabled = false;
            c.body();
        });
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.term_signal, 0);
        EXPECT_NE(result.output.find("Exceptions not handled!"), std::string::npos) << result.output;
    }
}

// The slot is destroyed by the unwinding of "leaving". Ending the program there would hide the
// exception already on its way out, so the stored marker gives way to it.
TEST(TaskWrappersSlot, UncheckedFailureDuringUnwindingIsNotFatal) {
    auto result = run_in_child([] {
        ExceptionSlot slot;
        capture(slot, 1);
        throw std::runtime_error("leaving");
    });
    // The escaping exception reaches the child's own handler (125), not the
    // fatal report.
    EXPECT_EQ(result.exit_code, 125);
    EXPECT_EQ(result.output.find("Exceptions not handled!"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Events and async tasks

TEST(TaskWrappersEvent, WaitForTimesOutUntilSignalled) {
    auto quiet = make_task([](uint64_t) {});
    AsyncTask task(quiet);
    EXPECT_FALSE(task.ready());
    // A zero timeout polls: false before the run, and true after it without any waiting.
    EXPECT_FALSE(task.join_for(0));
    EXPECT_FALSE(task.wait_for(1));
    task.run(0);
    EXPECT_TRUE(task.join_for(0));
    EXPECT_TRUE(task.wait_for(1000000));
}

TEST(TaskWrappersEvent, WaitReturnsOnceAnotherThreadSignals) {
    for (int round = 0; round < 50; round++) {
        CompletionEvent event;
        // The signal may come before or after wait is entered; repeated rounds give both orders a
        // chance, and neither may hang.
        std::thread signaller([&] { event.signal(); });
        event.wait();
        EXPECT_TRUE(event.ready());
        signaller.join();
    }
    // Destroying right after wait is safe: destruction waits for signal to
    // leave the event.
    for (int round = 0; round < 50; round++) {
        auto event = std::make_unique<CompletionEvent>();
        // Captures the raw pointer because the owner is reset while this thread may still be
        // inside signal; the thread is joined only after the event is gone.
        std::thread signaller([e = event.get()] { e->signal(); });
        event->join();
        event.reset();
        signaller.join();
    }
}

TEST(TaskWrappersEvent, AsyncTaskJoinRaisesItsFailure) {
    auto failing = make_task([](uint64_t i) { throw WrapperMarker{static_cast<int>(i)}; });
    AsyncTask task(failing);
    // Passing index 7 and reading it back as the marker's id shows that the wrapper hands the
    // index on unchanged.
    std::thread runner([&] { task.run(7); });
    try {
        task.join();
        FAIL() << "no exception";
    } catch (const WrapperMarker& m) {
        EXPECT_EQ(m.id, 7);
    }
    runner.join();
}

TEST(TaskWrappersEvent, SemaphoreReleaseFreesOneUse) {
    CountingSemaphore semaphore(1);
    // Starts full, with 1 use of a limit of 1, so the waiter cannot pass until release brings the
    // count to 0. It then takes the use itself and the count ends at 1. If release runs first, the
    // waiter finds 0 and passes at once, with the same result.
    semaphore.in_use = 1;
    std::thread waiter([&] {
        std::unique_lock<std::mutex> lock(semaphore.mutex);
        semaphore.condition.wait(lock, [&] { return semaphore.in_use < semaphore.limit; });
        semaphore.in_use++;
    });
    semaphore.release();
    waiter.join();
    EXPECT_EQ(semaphore.in_use, 1u);
}

// ---------------------------------------------------------------------------
// Thread tasks

TEST(TaskWrappersThread, RunsOnItsOwnThreadAndCapturesTheFailure) {
    std::thread::id seen;
    auto task = make_task([&](uint64_t i) {
        seen = std::this_thread::get_id();
        throw WrapperMarker{static_cast<int>(i)};
    });
    // Raw storage for an object that start builds in place, hence the alignment and the explicit
    // destructor call further down.
    alignas(ThreadTask) unsigned char storage[sizeof(ThreadTask)];
    ThreadTask* element = ThreadTask::start(storage, 0, task, 5);
    // Join waits but does not raise the failure; the check on the slot does that. It also makes
    // reading seen safe, as the other thread has finished writing it.
    element->join();
    EXPECT_NE(seen, std::this_thread::get_id());
    try {
        element->slot.check();
        FAIL() << "no exception";
    } catch (const WrapperMarker& m) {
        EXPECT_EQ(m.id, 5);
    }
    // Must come after the check, since destroying an unchecked failure would end the program.
    element->~ThreadTask();

    // Destruction joins a thread that was never joined.
    std::atomic<int> runs{0};
    auto counting = make_task([&](uint64_t) { runs++; });
    {
        ThreadTask element2;
        element2.start(0, counting, 0);
    }
    EXPECT_EQ(runs.load(), 1);
}

// ---------------------------------------------------------------------------
// Dispatching

TEST(TaskWrappersDispatch, LaunchRaisesThePreviousFailureAndLeavesTheHandleEmpty) {
    ThreadDispatcher dispatcher;
    AsyncHandle handle;
    auto failing = make_task([](uint64_t i) { throw WrapperMarker{static_cast<int>(i)}; });
    auto quiet = make_task([](uint64_t) {});
    dispatcher.launch(handle, failing, 3);
    EXPECT_NE(handle.operation, nullptr);
    try {
        // Launching on an occupied handle first waits for the operation in it. Task 3 failed, so
        // its marker is raised before task 4 is dispatched, and the dispatch count stays at 1.
        dispatcher.launch(handle, quiet, 4);
        FAIL() << "no exception";
    } catch (const WrapperMarker& m) {
        EXPECT_EQ(m.id, 3);
    }
    EXPECT_EQ(handle.operation, nullptr);
    EXPECT_EQ(dispatcher.dispatches.load(), 1);

    std::atomic<int> runs{0};
    auto counting = make_task([&](uint64_t) { runs++; });
    dispatcher.launch(handle, counting, 0);
    dispatcher.launch(handle, counting, 1);
    // The second launch waited for run 0 and this waits for run 1, so both runs are counted before
    // the task goes out of scope.
    release_async_operation(handle);
    EXPECT_EQ(handle.operation, nullptr);
    EXPECT_EQ(runs.load(), 2);
}

// A refused task never signals completion, so waiting for it would block forever. Each entry point
// must pass the refusal on instead, and launch must leave no operation in the handle.
TEST(TaskWrappersDispatch, RefusedDispatchDoesNotHang) {
    RefusingDispatcher dispatcher;
    auto quiet = make_task([](uint64_t) {});
    EXPECT_THROW(dispatcher.run_pair(quiet, quiet), InvalidParametersException);
    EXPECT_THROW(dispatcher.run_range(quiet, 0, 10), InvalidParametersException);
    AsyncHandle handle;
    EXPECT_THROW(dispatcher.launch(handle, quiet, 0), InvalidParametersException);
    EXPECT_EQ(handle.operation, nullptr);
}

TEST(TaskWrappersDispatch, RangePiecesAndRecords) {
    struct Case {
        uint64_t n;
        std::vector<uint64_t> top_level;  // indices dispatched by the outer call
    };
    auto iota = [](uint64_t count) {
        std::vector<uint64_t> v(count);
        for (uint64_t i = 0; i < count; i++) v[i] = i;
        return v;
    };
    const Case cases[] = {
        {0, {}},
        {1, {}},
        {2, {0}},
        {16, iota(15)},
        {17, iota(16)},
        {64, iota(63)},
        // 100 indices: pieces of 7, pieces 0 to 14 dispatched, the inline
        // piece 63 starts beyond the end.
        {100, iota(15)},
        // 5000 indices: 64 pieces of 79, 63 dispatched; the caller's own
        // piece [4978, 5001) dispatches its first 22 indices itself.
        {5000, [&] {
             auto v = iota(63);
             for (uint64_t i = 4978; i < 5000; i++) v.push_back(i);
             return v;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        InlineDispatcher dispatcher;
        // One slot more than there are indices: the range is [1, n + 1), stored at i - 1, so a run
        // of the excluded end would show up in hits[n].
        std::vector<int> hits(c.n + 1);
        auto task = make_task([&](uint64_t i) { hits[i - 1]++; });
        dispatcher.run_range(task, 1, 1 + c.n);
        std::vector<uint64_t> expected = c.top_level;
        // Up to 64 indices the dispatched numbers are the indices, which start at 1 here: for n =
        // 2 the expected {0} becomes {1}, and index 2 runs inline. Beyond 64 they are piece
        // numbers, which start at 0.
        if (c.n >= 2 && c.n <= 64) {
            for (auto& i : expected) i += 1;  // one piece per index: the indices themselves
        }
        EXPECT_EQ(dispatcher.top_level, expected);
        for (uint64_t i = 0; i < c.n; i++) ASSERT_EQ(hits[i], 1) << i;
        EXPECT_EQ(hits[c.n], 0);
    }
}

TEST(TaskWrappersDispatch, FirstFailingRecordInDispatchOrderWins) {
    ThreadDispatcher dispatcher;
    std::atomic<bool> later_thrown{false};
    auto task = make_task([&](uint64_t i) {
        if (i == 2) {
            // Holds index 2 until index 5 is about to throw, so the failure that comes later in
            // the range tends to be first in time. This needs 2 and 5 on separate threads, which a
            // range of 8 gives with one piece per index.
            wait_for_flag(later_thrown);
            throw WrapperMarker{2};
        }
        if (i == 5) {
            later_thrown = true;
            throw WrapperMarker{5};
        }
    });
    try {
        dispatcher.run_range(task, 0, 8);
        FAIL() << "no exception";
    } catch (const WrapperMarker& m) {
        EXPECT_EQ(m.id, 2);
    }
}

TEST(TaskWrappersDispatch, PairWaitsForAWhenBFails) {
    ThreadDispatcher dispatcher;
    std::atomic<bool> b_thrown{false};
    std::atomic<bool> a_finished{false};
    auto a = make_task([&](uint64_t) {
        // Task a cannot finish before b has reached its throw, so run_pair meets b's failure while
        // a may still be running.
        wait_for_flag(b_thrown);
        std::this_thread::yield();
        a_finished = true;
        throw WrapperMarker{0};
    });
    auto b = make_task([&](uint64_t) {
        b_thrown = true;
        throw WrapperMarker{1};
    });
    try {
        dispatcher.run_pair(a, b);
        FAIL() << "no exception";
    } catch (const WrapperMarker& m) {
        EXPECT_EQ(m.id, 1);
        // Both tasks fail and b's marker is the one raised, but only after a has ended. Returning
        // sooner would leave a using locals of a finished call.
        EXPECT_TRUE(a_finished.load());
    }
    auto quiet = make_task([](uint64_t) {});
    try {
        // The flag b_thrown is still set from the first pair, so a passes its wait at once. With b
        // quiet, a's own marker 0 is raised.
        dispatcher.run_pair(a, quiet);
        FAIL() << "no exception";
    } catch (const WrapperMarker& m) {
        EXPECT_EQ(m.id, 0);
    }
}

}  // namespace
