// Products and squares of n 64-bit words through the 64-bit NTT's algorithm
// object ("N64") with 1, 2 and 8 tasks, beside GMP's mpn_mul_n and mpn_sqr on
// one thread and the Vector Transform's and the FFT's algorithm objects at the
// same sizes and tasks, in one run. Every N64 result is compared with GMP's
// word for word outside the timed region; a mismatch is reported and makes
// the program exit with 1. The VST's and the FFT's results are checked the
// same way (shown, not failing).
//
//   bench_ntt64_vs_gmp [rounds [n ...]]    default 3 rounds; n 1000 2000 4000 5000 8000
//
// Times are the best of `rounds` (fewer once the runs of one line have taken
// 20 s), in ms. "N64/GMP" and "N64/VST" are N64's time over theirs (below
// 1: N64 is faster). A size past N64's direct bodies prints the message its
// products raise in N64's place; the peers still run.
#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algorithms/module_tables.h"
#include "bench_support.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "numbers/compute_context.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/parallel_framework.h"
#include "transform_products.h"
#include "transforms/fft/fft_algorithm.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"

namespace {

using namespace kvp;
using bench::best_within_budget;
using bench::failure_text;

constexpr uint64_t kTaskCounts[] = {1, 2, 8};

// One algorithm's run of a product: its time, or the text of what it raised.
struct Timed {
    double seconds = 0;
    std::string failure;
    bool same = false;
};

void print_row(const char* who, const MulAlgorithm<uint64_t>& algorithm, uint64_t n) {
    try {
        const NttTransform t = bench::built_transform(algorithm, n, 1);
        const ParamRecord& p = t.params;
        std::printf("  %s row p %d, base %d, exponent %d; mul %s, sqr %s\n", who, p.p, p.m, p.k,
                    t.large(true) ? "split" : "direct", t.large(false) ? "split" : "direct");
    } catch (const Exception& e) {
        std::printf("  %s: %s\n", who, failure_text(e).c_str());
    }
}

std::string ms_or_failure(const Timed& t) {
    if (!t.failure.empty()) return t.failure;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", 1000 * t.seconds);
    return text;
}

int run_bench(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::vector<uint64_t> sizes = bench::counts_from_arguments(argc, argv, 2, {1000, 2000, 4000, 5000, 8000});

    build_multiplication_module_tables();
    std::unique_ptr<ParallelFramework> framework = create_framework("pushpool");
    std::unique_ptr<Parallelizer> parallelizer = framework->make_parallelizer();
    const ModuleAlgorithm<uint64_t>& n64 = module_algorithm<uint64_t>(ntt64_module);
    const ModuleAlgorithm<uint64_t>& vst = module_algorithm<uint64_t>(vst_module);
    const MulAlgorithm<uint64_t>& fft = fft_algorithm<uint64_t>();
    const MulAlgorithm<uint64_t>* const ours[] = {&n64, &vst, &fft};
    const uint64_t largest = *std::max_element(sizes.begin(), sizes.end());
    bench::AlgorithmTableBlock tables(128 * largest, {&n64, &vst, &fft});
    std::mt19937_64 rng(20261220);
    bool n64_mismatch = false;

    std::printf("N64 (\"%s\") beside GMP %s (one thread), VST (\"%s\") and FFT (\"%s\"); products and squares of n"
                " 64-bit words, best of %d, ms\n\n",
                n64.tag, gmp_version, vst.tag, fft.tag, rounds);
    for (const uint64_t n : sizes) {
        if (n == 0) continue;
        std::printf("n = %s words:\n", to_string_commas(n).c_str());
        print_row("N64", n64, n);
        print_row("VST", vst, n);
        uint64_t scratch = 64;
        for (const MulAlgorithm<uint64_t>* a : ours)
            for (const uint64_t tasks : kTaskCounts) {
                try {
                    scratch = std::max(scratch, a->scratch_bytes(2 * n, tasks));
                } catch (const Exception&) {
                    // Its products raise the same below, per line.
                }
            }

        bench::AlignedWords a(n), b(n), result(2 * n), gmp_mul(2 * n), gmp_sqr(2 * n);
        for (uint64_t i = 0; i < n; i++) {
            a.data()[i] = rng();
            b.data()[i] = rng();
        }
        auto* const mp_a = reinterpret_cast<const mp_limb_t*>(a.data());
        auto* const mp_b = reinterpret_cast<const mp_limb_t*>(b.data());
        const double gmp_seconds[2] = {
            best_within_budget(rounds,
                               [&] { mpn_mul_n(reinterpret_cast<mp_limb_t*>(gmp_mul.data()), mp_a, mp_b, mp_size_t(n)); }),
            best_within_budget(rounds,
                               [&] { mpn_sqr(reinterpret_cast<mp_limb_t*>(gmp_sqr.data()), mp_a, mp_size_t(n)); })};

        // Touched once here, so that no timed run pays for the first touch of
        // its pages.
        void* work = aligned_malloc(scratch, 64);
        std::memset(work, 0, scratch);
        std::printf("  %-4s %5s | %10s %10s %10s %10s | %7s %7s | %s\n", "op", "tasks", "N64", "VST", "FFT", "GMP",
                    "N64/GMP", "N64/VST", "check N64 VST FFT");
        for (const bool square : {false, true}) {
            const char* op = square ? "sqr" : "mul";
            const uint64_t* theirs = square ? gmp_sqr.data() : gmp_mul.data();
            for (const uint64_t tasks : kTaskCounts) {
                Timed timed[std::size(ours)];
                for (size_t k = 0; k < std::size(ours); k++) {
                    const MulAlgorithm<uint64_t>& algorithm = *ours[k];
                    const ComputeContext ctx{tasks, parallelizer.get(), nullptr,
                                             &tables.set, work, scratch, nullptr};
                    std::memset(result.data(), 0xA5, 16 * n);
                    try {
                        timed[k].seconds = best_within_budget(rounds, [&] {
                            if (square)
                                algorithm.sqr(ctx, result.data(), a.data(), n);
                            else
                                algorithm.mul(ctx, result.data(), a.data(), n, b.data(), n);
                        });
                        timed[k].same = std::memcmp(result.data(), theirs, 16 * n) == 0;
                    } catch (const Exception& e) {
                        timed[k].failure = failure_text(e);
                    }
                }
                const Timed& t = timed[0];
                const bool ran = t.failure.empty();
                if (ran && !t.same) n64_mismatch = true;
                char ratios[32] = "      -       -";
                if (ran && timed[1].failure.empty())
                    std::snprintf(ratios, sizeof ratios, "%7.3f %7.3f", t.seconds / gmp_seconds[square],
                                  t.seconds / timed[1].seconds);
                else if (ran)
                    std::snprintf(ratios, sizeof ratios, "%7.3f       -", t.seconds / gmp_seconds[square]);
                auto check = [](const Timed& x) { return x.failure.empty() ? (x.same ? "ok" : "MISMATCH") : "-"; };
                char gmp_ms[32];
                std::snprintf(gmp_ms, sizeof gmp_ms, "%.3f", 1000 * gmp_seconds[square]);
                if (ran) {
                    std::printf("  %-4s %5llu | %10s %10s %10s %10s | %s | %s %s %s\n", op,
                                static_cast<unsigned long long>(tasks), ms_or_failure(t).c_str(),
                                ms_or_failure(timed[1]).c_str(), ms_or_failure(timed[2]).c_str(), gmp_ms, ratios,
                                check(t), check(timed[1]), check(timed[2]));
                } else {
                    std::printf("  %-4s %5llu | N64: %s | VST %s, FFT %s, GMP %s | %s %s\n", op,
                                static_cast<unsigned long long>(tasks), t.failure.c_str(),
                                ms_or_failure(timed[1]).c_str(), ms_or_failure(timed[2]).c_str(), gmp_ms,
                                check(timed[1]), check(timed[2]));
                }
            }
        }
        aligned_free(work);
        std::printf("\n");
    }
    if (n64_mismatch) {
        std::printf("N64 MISMATCH: a 64-bit NTT result differs from GMP's\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
