// Products and squares of n 64-bit words through the program's "N32"
// algorithm object, beside GMP's mpn_mul_n and mpn_sqr on one thread and the
// "FFT" and "VST" algorithm objects, in one run; every result is compared
// with GMP's word for word outside the timed region ("ok" / "MISMATCH").
//
//   bench_n32_vs_gmp [max_words [rounds [per_decade [min_words]]]]
//
// Only the shapes the 32-bit NTT runs in cache (its row bodies) are timed:
// n from min_words (default 200) up to max_words (default 4000), or less
// where the rows leave the row bodies, `per_decade` sizes a decade (default
// 4), on the program's kernel classes. Times are the best of `rounds`
// (default 3). "ns/bit" is per bit of the product (128 n bits); "GMP", "FFT"
// and "VST" are our time over theirs (below 1: faster).
#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/fft/fft_algorithm.h"
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/vst/vst_module.h"

namespace {

using namespace kvp;

using bench::AlgorithmTableBlock;
using bench::best_within_budget;
using bench::built_transform;
using bench::failure_text;

void print_row(const NttTransform& t) {
    const ParamRecord& p = t.params;
    std::printf("  row p %d, base %d, exponent %d, levels %d/%d/%d; kernel %u, outer %u, direct %u\n", p.p, p.m, p.k,
                p.pbk, p.bk, p.ck, t.plan.kernel_levels, t.levels, t.plan.block_levels);
}

int run_bench(int argc, char** argv) {
    const uint64_t max_words = argc > 1 ? uint64_t(std::strtod(argv[1], nullptr)) : 4000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int per_decade = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
    const double min_words = argc > 4 ? std::max(1.0, std::strtod(argv[4], nullptr)) : 200;

    build_multiplication_module_tables();
    ntt32_build_kernel_table();
    std::unique_ptr<ParallelFramework> framework = create_framework("pushpool");
    std::unique_ptr<Parallelizer> parallelizer = framework->make_parallelizer();
    const ModuleAlgorithm<uint64_t>& n32 = module_algorithm<uint64_t>(ntt32_module);
    const ModuleAlgorithm<uint64_t>& vst = module_algorithm<uint64_t>(vst_module);
    const TransformAlgorithm<uint64_t>& fft = fft_algorithm<uint64_t>();
    std::mt19937_64 rng(20261220);

    std::printf("N32 (\"%s\") beside GMP %s, FFT (\"%s\") and VST (\"%s\"); products and squares of n 64-bit words, "
                "one task, best of %d\n\n",
                n32.tag, gmp_version, fft.tag, vst.tag, rounds);
    for (int step = 0;; step++) {
        const uint64_t n = uint64_t(std::llround(min_words * std::pow(10.0, double(step) / per_decade)));
        if (n > max_words) break;
        std::unique_ptr<AlgorithmTableBlock> tables;
        uint64_t scratch = 0;
        try {
            const NttTransform t = built_transform(n32, n, 1);
            if (t.large(true)) {
                std::printf("n = %s words: past the 32-bit NTT's row bodies; stopping\n", to_string_commas(n).c_str());
                break;
            }
            std::printf("n = %s words (%s product bits):\n", to_string_commas(n).c_str(),
                        to_string_commas(128 * n).c_str());
            print_row(t);
            tables = std::make_unique<AlgorithmTableBlock>(
                128 * n, std::initializer_list<const MulAlgorithmBase*>{&n32, &fft, &vst});
            scratch = std::max({n32.scratch_bytes(2 * n, 1), fft.scratch_bytes(2 * n, 1), vst.scratch_bytes(2 * n, 1)});
        } catch (const Exception& e) {
            std::printf("n = %s words: %s\n", to_string_commas(n).c_str(), failure_text(e).c_str());
            break;
        }
        std::printf("  %-4s | %11s %10s | %7s %7s %7s | %s\n", "op", "N32 ms", "ns/bit", "GMP", "FFT", "VST", "check");

        bench::AlignedWords a(n), b(n), ours(2 * n), theirs(2 * n);
        for (uint64_t i = 0; i < n; i++) {
            a.data()[i] = rng();
            b.data()[i] = rng();
        }
        auto* const mp_a = reinterpret_cast<const mp_limb_t*>(a.data());
        auto* const mp_b = reinterpret_cast<const mp_limb_t*>(b.data());
        auto* const mp_out = reinterpret_cast<mp_limb_t*>(theirs.data());
        void* work = aligned_malloc(scratch, 64);
        std::memset(work, 0, scratch);
        const ComputeContext ctx{1, parallelizer.get(), nullptr, &tables->set, work, scratch, nullptr};
        for (const bool square : {false, true}) {
            const char* op = square ? "sqr" : "mul";
            auto product = [&](const MulAlgorithm<uint64_t>& algorithm) {
                if (square) {
                    algorithm.sqr(ctx, ours.data(), a.data(), n);
                } else {
                    algorithm.mul(ctx, ours.data(), a.data(), n, b.data(), n);
                }
            };
            const double gmp = best_within_budget(rounds, [&] {
                if (square) {
                    mpn_sqr(mp_out, mp_a, mp_size_t(n));
                } else {
                    mpn_mul_n(mp_out, mp_a, mp_b, mp_size_t(n));
                }
            });
            try {
                const double theirs_fft = best_within_budget(rounds, [&] { product(fft); });
                const double theirs_vst = best_within_budget(rounds, [&] { product(vst); });
                std::memset(ours.data(), 0xA5, 16 * n);
                const double t = best_within_budget(rounds, [&] { product(n32); });
                const bool same = std::memcmp(ours.data(), theirs.data(), 16 * n) == 0;
                std::printf("  %-4s | %11.3f %10.4f | %7.3f %7.3f %7.3f | %s\n", op, 1000 * t,
                            t * 1e9 / double(128 * n), t / gmp, t / theirs_fft, t / theirs_vst,
                            same ? "ok" : "MISMATCH");
            } catch (const Exception& e) {
                std::printf("  %-4s | %s\n", op, failure_text(e).c_str());
            }
        }
        aligned_free(work);
        std::printf("\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
