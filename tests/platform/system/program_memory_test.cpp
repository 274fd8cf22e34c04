// What the program reserves beside a run's regions under a memory limit: the
// stacks of the threads it starts, which the address-space and data limits
// count, and which it makes small when such a limit is in force.
#include "platform/system/program_memory.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "child_process.h"
#include "platform/system/system_info.h"
#include "support/system_tree.h"
#include "support/worker_thread_cap.h"

namespace kvp {
namespace {

// The stack size of a thread started now.
uint64_t started_thread_stack() {
    size_t size = 0;
    std::thread([&size] {
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }).join();
    return size;
}

MemoryLimits unlimited_process() { return {}; }

// Under a soft address-space or data limit the threads started afterwards
// get the small stack the check counts; without one their stacks stay as
// the system gives them.
TEST(ProgramMemoryReservations, UnderALimitThreadsGetTheSmallStackTheCheckCounts) {
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        SCOPED_TRACE(resource == RLIMIT_AS ? "address space" : "data");
        const test::ChildResult child = test::run_in_child([resource] {
            const uint64_t before = started_thread_stack();
            {
                test::MemoryLimitsScope none(&unlimited_process);
                reserve_less_under_memory_limits();
                if (started_thread_stack() != before) _exit(2);
            }
            // A stack already smaller stays as it is.
            const uint64_t expected = std::min<uint64_t>(before, limited_thread_stack_bytes);
            rlimit limit{};
            getrlimit(resource, &limit);
            limit.rlim_cur = uint64_t(1) << 40;
            if (setrlimit(resource, &limit) != 0) _exit(4);
            reserve_less_under_memory_limits();
            if (started_thread_stack() != expected) _exit(5);
            // The stack with its guard page.
            if (thread_stack_bytes() < expected + 4096 || thread_stack_bytes() > expected + 65536) {
                _exit(6);
            }
            test::WorkerThreadCapScope cap(6);
            _exit(run_thread_stacks_bytes(4) == 10 * thread_stack_bytes() ? 0 : 7);
        });
        EXPECT_EQ(child.exit_code, 0) << child.output;
    }
}

}  // namespace
}  // namespace kvp
