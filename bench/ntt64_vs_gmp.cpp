// Products and squares of n 64-bit words through the 64-bit NTT's algorithm
// object ("N64") with 1, 2 and 8 tasks, beside GMP's mpn_mul_n and mpn_sqr on
// one thread and the Vector Transform's algorithm object at the same sizes
// and tasks, in one run; then Pi by the Chudnovsky series with every product
// above the basecase/Karatsuba row forced through N64, beside the same run on
// the start-up tables, both checked against MPFR's Pi.
//
//   bench_ntt64_vs_gmp [max_words [rounds [pi_digits [min_words]]]]
//
// n from min_words (default 10^4) up a decade at a time to max_words (default
// 10^7) while the run fits in the memory available now; Pi to pi_digits
// (default 10^7; 0 skips it) on 8 tasks. Times are the best of `rounds`
// (default 3; fewer once the runs of one line have taken 20 s), in ms.
//
// Each size prints N64's row (primes, base, exponent, its kernel/block/
// in-cache levels), its layout (kernel, in-cache, buffer, outer and split
// levels, the tasks each task count gets) and the path of each operation
// ("direct": the row body in one data buffer; "split": the column, row and
// output phases through memory). "GB/s" is the spectrum traffic of the split
// path over N64's time: a product writes two spectra in its input phase,
// reads both and writes one in its row phase and reads that one in its
// output phase (6 spectra), a square 4; the direct path moves none ("-").
// "N64/GMP" and "N64/VST" are N64's time over theirs (below 1: N64 is
// faster). Every result is compared with GMP's word for word outside the
// timed region; an N64 mismatch, or Pi digits of the forced run short of
// MPFR's, make the program exit with 1. What N64 raises is printed in its
// place; the peers still run.
#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/module_tables.h"
#include "bench_support.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "forced_pi.h"
#include "module_products.h"
#include "platform/parallel/parallel_framework.h"
#include "transform_products.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"

namespace {

using namespace kvp;
using bench::ms_or_failure;
using bench::Timed;

constexpr uint64_t kTaskCounts[] = {1, 2, 8};

// Products of n words; sets `mismatch` when an N64 result differs from GMP's.
void run_size(uint64_t n, int rounds, Parallelizer& parallelizer, std::mt19937_64& rng, bool& mismatch) {
    const ModuleAlgorithm<uint64_t>& n64 = module_algorithm<uint64_t>(ntt64_module);
    const ModuleAlgorithm<uint64_t>& vst = module_algorithm<uint64_t>(vst_module);
    const MulAlgorithm<uint64_t>* const ours[] = {&n64, &vst};
    std::printf("n = %s words (%s product bits):\n", to_string_commas(n).c_str(), to_string_commas(128 * n).c_str());
    NttTransform shape = bench::built_transform(vst, n, 1);
    const bool built = bench::print_row_and_levels(n64, n, kTaskCounts, &shape);
    bench::ModuleProducts products(n, ours, kTaskCounts, 64, rounds, rng);
    std::printf("  %-4s %5s | %10s %10s %10s | %7s %7s | %7s | %s\n", "op", "tasks", "N64 ms", "VST ms", "GMP ms",
                "N64/GMP", "N64/VST", "GB/s", "check N64 VST");
    for (const bool square : {false, true}) {
        const char* op = square ? "sqr" : "mul";
        const double gmp_seconds = products.gmp_seconds(square);
        for (const uint64_t tasks : kTaskCounts) {
            Timed timed[std::size(ours)];
            for (size_t k = 0; k < std::size(ours); k++)
                timed[k] = products.time(*ours[k], tasks, parallelizer, square, rounds);
            const Timed& t = timed[0];
            const bool ran = t.failure.empty();
            if (ran && !t.same) mismatch = true;
            char ratios[32] = "      -       -";
            if (ran && timed[1].failure.empty())
                std::snprintf(ratios, sizeof ratios, "%7.3f %7.3f", t.seconds / gmp_seconds,
                              t.seconds / timed[1].seconds);
            else if (ran)
                std::snprintf(ratios, sizeof ratios, "%7.3f       -", t.seconds / gmp_seconds);
            char bandwidth[16] = "-";
            if (ran && built && shape.large(!square))
                std::snprintf(bandwidth, sizeof bandwidth, "%.2f",
                              (square ? 4 : 6) * double(shape.spectrum_bytes) / t.seconds / 1e9);
            auto check = [](const Timed& x) { return x.failure.empty() ? (x.same ? "ok" : "MISMATCH") : "-"; };
            char gmp_ms[32];
            std::snprintf(gmp_ms, sizeof gmp_ms, "%.3f", 1000 * gmp_seconds);
            if (ran) {
                std::printf("  %-4s %5llu | %10s %10s %10s | %s | %7s | %s %s\n", op,
                            static_cast<unsigned long long>(tasks), ms_or_failure(t).c_str(),
                            ms_or_failure(timed[1]).c_str(), gmp_ms, ratios, bandwidth, check(t), check(timed[1]));
            } else {
                std::printf("  %-4s %5llu | N64: %s | VST %s, GMP %s | %s\n", op, static_cast<unsigned long long>(tasks),
                            t.failure.c_str(), ms_or_failure(timed[1]).c_str(), gmp_ms, check(timed[1]));
            }
        }
    }
    std::printf("\n");
}

int run_bench(int argc, char** argv) {
    bench::ProductBench run(argc, argv, 10000000);
    const auto [max_words, rounds, pi_digits, min_words] = run.args;
    Parallelizer& parallelizer = *run.parallelizer;
    bool mismatch = false;

    std::printf("N64 beside GMP %s (one thread) and VST; products and squares of n 64-bit words, best of %d\n\n",
                gmp_version, rounds);
    for (uint64_t n = min_words; n <= max_words; n *= 10) {
        // Operands, GMP's two results and ours, and GMP's own room or our
        // scratch (about twelve spectra of N64's and the VST's together).
        if (!bench::fits_in_memory(n, 8 * 8 * n + 24 * 16 * n)) break;
        run_size(n, rounds, parallelizer, run.rng, mismatch);
    }
    bool pi_short = false;
    if (pi_digits > 0) pi_short = !bench::run_pi_beside(ntt64_module, pi_digits, parallelizer);
    if (mismatch) std::printf("N64 MISMATCH: a 64-bit NTT result differs from GMP's\n");
    if (pi_short) std::printf("N64 SHORT: the forced run's Pi digits fall short of MPFR's\n");
    return mismatch || pi_short ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
