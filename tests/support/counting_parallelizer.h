// A Parallelizer that counts the pairs of tasks and the ranges run through
// it and hands everything to another.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/parallel/parallel_framework.h"

namespace kvp::test {

class CountingParallelizer final : public Parallelizer {
public:
    explicit CountingParallelizer(Parallelizer& inner) : inner_(inner) {}
    void run_pair(ParallelTask& a, ParallelTask& b) override {
        pairs++;
        inner_.run_pair(a, b);
    }
    void run_range(ParallelTask& task, uint64_t start, uint64_t end) override {
        ranges++;
        inner_.run_range(task, start, end);
    }
    std::atomic<uint64_t> pairs{0};
    std::atomic<uint64_t> ranges{0};

private:
    Parallelizer& inner_;
};

}  // namespace kvp::test
