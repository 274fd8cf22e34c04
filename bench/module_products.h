// One size of the benchmarks that time a transform module's products beside
// GMP's and the Vector Transform's: the operands, GMP's results and times,
// the algorithms' table block and one scratch for every task count, and the
// timed runs, each compared with GMP's result word for word outside the
// timed region.
#pragma once

#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <span>

#include "bench_support.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "multiply/mul_algorithm.h"
#include "numbers/compute_context.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/system_info.h"
#include "transform_products.h"

namespace kvp::bench {

class ModuleProducts {
public:
    // n-word operands from `rng`; the scratch is the largest that any of
    // the algorithms asks for on any of the task counts, and at least
    // `least_scratch`.
    ModuleProducts(uint64_t n, std::span<const MulAlgorithm<uint64_t>* const> algorithms,
                   std::span<const uint64_t> task_counts, uint64_t least_scratch, int rounds, std::mt19937_64& rng)
        : n_(n),
          tables_(128 * n, algorithms),
          a_(n),
          b_(n),
          result_(2 * n),
          gmp_mul_(2 * n),
          gmp_sqr_(2 * n) {
        scratch_ = std::max<uint64_t>(64, least_scratch);
        for (const MulAlgorithm<uint64_t>* algorithm : algorithms)
            for (const uint64_t tasks : task_counts) {
                try {
                    scratch_ = std::max(scratch_, algorithm->scratch_bytes(2 * n, tasks));
                } catch (const Exception&) {
                    // Its products raise the same when they run.
                }
            }
        for (uint64_t i = 0; i < n; i++) {
            a_.data()[i] = rng();
            b_.data()[i] = rng();
        }
        auto* const mp_a = reinterpret_cast<const mp_limb_t*>(a_.data());
        auto* const mp_b = reinterpret_cast<const mp_limb_t*>(b_.data());
        gmp_seconds_[0] = best_within_budget(
            rounds, [&] { mpn_mul_n(reinterpret_cast<mp_limb_t*>(gmp_mul_.data()), mp_a, mp_b, mp_size_t(n)); });
        gmp_seconds_[1] = best_within_budget(
            rounds, [&] { mpn_sqr(reinterpret_cast<mp_limb_t*>(gmp_sqr_.data()), mp_a, mp_size_t(n)); });
        // Touched once here, so that no timed run pays for the first touch
        // of its pages; after GMP's runs, which take room of their own.
        work_ = aligned_malloc(scratch_, 64);
        std::memset(work_, 0, scratch_);
    }
    ~ModuleProducts() { aligned_free(work_); }
    ModuleProducts(const ModuleProducts&) = delete;
    ModuleProducts& operator=(const ModuleProducts&) = delete;

    double gmp_seconds(bool square) const { return gmp_seconds_[square ? 1 : 0]; }
    const uint64_t* a() { return a_.data(); }
    const uint64_t* b() { return b_.data(); }

    ComputeContext context(uint64_t tasks, Parallelizer& parallelizer) {
        return ComputeContext{tasks, &parallelizer, nullptr, &tables_.set, work_, scratch_, nullptr};
    }

    // The best of `rounds` runs of product(result), which writes the 2n
    // words of the square of a or of the product of a and b; what it raises
    // is the failure.
    template <class Product>
    Timed time(bool square, int rounds, Product&& product) {
        Timed t;
        std::memset(result_.data(), 0xA5, 16 * n_);
        try {
            t.seconds = best_within_budget(rounds, [&] { product(result_.data()); }, &t.cores);
            const uint64_t* theirs = square ? gmp_sqr_.data() : gmp_mul_.data();
            t.same = std::memcmp(result_.data(), theirs, 16 * n_) == 0;
        } catch (const Exception& e) {
            t.failure = failure_text(e);
        }
        return t;
    }

    // The algorithm's square or product on `tasks` tasks.
    Timed time(const MulAlgorithm<uint64_t>& algorithm, uint64_t tasks, Parallelizer& parallelizer, bool square,
               int rounds) {
        const ComputeContext ctx = context(tasks, parallelizer);
        return time(square, rounds, [&](uint64_t* out) {
            if (square)
                algorithm.sqr(ctx, out, a_.data(), n_);
            else
                algorithm.mul(ctx, out, a_.data(), n_, b_.data(), n_);
        });
    }

private:
    uint64_t n_;
    AlgorithmTableBlock tables_;
    AlignedWords a_, b_, result_, gmp_mul_, gmp_sqr_;
    double gmp_seconds_[2] = {0, 0};
    uint64_t scratch_ = 0;
    void* work_ = nullptr;
};

}  // namespace kvp::bench
