// Products and squares of n 64-bit words through the program's "N32"
// algorithm object on 1, 2 and 8 tasks, its CRT product beside its plain
// product, GMP's mpn_mul_n and mpn_sqr on one thread, and the "FFT" and
// "VST" algorithm objects on one task, in one run; every result is compared
// with GMP's word for word outside the timed region ("ok" / "MISMATCH").
//
//   bench_n32_vs_gmp [max_words [rounds [min_words]]]
//
// Sizes 10^4, 10^5, 10^6, 10^7, 1.8·10^7 and 10^8 words from min_words
// (default 10^4) up to max_words (default 10^8); a size past the 32-bit
// NTT's rows (10^8) prints "n/a". The program has no passes of its own yet:
// the tests' scalar passes are installed, so the figures of sizes past the
// in-cache body show the pass layers around plain C++ passes, not the
// family's speed. Times are the best of `rounds` (default 3, fewer once a
// size's runs pass 20 s). "ms" is N32 on one task; "2t" and "8t" are the
// one-task time over the 2- and 8-task times (speed-ups); "crt" is
// multiply_crt's time over mul's (one task); "GMP", "FFT" and "VST" are our
// one-task time over theirs (below 1: faster).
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
#include "transforms/fft/fft_algorithm.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt32/ntt32_scalar_passes.h"
#include "transforms/vst/vst_module.h"

namespace {

using namespace kvp;

using bench::AlgorithmTableBlock;
using bench::best_within_budget;
using bench::built_transform;
using bench::failure_text;

#ifdef KVP_TEST_NTT32_PASS_SET
using PassScope = test::Ntt32PassScope;
constexpr const char* kPasses = "the tests' scalar passes installed";
#else
struct PassScope {};
constexpr const char* kPasses = "no passes";
#endif

constexpr uint64_t kTaskCounts[] = {1, 2, 8};

void print_row(const NttTransform& t) {
    const ParamRecord& p = t.params;
    std::printf("  row p %d, base %d, exponent %d, levels %d/%d/%d; kernel %u, outer %u, direct %u\n", p.p, p.m, p.k,
                p.pbk, p.bk, p.ck, t.plan.kernel_levels, t.levels, t.plan.block_levels);
}

// "x.xxx", or "-" for a figure that did not come.
std::string ratio(double a, double b) {
    if (!(a > 0) || !(b > 0)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", a / b);
    return text;
}

int run_bench(int argc, char** argv) {
    const uint64_t max_words = argc > 1 ? uint64_t(std::strtod(argv[1], nullptr)) : 100000000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const uint64_t min_words = argc > 3 ? uint64_t(std::strtod(argv[3], nullptr)) : 10000;

    build_multiplication_module_tables();
    ntt32_build_kernel_table();
    const PassScope passes;
    std::unique_ptr<ParallelFramework> framework = create_framework("pushpool");
    std::unique_ptr<Parallelizer> parallelizer = framework->make_parallelizer();
    const ModuleAlgorithm<uint64_t>& n32 = module_algorithm<uint64_t>(ntt32_module);
    const ModuleAlgorithm<uint64_t>& vst = module_algorithm<uint64_t>(vst_module);
    const TransformAlgorithm<uint64_t>& fft = fft_algorithm<uint64_t>();
    std::mt19937_64 rng(20261220);

    std::printf("N32 (\"%s\", the program's kernel classes, %s) beside GMP %s (one thread), FFT (\"%s\") and VST "
                "(\"%s\") on one task; products and squares of n 64-bit words, best of %d\n\n",
                n32.tag, kPasses, gmp_version, fft.tag, vst.tag, rounds);
    std::printf("%12s | %-4s | %11s %7s %7s | %7s | %7s %7s %7s | %s\n", "n", "op", "N32 ms", "2t", "8t", "crt",
                "GMP", "FFT", "VST", "check");
    for (const double size : {1e4, 1e5, 1e6, 1e7, 1.8e7, 1e8}) {
        const uint64_t n = uint64_t(size);
        if (n < min_words || n > max_words) continue;
        // Each algorithm's tables in a block of its own; a peer past its
        // largest product has none and shows "-".
        std::unique_ptr<AlgorithmTableBlock> n32_tables, fft_tables, vst_tables;
        uint64_t scratch = 0;
        try {
            const NttTransform t = built_transform(n32, n, 1);
            std::printf("n = %s words (%s product bits):\n", to_string_commas(n).c_str(),
                        to_string_commas(128 * n).c_str());
            print_row(t);
            n32_tables = std::make_unique<AlgorithmTableBlock>(128 * n,
                                                               std::initializer_list<const MulAlgorithmBase*>{&n32});
            scratch = n32.crt_memory(2 * n, 1);
            for (uint64_t tasks : kTaskCounts) scratch = std::max(scratch, n32.scratch_bytes(2 * n, tasks));
            if (fft.max_bits >= 128 * n) {
                fft_tables = std::make_unique<AlgorithmTableBlock>(
                    128 * n, std::initializer_list<const MulAlgorithmBase*>{&fft});
                scratch = std::max(scratch, fft.scratch_bytes(2 * n, 1));
            }
            if (vst.max_bits >= 128 * n) {
                vst_tables = std::make_unique<AlgorithmTableBlock>(
                    128 * n, std::initializer_list<const MulAlgorithmBase*>{&vst});
                scratch = std::max(scratch, vst.scratch_bytes(2 * n, 1));
            }
        } catch (const Exception& e) {
            // Past the family's rows the limit carries no text.
            const std::string why = failure_text(e);
            std::printf("%12s | n/a%s%s%s\n", to_string_commas(n).c_str(), why.empty() ? "" : " (", why.c_str(),
                        why.empty() ? "" : ")");
            continue;
        }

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
        auto context = [&](AlgorithmTableBlock& tables, uint64_t tasks) {
            return ComputeContext{tasks, parallelizer.get(), nullptr, &tables.set, work, scratch, nullptr};
        };
        for (const bool square : {false, true}) {
            const char* op = square ? "sqr" : "mul";
            const double gmp = best_within_budget(rounds, [&] {
                if (square) {
                    mpn_sqr(mp_out, mp_a, mp_size_t(n));
                } else {
                    mpn_mul_n(mp_out, mp_a, mp_b, mp_size_t(n));
                }
            });
            auto product = [&](const MulAlgorithm<uint64_t>& algorithm, AlgorithmTableBlock& tables,
                               uint64_t tasks) {
                const ComputeContext ctx = context(tables, tasks);
                if (square) {
                    algorithm.sqr(ctx, ours.data(), a.data(), n);
                } else {
                    algorithm.mul(ctx, ours.data(), a.data(), n, b.data(), n);
                }
            };
            auto same = [&] { return std::memcmp(ours.data(), theirs.data(), 16 * n) == 0; };
            bool all_same = true;
            std::string failure;
            // A peer that fails shows "-"; N32's failure is the check.
            auto timed = [&](bool ours_run, auto&& f) {
                try {
                    std::memset(ours.data(), 0xA5, 16 * n);
                    const double t = best_within_budget(rounds, f);
                    all_same = all_same && same();
                    return t;
                } catch (const Exception& e) {
                    if (ours_run && failure.empty()) failure = failure_text(e);
                    return 0.0;
                }
            };
            const double t_fft = fft_tables ? timed(false, [&] { product(fft, *fft_tables, 1); }) : 0;
            const double t_vst = vst_tables ? timed(false, [&] { product(vst, *vst_tables, 1); }) : 0;
            double t_n32[3] = {0, 0, 0};
            for (int i = 0; i < 3; ++i) t_n32[i] = timed(true, [&] { product(n32, *n32_tables, kTaskCounts[i]); });
            double t_crt = 0;
            if (!square) {
                t_crt = timed(true, [&] {
                    n32.multiply_crt(context(*n32_tables, 1), ours.data(), 0, 2 * n, a.data(), n, b.data(), n);
                });
            }
            std::printf("%12s | %-4s | %11.3f %7s %7s | %7s | %7s %7s %7s | %s\n", "", op, 1000 * t_n32[0],
                        ratio(t_n32[0], t_n32[1]).c_str(), ratio(t_n32[0], t_n32[2]).c_str(),
                        ratio(t_crt, t_n32[0]).c_str(), ratio(t_n32[0], gmp).c_str(), ratio(t_n32[0], t_fft).c_str(),
                        ratio(t_n32[0], t_vst).c_str(),
                        !failure.empty() ? failure.c_str() : all_same ? "ok" : "MISMATCH");
        }
        aligned_free(work);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
