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
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/spawn_async.h"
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
            // The stacks of the threads the framework starts and of the
            // side threads.
            test::WorkerThreadCapScope cap(6);
            if (run_thread_stacks_bytes(SpawnFramework(), 4) != 10 * thread_stack_bytes()) _exit(7);
            _exit(run_thread_stacks_bytes(NoneFramework(), 4) == 4 * thread_stack_bytes() ? 0 : 8);
        });
        EXPECT_EQ(child.exit_code, 0) << child.output;
    }
}

// The main thread's stack pages are left out of the heap: where the kernel
// puts the stack moves them by a page from start to start, and a refusal
// must name the same figure every time. The main thread counts as every
// thread does instead, beside those the framework starts and the side
// threads. The heap is counted in whole granules.
TEST(ProgramMemoryReservations, TheHeapLeavesOutTheMainStackWhichCountsAsAThread) {
    test::FixtureTree tree("program-memory");
    const NoneFramework none;
    test::WorkerThreadCapScope cap(6);
    // 20 KiB past a granule with the stack, within it without.
    tree.write("/proc/self/status", "Name:\tkalvenor\nRssAnon:\t    1044 kB\nRssFile:\t   300 kB\n");
    ASSERT_EQ(heap_granule_bytes, 1024u * 1024);
    // Without the mappings the heap is all of it, in whole granules.
    EXPECT_EQ(program_memory(none, 4).heap, 2 * heap_granule_bytes);
    const std::string mapping_figures = "Size:                132 kB\nKernelPageSize:        4 kB\nRss:                  ";
    const std::string smaps =
        "55d0c0a00000-55d0c0a6b000 rw-p 00000000 00:00 0                          [heap]\n" + mapping_figures +
        "400 kB\nVmFlags: rd wr mr mw me ac\n" +
        "7ffd3c5e1000-7ffd3c602000 rw-p 00000000 00:00 0                          [stack]\n" + mapping_figures +
        "24 kB\nAnonymous:            24 kB\nVmFlags: rd wr mr mw me gd ac\n" +
        "7ffd3c7f4000-7ffd3c7f8000 r--p 00000000 00:00 0                          [vvar]\n" + mapping_figures +
        "0 kB\n";
    // Each mapping's own figure, by its name alone.
    EXPECT_EQ(smaps_resident_bytes(smaps, "[stack]"), 24u * 1024);
    EXPECT_EQ(smaps_resident_bytes(smaps, "[heap]"), 400u * 1024);
    EXPECT_EQ(smaps_resident_bytes(smaps, "[vdso]"), 0u);
    EXPECT_EQ(smaps_resident_bytes("7f00-7f01 rw-p 00000000 00:00 0   /home/x/[stack]\nRss:  8 kB\n", "[stack]"), 0u);
    tree.write("/proc/self/smaps", smaps);
    for (uint64_t side : {0, 4}) {
        const ProgramMemory memory = program_memory(none, side);
        EXPECT_EQ(memory.heap, heap_granule_bytes);
        EXPECT_EQ(memory.threads, (side + 1) * thread_resident_bytes);
        EXPECT_EQ(program_memory(SpawnFramework(), side).threads, (side + 7) * thread_resident_bytes);
        EXPECT_EQ(memory.total(), memory.images + memory.heap + memory.threads + run_buffer_bytes);
    }
}

}  // namespace
}  // namespace kvp
