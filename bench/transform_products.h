// Pieces shared by the benchmarks that time whole products through the
// transforms' algorithm objects beside GMP: the budgeted best-of timing with
// the cores a run kept busy, the transform a product gets, a failure's text
// and the table block of several algorithms.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/exceptions.h"
#include "multiply/mul_algorithm.h"
#include "multiply/table_sizers.h"
#include "platform/aligned_malloc.h"
#include "transforms/ntt/ntt_transform.h"

namespace kvp::bench {

inline double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The best of up to `rounds` runs of f; no new run starts once the runs
// have taken `budget_seconds`. `cores`, when given, receives the best run's
// CPU time over its wall time.
template <class F>
double best_within_budget(int rounds, F&& f, double* cores = nullptr, double budget_seconds = 20) {
    double best = 1e300, total = 0;
    for (int i = 0; i < rounds && (i == 0 || total < budget_seconds); i++) {
        const double cpu = process_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        f();
        const double t = since(start);
        if (t < best && cores != nullptr) *cores = (process_cpu_seconds() - cpu) / t;
        best = std::min(best, t);
        total += t;
    }
    return best;
}

// The transform the product of n words gets from a module's algorithm
// object with `tasks` tasks.
inline NttTransform built_transform(const MulAlgorithm<uint64_t>& algorithm, uint64_t n, uint64_t tasks) {
    MultiplierBuffer buffer;
    MultiplierGuard m(algorithm.build(&buffer, 2 * n, tasks));
    return dynamic_cast<const NttTransform&>(*m);
}

inline std::string failure_text(const Exception& e) {
    if (const auto* s = dynamic_cast<const StringException*>(&e)) return s->message;
    return e.get_typename();
}

// The tables of the given algorithms for products up to `bits`, in one block.
class AlgorithmTableBlock {
public:
    AlgorithmTableBlock(uint64_t bits, std::initializer_list<const MulAlgorithmBase*> algorithms) {
        sizer_.limit = bits;
        for (const MulAlgorithmBase* a : algorithms) a->prepare_tables(sizer_, bits);
        bytes = sizer_.bytes();
        set.block.reset(aligned_malloc(bytes, 64));
        MulSizer::place_tables(set, set.block.get(), sizer_);
    }

    TransformTableSet set;
    uint64_t bytes = 0;

private:
    MulSizer sizer_;
};

}  // namespace kvp::bench
