// Groups of few, long tasks: one operating-system thread per index, each at
// a priority level, all joined before the call returns. Also the timed task
// of the tuning passes and the environment that benchmarks run in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/parallel/parallel_framework.h"

namespace kvp {

class MemoryRegion;

namespace TaskArray {

// One thread per index of [start, end), each at the priority level. Raises
// the failure of the lowest failing index after every thread has ended.
void run_range(ParallelTask& task, uint64_t start, uint64_t end, int32_t level);

// Threads for [start, end - 1); the last index runs on the calling thread
// (its failure wins). Requires start < end.
void run(ParallelTask& task, uint64_t start, uint64_t end, int32_t level);

}  // namespace TaskArray

// Runs its operation and records the time it took (monotonic clock); the
// index is ignored.
class TimedTask final : public ParallelTask {
public:
    explicit TimedTask(std::function<void()> operation) : operation_(std::move(operation)) {}

    void run(uint64_t index) override;

    // Wall time of the last run.
    double seconds = 0;

private:
    std::function<void()> operation_;
};

// A push-pool Parallelizer and a working region for a benchmark or tuning
// run. The constructor prints the Parallelizer's line and the allocation's
// report line; a failed allocation ends the program.
class BenchmarkEnvironment {
public:
    BenchmarkEnvironment(uint64_t bytes, uint64_t threads, double seconds);
    ~BenchmarkEnvironment();

    BenchmarkEnvironment(const BenchmarkEnvironment&) = delete;
    BenchmarkEnvironment& operator=(const BenchmarkEnvironment&) = delete;

    uint64_t bytes;
    uint64_t threads;
    double seconds;
    std::unique_ptr<Parallelizer> parallelizer;
    std::unique_ptr<MemoryRegion> region;
};

}  // namespace kvp
