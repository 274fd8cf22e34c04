// A thread the system refuses (a limit on threads or processes, no memory for
// its stack) ends the work with one named error, whichever framework asked.
#include <atomic>
#include <cerrno>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "platform/parallel/async_launcher.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/pool_test_util.h"
#include "test_tasks.h"

namespace kvp {
namespace {

using test::NoNewThreads;

// Copies of the exception's details, so they can be checked after the handler has ended. The
// default value means that nothing was raised, which expect_refusal reports as a wrong type.
struct Raised {
    std::string type;
    std::string message;
    int error_code = 0;
};

// The specific handler comes first so that the type name and error code are kept; other standard
// exceptions get a fixed label and code 0. Anything else passes through to the test.
Raised raised_by(const std::function<void()>& call) {
    try {
        call();
    } catch (const SystemException& e) {
        return {e.get_typename(), e.message, e.error_code};
    } catch (const std::exception& e) {
        return {"std::exception", e.what(), 0};
    }
    return {};
}

void expect_refusal(const Raised& r) {
    EXPECT_EQ(r.type, "SystemException");
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // thread count that follows varies and is left unchecked.
    EXPECT_EQ(r.message.rfind("Unable to create thread.\n\nThreads running: ", 0), 0u) << r.message;
    EXPECT_NE(r.message.find("\nThe system refuses more threads: a limit on threads or processes, or no memory "
                             "for a thread's stack."),
              std::string::npos)
        << r.message;
    // EAGAIN is the code POSIX thread creation gives when resources or a limit do not allow
    // another thread.
    EXPECT_EQ(r.error_code, EAGAIN);
}

TEST(ThreadStart, EveryFrameworkNamesARefusedThread) {
    // "cppasync" launches only asynchronously by default: no quiet fallback.
    for (const char* name : {"cppasync", "spawn", "taskqueue", "pushpool"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<ParallelFramework> framework = create_framework(name);
        const Raised r = raised_by([&] {
            // Refuses threads until the end of this scope. Making the parallelizer and running the
            // range are both inside it, so the test does not depend on which step starts threads.
            NoNewThreads refused;
            std::unique_ptr<Parallelizer> parallelizer = framework->make_parallelizer();
            auto task = test::make_task([](uint64_t) {});
            parallelizer->run_range(task, 0, 4);
        });
        expect_refusal(r);
        // Threads start again once the system allows them.
        std::unique_ptr<Parallelizer> parallelizer = framework->make_parallelizer();
        // The same framework object is used after the refusal, so the failed attempt must not have
        // spoiled it: indices 0 to 3 give 4 runs.
        std::atomic<int> runs{0};
        auto task = test::make_task([&](uint64_t) { runs++; });
        parallelizer->run_range(task, 0, 4);
        EXPECT_EQ(runs.load(), 4);
    }
}

// A refused dispatch must leave no trace: the callable has not run and the slot is not busy. The
// same slot then takes a second dispatch, and complete waits for it before ran is read.
TEST(ThreadStart, TheBackgroundLauncherNamesARefusedThread) {
    AsyncLauncher launcher;
    AsyncSlot slot;
    bool ran = false;
    expect_refusal(raised_by([&] {
        NoNewThreads refused;
        launcher.dispatch(slot, [&] { ran = true; });
    }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(slot.busy());
    launcher.dispatch(slot, [&] { ran = true; });
    slot.complete();
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace kvp
