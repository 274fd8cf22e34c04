// Pieces shared by the benchmarks that time whole products through the
// transforms' algorithm objects beside GMP: the budgeted best-of timing with
// the cores a run kept busy, the transform a product gets, a failure's text,
// the table block of several algorithms, and a module's row, layout and paths
// with a timed run's figure.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/module_tables.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "multiply/mul_algorithm.h"
#include "multiply/table_sizers.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/system_info.h"
#include "multiply/param_record.h"
#include "transforms/ntt/ntt_transform.h"

namespace kvp::bench {

// Whether a size of n words that needs `need` bytes fits in nine tenths of
// the memory available now; prints why not.
inline bool fits_in_memory(uint64_t n, uint64_t need) {
    const uint64_t available = read_meminfo();
    if (double(need) <= 0.9 * double(available)) return true;
    std::printf("n = %s words: needs about %.1f GB, %.1f GB available; stopping\n", to_string_commas(n).c_str(),
                double(need) / 1e9, double(available) / 1e9);
    return false;
}

// The command line of the benchmarks that time a transform's products over
// sizes n growing tenfold: the largest n in 64-bit words, the rounds of each
// best-of, the digits of the forced Pi run (0: none) and the smallest n.
struct ProductBenchArgs {
    uint64_t max_words;
    int rounds;
    uint64_t pi_digits;
    uint64_t min_words;
};
inline ProductBenchArgs product_bench_args(int argc, char** argv, uint64_t default_max_words) {
    return {argc > 1 ? uint64_t(std::strtod(argv[1], nullptr)) : default_max_words,
            argc > 2 ? std::max(1, std::atoi(argv[2])) : 3,
            argc > 3 ? uint64_t(std::strtod(argv[3], nullptr)) : 10000000,
            argc > 4 ? std::max<uint64_t>(1, uint64_t(std::strtod(argv[4], nullptr))) : 10000};
}

// A products benchmark's run: its command line, the module tables built and
// the algorithms registered, a push-pool parallelizer and the operands'
// random source.
struct ProductBench {
    ProductBenchArgs args;
    std::unique_ptr<ParallelFramework> framework;
    std::unique_ptr<Parallelizer> parallelizer;
    std::mt19937_64 rng{20261220};

    ProductBench(int argc, char** argv, uint64_t default_max_words)
        : args(product_bench_args(argc, argv, default_max_words)) {
        build_multiplication_module_tables();
        register_multiplication_algorithms();
        framework = create_framework("pushpool");
        parallelizer = framework->make_parallelizer();
    }
};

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
        place(bits, algorithms);
    }
    AlgorithmTableBlock(uint64_t bits, std::span<const MulAlgorithm<uint64_t>* const> algorithms) {
        place(bits, algorithms);
    }

    TransformTableSet set;
    uint64_t bytes = 0;

private:
    template <class Algorithms>
    void place(uint64_t bits, const Algorithms& algorithms) {
        sizer_.limit = bits;
        for (const MulAlgorithmBase* a : algorithms) a->prepare_tables(sizer_, bits);
        bytes = sizer_.bytes();
        set.block.reset(aligned_malloc(bytes, 64));
        MulSizer::place_tables(set, set.block.get(), sizer_);
    }

    MulSizer sizer_;
};

// One algorithm's run of a product: its time, or the text of what it raised.
struct Timed {
    double seconds = 0;
    std::string failure;
    bool same = false;
    double cores = 0;  // the best run's CPU time over its wall time
};

inline std::string ms_or_failure(const Timed& t) {
    if (!t.failure.empty()) return t.failure;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", 1000 * t.seconds);
    return text;
}

// The module's row for n words (primes, base, exponent, its kernel/block/
// in-cache levels), its layout (kernel, in-cache, buffer, outer and split
// levels, the tasks each task count gets) and the path of each operation;
// false, with what it raised, when it builds none. `first` receives the
// transform of the first task count.
inline bool print_row_and_levels(const MulAlgorithm<uint64_t>& module, uint64_t n, std::span<const uint64_t> tasks,
                                 NttTransform* first) {
    try {
        std::vector<NttTransform> transforms;
        for (const uint64_t t : tasks) transforms.push_back(built_transform(module, n, t));
        const NttTransform& t = transforms.front();
        const ParamRecord& p = t.params;
        std::printf("  %s row p %d, base %d, exponent %d, levels %d/%d/%d; kernel %u, in-cache %u, buffer %u, outer "
                    "%u, split %u; spectrum %.3f MB; tasks",
                    module.tag, p.p, p.m, p.k, p.pbk, p.bk, p.ck, t.plan.kernel_levels, t.plan.body_levels,
                    t.plan.outer_levels, t.levels, t.split_levels, double(t.spectrum_bytes) / 1e6);
        for (size_t i = 0; i < tasks.size(); i++)
            std::printf(" %llu->%llu", static_cast<unsigned long long>(tasks[i]),
                        static_cast<unsigned long long>(transforms[i].tasks));
        std::printf("; mul %s, sqr %s\n", t.large(true) ? "split" : "direct", t.large(false) ? "split" : "direct");
        *first = t;
        return true;
    } catch (const Exception& e) {
        std::printf("  %s: %s\n", module.tag, failure_text(e).c_str());
        return false;
    }
}

}  // namespace kvp::bench
