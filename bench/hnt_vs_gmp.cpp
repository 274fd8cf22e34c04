// Products and squares of n 64-bit words through the Hybrid NTT's algorithm
// object ("HNT") with 1, 2 and 8 tasks, beside GMP's mpn_mul_n and mpn_sqr on
// one thread, the floating-point FFT's object where its sizes reach (n up to
// 786,432) and the Vector Transform's from 10^6 to 10^7 words, on the same
// task counts, in one run; then Pi by the Chudnovsky series with every
// product above the basecase/Karatsuba row forced through HNT, beside the
// same run on the start-up tables, both checked against MPFR's Pi.
//
//   bench_hnt_vs_gmp [max_words [rounds [pi_digits [min_words]]]]
//
// n from min_words (default 10^4) up a decade at a time to max_words (default
// 10^8) while the run fits in the memory available now; Pi to pi_digits
// (default 10^7; 0 skips it) on 8 tasks. Times are the best of `rounds`
// (default 3; fewer once the runs of one line have taken 20 s), in ms.
//
// Each size prints HNT's row (levels, root step, element words, piece words)
// and, per task count, its depth. "HNT/GMP", "HNT/FFT" and "HNT/VST" are
// HNT's time over theirs (below 1: HNT is faster); "speed-up" is HNT's
// 1-task time over this line's. Every result is compared with GMP's word for
// word outside the timed region; an HNT mismatch, or Pi digits of the forced
// run short of MPFR's, make the program exit with 1. What a transform raises
// is printed in its place; the others still run.
#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/forced_hnt_table.h"
#include "algorithms/module_tables.h"
#include "bench_support.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "numbers/compute_context.h"
#include "pi_runs.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/system_info.h"
#include "transform_products.h"
#include "transforms/fft/fft_algorithm.h"
#include "transforms/fft/hybrid_ntt.h"
#include "transforms/fft/hybrid_ntt_algorithm.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/vst/vst_module.h"

namespace {

using namespace kvp;
using bench::best_within_budget;
using bench::failure_text;

constexpr uint64_t kTaskCounts[] = {1, 2, 8};
// The FFT's largest product: 100,663,296 bits.
constexpr uint64_t kFftLargestWords = 786432;
constexpr uint64_t kVstFirstWords = 1000000, kVstLastWords = 10000000;

struct Timed {
    double seconds = 0;
    std::string failure;
    bool ran = false;  // a peer that does not serve the size does not run
    bool same = false;
};

std::string ms_of(const Timed& t) {
    if (!t.ran) return "-";
    if (!t.failure.empty()) return t.failure;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", 1000 * t.seconds);
    return text;
}

std::string ratio_of(const Timed& ours, const Timed& theirs) {
    if (!ours.ran || !theirs.ran || !ours.failure.empty() || !theirs.failure.empty()) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ours.seconds / theirs.seconds);
    return text;
}

// HNT's row and depths for products of 2n words.
void print_row(uint64_t n) {
    try {
        MultiplierBuffer buffer;
        MultiplierGuard m(hybrid_ntt_algorithm<uint64_t>().build(&buffer, 2 * n, 1));
        const auto& h = static_cast<const HybridNTT&>(*m);
        std::printf("  HNT row %u:%u, e %llu words, M %llu words, capacity %s bits, spectrum %.3f MB; depth",
                    h.params.levels, h.params.root_step, static_cast<unsigned long long>(h.params.element_words),
                    static_cast<unsigned long long>(h.params.piece_words),
                    to_string_commas(h.params.capacity_bits).c_str(), double(h.spectrum_bytes) / 1e6);
        for (const uint64_t tasks : kTaskCounts) {
            MultiplierBuffer b;
            MultiplierGuard t(hybrid_ntt_algorithm<uint64_t>().build(&b, 2 * n, tasks));
            const auto& ht = static_cast<const HybridNTT&>(*t);
            std::printf(" %llu->%u/%u", static_cast<unsigned long long>(tasks), ht.depth, ht.inverse_depth);
        }
        std::printf(" (forward/inverse columns)\n");
    } catch (const Exception& e) {
        std::printf("  HNT: %s\n", failure_text(e).c_str());
    }
}

// Products of n words; sets `mismatch` when an HNT result differs from GMP's.
void run_size(uint64_t n, int rounds, Parallelizer& parallelizer, std::mt19937_64& rng, bool& mismatch) {
    const MulAlgorithm<uint64_t>& hnt = hybrid_ntt_algorithm<uint64_t>();
    const MulAlgorithm<uint64_t>& fft = fft_algorithm<uint64_t>();
    const MulAlgorithm<uint64_t>& vst = module_algorithm<uint64_t>(vst_module);
    const bool with_fft = n <= kFftLargestWords, with_vst = n >= kVstFirstWords && n <= kVstLastWords;
    const MulAlgorithm<uint64_t>* const algorithms[] = {&hnt, with_fft ? &fft : nullptr, with_vst ? &vst : nullptr};
    std::printf("n = %s words (%s product bits):\n", to_string_commas(n).c_str(), to_string_commas(128 * n).c_str());
    print_row(n);
    uint64_t scratch = 64;
    for (const MulAlgorithm<uint64_t>* a : algorithms) {
        if (a == nullptr) continue;
        for (const uint64_t tasks : kTaskCounts) {
            try {
                scratch = std::max(scratch, a->scratch_bytes(2 * n, tasks));
            } catch (const Exception&) {
                // Its products raise the same below, per line.
            }
        }
    }
    using Tabled = std::initializer_list<const MulAlgorithmBase*>;
    bench::AlgorithmTableBlock tables(128 * n, with_fft   ? Tabled{&hnt, &fft}
                                               : with_vst ? Tabled{&hnt, &vst}
                                                          : Tabled{&hnt});
    TransformTableSet& set = tables.set;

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
        best_within_budget(rounds, [&] { mpn_sqr(reinterpret_cast<mp_limb_t*>(gmp_sqr.data()), mp_a, mp_size_t(n)); })};
    Timed gmp[2];
    for (int i = 0; i < 2; i++) {
        gmp[i].ran = true;
        gmp[i].seconds = gmp_seconds[i];
    }

    // Touched once here, so that no timed run pays for the first touch of its
    // pages.
    void* work = aligned_malloc(scratch, 64);
    std::memset(work, 0, scratch);
    std::printf("  %-4s %5s | %10s %10s %7s | %10s %7s | %10s %7s | %8s | %s\n", "op", "tasks", "HNT ms", "GMP ms",
                "HNT/GMP", "FFT ms", "HNT/FFT", "VST ms", "HNT/VST", "speed-up", "check HNT FFT VST");
    for (const bool square : {false, true}) {
        const char* op = square ? "sqr" : "mul";
        const uint64_t* theirs = square ? gmp_sqr.data() : gmp_mul.data();
        Timed one_task;
        for (const uint64_t tasks : kTaskCounts) {
            Timed timed[std::size(algorithms)];
            for (size_t k = 0; k < std::size(algorithms); k++) {
                if (algorithms[k] == nullptr) continue;
                const MulAlgorithm<uint64_t>& algorithm = *algorithms[k];
                const ComputeContext ctx{tasks, &parallelizer, nullptr, &set, work, scratch, nullptr};
                std::memset(result.data(), 0xA5, 16 * n);
                timed[k].ran = true;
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
            if (t.failure.empty() && !t.same) mismatch = true;
            if (tasks == 1) one_task = t;
            auto check = [](const Timed& x) {
                return !x.ran || !x.failure.empty() ? "-" : x.same ? "ok" : "MISMATCH";
            };
            std::printf("  %-4s %5llu | %10s %10s %7s | %10s %7s | %10s %7s | %8s | %s %s %s\n", op,
                        static_cast<unsigned long long>(tasks), ms_of(t).c_str(), ms_of(gmp[square]).c_str(),
                        ratio_of(t, gmp[square]).c_str(), ms_of(timed[1]).c_str(), ratio_of(t, timed[1]).c_str(),
                        ms_of(timed[2]).c_str(), ratio_of(t, timed[2]).c_str(), ratio_of(one_task, t).c_str(),
                        check(t), check(timed[1]), check(timed[2]));
        }
    }
    aligned_free(work);
    std::printf("\n");
}

int run_bench(int argc, char** argv) {
    bench::ProductBench run(argc, argv, 100000000);
    const auto [max_words, rounds, pi_digits, min_words] = run.args;
    Parallelizer& parallelizer = *run.parallelizer;
    bool mismatch = false;

    std::printf("HNT beside GMP %s (one thread), FFT and VST; products and squares of n 64-bit words, best of %d\n\n",
                gmp_version, rounds);
    for (uint64_t n = min_words; n <= max_words; n *= 10) {
        // Operands, GMP's two results and ours, and the scratch of the
        // largest of the three transforms.
        uint64_t scratch = 0;
        try {
            scratch = hybrid_ntt_algorithm<uint64_t>().scratch_bytes(2 * n, 8);
        } catch (const Exception&) {
            // The line says why.
        }
        if (!bench::fits_in_memory(n, 8 * 8 * n + 2 * scratch)) break;
        run_size(n, rounds, parallelizer, run.rng, mismatch);
    }
    bool pi_short = false;
    if (pi_digits > 0) {
        pi_short = !bench::run_pi_beside(pi_digits, parallelizer, "forced HNT table",
                                         [&](uint64_t words, uint64_t product_bits, const mpfr_t theirs) {
                                             const test::ForcedHntTable table(product_bits);
                                             bench::PiRun run =
                                                 bench::run_pi(words, parallelizer, table.tables(), theirs);
                                             if (run.failure.empty() && table.builds() == 0)
                                                 run.failure = "no product ran on HNT";
                                             return run;
                                         });
    }
    if (mismatch) std::printf("HNT MISMATCH: a Hybrid NTT result differs from GMP's\n");
    if (pi_short) std::printf("HNT SHORT: the forced run's Pi digits fall short of MPFR's\n");
    return mismatch || pi_short ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
