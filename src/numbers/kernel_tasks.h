// Internal to the word kernels: a stack task that runs a callable per index.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/parallel/parallel_framework.h"

namespace kvp::detail {

template <typename F>
class IndexTask final : public ParallelTask {
public:
    explicit IndexTask(F f) : f_(std::move(f)) {}
    void run(uint64_t index) override { f_(index); }

private:
    F f_;
};

// Runs f(i) for i in [0, count) through the parallelizer and joins.
template <typename F>
void run_blocks(Parallelizer& parallelizer, uint64_t count, F f) {
    IndexTask<F> task(std::move(f));
    parallelizer.run_range(task, 0, count);
}

inline uint64_t ceil_div(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

}  // namespace kvp::detail
