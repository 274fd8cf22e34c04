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
#include <mpfr.h>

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

#include "algorithms/algorithm_registrations.h"
#include "algorithms/forced_module_table.h"
#include "algorithms/module_tables.h"
#include "algorithms/transform_tables.h"
#include "bench_support.h"
#include "pi_runs.h"
#include "constants/pi/pi_series.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "numbers/compute_context.h"
#include "platform/aligned_malloc.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/system_info.h"
#include "series/planning/series_evaluators.h"
#include "transform_products.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"

namespace {

using namespace kvp;
using bench::best_within_budget;
using bench::failure_text;
using bench::run_pi;

constexpr uint64_t kTaskCounts[] = {1, 2, 8};

// One algorithm's run of a product: its time, or the text of what it raised.
struct Timed {
    double seconds = 0;
    std::string failure;
    bool same = false;
};

std::string ms_or_failure(const Timed& t) {
    if (!t.failure.empty()) return t.failure;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", 1000 * t.seconds);
    return text;
}

// N64's row, layout and paths for n words; false when it builds none.
bool print_row_and_levels(const MulAlgorithm<uint64_t>& n64, uint64_t n, NttTransform* first) {
    try {
        std::vector<NttTransform> transforms;
        for (const uint64_t tasks : kTaskCounts) transforms.push_back(bench::built_transform(n64, n, tasks));
        const NttTransform& t = transforms.front();
        const ParamRecord& p = t.params;
        std::printf("  N64 row p %d, base %d, exponent %d, levels %d/%d/%d; kernel %u, in-cache %u, buffer %u, outer "
                    "%u, split %u; spectrum %.3f MB; tasks",
                    p.p, p.m, p.k, p.pbk, p.bk, p.ck, t.plan.kernel_levels, t.plan.body_levels, t.plan.outer_levels,
                    t.levels, t.split_levels, double(t.spectrum_bytes) / 1e6);
        for (size_t i = 0; i < std::size(kTaskCounts); i++)
            std::printf(" %llu->%llu", static_cast<unsigned long long>(kTaskCounts[i]),
                        static_cast<unsigned long long>(transforms[i].tasks));
        std::printf("; mul %s, sqr %s\n", t.large(true) ? "split" : "direct", t.large(false) ? "split" : "direct");
        *first = t;
        return true;
    } catch (const Exception& e) {
        std::printf("  N64: %s\n", failure_text(e).c_str());
        return false;
    }
}

// Products of n words; sets `mismatch` when an N64 result differs from GMP's.
void run_size(uint64_t n, int rounds, Parallelizer& parallelizer, std::mt19937_64& rng, bool& mismatch) {
    const ModuleAlgorithm<uint64_t>& n64 = module_algorithm<uint64_t>(ntt64_module);
    const ModuleAlgorithm<uint64_t>& vst = module_algorithm<uint64_t>(vst_module);
    const MulAlgorithm<uint64_t>* const ours[] = {&n64, &vst};
    std::printf("n = %s words (%s product bits):\n", to_string_commas(n).c_str(), to_string_commas(128 * n).c_str());
    NttTransform shape = bench::built_transform(vst, n, 1);
    const bool built = print_row_and_levels(n64, n, &shape);
    uint64_t scratch = 64;
    for (const MulAlgorithm<uint64_t>* a : ours)
        for (const uint64_t tasks : kTaskCounts) {
            try {
                scratch = std::max(scratch, a->scratch_bytes(2 * n, tasks));
            } catch (const Exception&) {
                // Its products raise the same below, per line.
            }
        }
    bench::AlgorithmTableBlock tables(128 * n, {&n64, &vst});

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

    // Touched once here, so that no timed run pays for the first touch of its
    // pages.
    void* work = aligned_malloc(scratch, 64);
    std::memset(work, 0, scratch);
    std::printf("  %-4s %5s | %10s %10s %10s | %7s %7s | %7s | %s\n", "op", "tasks", "N64 ms", "VST ms", "GMP ms",
                "N64/GMP", "N64/VST", "GB/s", "check N64 VST");
    for (const bool square : {false, true}) {
        const char* op = square ? "sqr" : "mul";
        const uint64_t* theirs = square ? gmp_sqr.data() : gmp_mul.data();
        for (const uint64_t tasks : kTaskCounts) {
            Timed timed[std::size(ours)];
            for (size_t k = 0; k < std::size(ours); k++) {
                const MulAlgorithm<uint64_t>& algorithm = *ours[k];
                const ComputeContext ctx{tasks, &parallelizer, nullptr, &tables.set, work, scratch, nullptr};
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
            if (ran && !t.same) mismatch = true;
            char ratios[32] = "      -       -";
            if (ran && timed[1].failure.empty())
                std::snprintf(ratios, sizeof ratios, "%7.3f %7.3f", t.seconds / gmp_seconds[square],
                              t.seconds / timed[1].seconds);
            else if (ran)
                std::snprintf(ratios, sizeof ratios, "%7.3f       -", t.seconds / gmp_seconds[square]);
            char bandwidth[16] = "-";
            if (ran && built && shape.large(!square))
                std::snprintf(bandwidth, sizeof bandwidth, "%.2f",
                              (square ? 4 : 6) * double(shape.spectrum_bytes) / t.seconds / 1e9);
            auto check = [](const Timed& x) { return x.failure.empty() ? (x.same ? "ok" : "MISMATCH") : "-"; };
            char gmp_ms[32];
            std::snprintf(gmp_ms, sizeof gmp_ms, "%.3f", 1000 * gmp_seconds[square]);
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
    aligned_free(work);
    std::printf("\n");
}

// ---- Pi ----

// Pi to `digits` digits forced through N64 and on the start-up tables;
// false when the forced run is short of the digits.
bool run_pi_beside(uint64_t digits, Parallelizer& parallelizer) {
    return bench::run_pi_beside(digits, parallelizer, "forced N64 table", [&](uint64_t words, uint64_t product_bits,
                                                                              const mpfr_t theirs) {
        test::ForcedModuleTable table(ntt64_module, product_bits);
        return run_pi(words, parallelizer, table.tables(), theirs);
    });
}

int run_bench(int argc, char** argv) {
    const uint64_t max_words = argc > 1 ? uint64_t(std::strtod(argv[1], nullptr)) : 10000000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const uint64_t pi_digits = argc > 3 ? uint64_t(std::strtod(argv[3], nullptr)) : 10000000;
    const uint64_t min_words = argc > 4 ? std::max<uint64_t>(1, uint64_t(std::strtod(argv[4], nullptr))) : 10000;

    build_multiplication_module_tables();
    register_multiplication_algorithms();
    std::unique_ptr<ParallelFramework> framework = create_framework("pushpool");
    std::unique_ptr<Parallelizer> parallelizer = framework->make_parallelizer();
    std::mt19937_64 rng(20261220);
    bool mismatch = false;

    std::printf("N64 beside GMP %s (one thread) and VST; products and squares of n 64-bit words, best of %d\n\n",
                gmp_version, rounds);
    for (uint64_t n = min_words; n <= max_words; n *= 10) {
        // Operands, GMP's two results and ours, and GMP's own room or our
        // scratch (about twelve spectra of N64's and the VST's together).
        const uint64_t need = 8 * 8 * n + 24 * 16 * n;
        const uint64_t available = read_meminfo();
        if (double(need) > 0.9 * double(available)) {
            std::printf("n = %s words: needs about %.1f GB, %.1f GB available; stopping\n",
                        to_string_commas(n).c_str(), double(need) / 1e9, double(available) / 1e9);
            break;
        }
        run_size(n, rounds, *parallelizer, rng, mismatch);
    }
    bool pi_short = false;
    if (pi_digits > 0) pi_short = !run_pi_beside(pi_digits, *parallelizer);
    if (mismatch) std::printf("N64 MISMATCH: a 64-bit NTT result differs from GMP's\n");
    if (pi_short) std::printf("N64 SHORT: the forced run's Pi digits fall short of MPFR's\n");
    return mismatch || pi_short ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
