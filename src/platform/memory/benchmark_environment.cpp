/*
 * Times one operation for tuning and sets up a benchmark's workers and memory. The constructor
 * makes the parallelizer first, because the allocation context borrows it.
 */
#include "platform/memory/benchmark_environment.h"

#include "core/console.h"
#include "platform/memory/default_allocator.h"
#include "platform/memory/mapped_memory.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/push_pool.h"
#include "platform/system/stopwatch.h"

namespace kvp {

void TimedTask::run(uint64_t) {
    // Monotonic: a clock set back while the operation runs must not give a
    // negative or huge time.
    int64_t t0 = monotonic_now_ns();
    // If the operation throws, seconds keeps the value of the run before.
    operation_();
    int64_t t1 = monotonic_now_ns();
    seconds = t1 > t0 ? double(t1 - t0) * 1e-9 : 0.0;
}

BenchmarkEnvironment::BenchmarkEnvironment(uint64_t bytes, uint64_t threads, double seconds)
    : bytes(bytes), threads(threads), seconds(seconds) {
    Console::print("Parallelizer: ", ' ');
    auto framework = std::make_unique<PushPoolFramework>();
    framework->print_label_line(threads);
    Console::println();
    Console::println();
    parallelizer = framework->make_parallelizer();

    {
        AllocationContext context(parallelizer.get(), threads, 2);
        std::unique_ptr<MemoryAllocator> allocator = default_allocator();
        region = allocate_with_report("Allocating Memory...   ", *allocator, context, 12, bytes);
        Console::println();
        // The region outlives both its allocator and the context.
        allocator.reset();
    }
}

// Defined here, where MemoryRegion is complete; the region goes before the parallelizer.
BenchmarkEnvironment::~BenchmarkEnvironment() = default;

}  // namespace kvp
