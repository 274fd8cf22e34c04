// The timed task of the tuning passes and the environment that benchmarks
// run in: a push-pool Parallelizer beside a working region.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/parallel/parallel_framework.h"

namespace kvp {

class MemoryRegion;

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
