// One size of the benchmarks that time a transform module's products beside
// GMP's and the Vector Transform's: the operands, GMP's results and times,
// the algorithms' table block and one scratch for every task count, and the
// timed runs (whole products, and the kept-spectrum forms on a module's own
// multiplier), each compared with GMP's result word for word outside the
// timed region.
#pragma once

#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <span>
#include <vector>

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

    // The kept-spectrum forms on the algorithm's own multiplier for a
    // product of two n-word operands, on `tasks` tasks, the scratch laid out
    // as [W | K | work] as the algorithm's products lay it. Each is the best
    // of `rounds` runs and is compared with GMP's result like the products.
    //
    // forward of a into W, then inverse_fmul of W with K, b's spectrum that
    // one untimed forward keeps: [0] the forward alone, [1] the inverse_fmul
    // alone, [2] the pair (their best round); the check is the pair's.
    std::vector<Timed> time_forward_inverse_fmul(const MulAlgorithm<uint64_t>& algorithm, uint64_t tasks,
                                                 Parallelizer& parallelizer, int rounds) {
        std::vector<Timed> t(3);
        on_multiplier(algorithm, tasks, parallelizer, false, t, [&](SizedMultiplier& m, const TransformContext& mc,
                                                             const Spaces& at) {
            m.forward(mc, at.work, at.K, b_.data(), n_);
            double best[3] = {1e300, 1e300, 1e300}, total = 0;
            for (int i = 0; i < rounds && (i == 0 || total < 20); i++) {
                const double cpu0 = process_cpu_seconds();
                const auto start = std::chrono::steady_clock::now();
                m.forward(mc, at.work, at.W, a_.data(), n_);
                const double cpu1 = process_cpu_seconds();
                const double forward = since(start);
                m.inverse_fmul(mc, at.work, at.W, at.K, result_.data(), 0, 2 * n_);
                const double pair = since(start), cpu2 = process_cpu_seconds();
                const double seconds[3] = {forward, pair - forward, pair};
                const double cpu[3] = {cpu1 - cpu0, cpu2 - cpu1, cpu2 - cpu0};
                for (int j = 0; j < 3; j++)
                    if (seconds[j] < best[j]) {
                        best[j] = seconds[j];
                        t[j].cores = cpu[j] / seconds[j];
                    }
                total += pair;
            }
            for (int j = 0; j < 3; j++) t[j].seconds = best[j];
        });
        return t;
    }

    // sqr_rx_xf of a, keeping its spectrum in K.
    Timed time_sqr_rx_xf(const MulAlgorithm<uint64_t>& algorithm, uint64_t tasks, Parallelizer& parallelizer,
                         int rounds) {
        std::vector<Timed> t(1);
        on_multiplier(algorithm, tasks, parallelizer, true, t, [&](SizedMultiplier& m, const TransformContext& mc,
                                                             const Spaces& at) {
            t[0].seconds = best_within_budget(
                rounds, [&] { m.sqr_rx_xf(mc, at.work, result_.data(), 0, 2 * n_, at.W, a_.data(), n_, at.K); },
                &t[0].cores);
        });
        return t[0];
    }

    // mul_rf_xf of a with K, b's spectrum that one untimed forward keeps.
    Timed time_mul_rf_xf(const MulAlgorithm<uint64_t>& algorithm, uint64_t tasks, Parallelizer& parallelizer,
                         int rounds) {
        std::vector<Timed> t(1);
        on_multiplier(algorithm, tasks, parallelizer, false, t, [&](SizedMultiplier& m, const TransformContext& mc,
                                                             const Spaces& at) {
            m.forward(mc, at.work, at.K, b_.data(), n_);
            t[0].seconds = best_within_budget(
                rounds, [&] { m.mul_rf_xf(mc, at.work, result_.data(), 0, 2 * n_, at.W, a_.data(), n_, at.K); },
                &t[0].cores);
        });
        return t[0];
    }

private:
    struct Spaces {
        void* W;
        void* K;
        void* work;
    };

    // Builds the multiplier for 2n words on `tasks` tasks, runs
    // timed(multiplier, context, spaces), which sets the times, and compares
    // the result with GMP's square or product (all of `lines` get the same
    // check); what it raises is every line's failure.
    template <class Run>
    void on_multiplier(const MulAlgorithm<uint64_t>& algorithm, uint64_t tasks, Parallelizer& parallelizer,
                       bool square, std::vector<Timed>& lines, Run&& timed) {
        std::memset(result_.data(), 0xA5, 16 * n_);
        try {
            MultiplierBuffer buffer;
            MultiplierGuard m(algorithm.build(&buffer, 2 * n_, tasks));
            if (m->work_bytes + 2 * m->spectrum_bytes > scratch_)
                throw StringException("on_multiplier()", "The multiplier needs more scratch than was sized.");
            const TransformContext mc{tasks, &parallelizer, nullptr, &tables_.set};
            auto* base = static_cast<unsigned char*>(work_);
            timed(*m, mc, Spaces{base, base + m->spectrum_bytes, base + 2 * m->spectrum_bytes});
            const bool same = std::memcmp(result_.data(), square ? gmp_sqr_.data() : gmp_mul_.data(), 16 * n_) == 0;
            for (Timed& t : lines) t.same = same;
        } catch (const Exception& e) {
            for (Timed& t : lines) t = Timed{0, failure_text(e), false, 0};
        }
    }

    uint64_t n_;
    AlgorithmTableBlock tables_;
    AlignedWords a_, b_, result_, gmp_mul_, gmp_sqr_;
    double gmp_seconds_[2] = {0, 0};
    uint64_t scratch_ = 0;
    void* work_ = nullptr;
};

}  // namespace kvp::bench
