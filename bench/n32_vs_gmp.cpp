// Products and squares of n 64-bit words through the program's "N32"
// algorithm object (its own kernel classes and passes) on 1, 2 and 8 tasks,
// beside GMP's mpn_mul_n and mpn_sqr on one thread and the "VST" algorithm
// object on 1 and 8 tasks, in one run, with N32's CRT product beside its
// plain product on one task; then Pi by the Chudnovsky series with every
// product above the basecase/Karatsuba row forced through N32, beside the
// same run on the start-up tables, both checked against MPFR's Pi.
//
//   bench_n32_vs_gmp [max_words [rounds [pi_digits [min_words]]]]
//
// Sizes 10^4, 10^5, 10^6, 10^7, 1.8·10^7 and 10^8 words from min_words
// (default 10^4) up to max_words (default 1.8·10^7); a size past the 32-bit
// NTT's rows prints "n/a". Pi to pi_digits (default 10^7; 0 skips it) on 8
// tasks. Times are the best of `rounds` (default 3; fewer once the runs of
// one line have taken 20 s), in ms.
//
// Each size prints N32's row, layout and paths. "N32/GMP" and "N32/VST" are
// N32's time over theirs (below 1: N32 is faster); "speed-up" is N32's
// one-task time over its time on this line's tasks; "crt" multiply_crt's time
// over mul's. Traffic: a product on the split path writes two spectra in its
// input phase, reads both and writes one in its row phase and reads that one
// in its output phase, 6 spectra of bytes read or written, a square 4; the
// direct path moves none ("-"). "GB/s" is that count over N32's time; "copy"
// is a plain copy on as many tasks (ordinary loads, streaming stores) that
// reads and writes the same count of bytes, one spectrum at a time, over its
// own time, and "of copy" N32's rate over the copy's. Every result is
// compared with GMP's word for word outside the timed region; an N32
// mismatch, or Pi digits of the forced run short of MPFR's, make the program
// exit with 1. What N32 raises is printed in its place; the peers still run.
// The last lines list the sizes, operations and task counts where N32 beats
// the VST.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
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
#include "numbers/compute_context.h"
#include "numbers/word_kernels.h"
#include "platform/parallel/parallel_framework.h"
#include "transform_products.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt32/ntt32_passes.h"
#include "transforms/vst/vst_module.h"

namespace {

using namespace kvp;
using bench::best_within_budget;
using bench::failure_text;
using bench::ms_or_failure;
using bench::Timed;

constexpr uint64_t kTaskCounts[] = {1, 2, 8};
// The VST runs on the first and last of them.
bool vst_runs(uint64_t tasks) { return tasks == 1 || tasks == 8; }

// "x.xxx", or "-" for a figure that did not come.
std::string ratio(double a, double b) {
    if (!(a > 0) || !(b > 0)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", a / b);
    return text;
}

struct Outcome {
    bool mismatch = false;
    std::vector<std::string> beats_vst;
};

// The seconds of copying `spectra` spectra of `bytes` on `tasks` tasks, the
// best of `rounds`.
double copy_seconds(bench::AlignedWords& from, bench::AlignedWords& to, uint64_t bytes, int spectra, uint64_t tasks,
                    int rounds, Parallelizer& parallelizer) {
    return best_within_budget(rounds, [&] {
        for (int i = 0; i < spectra; i++) par_stream_copy_bytes(to.data(), from.data(), bytes, parallelizer, tasks);
    });
}

void run_size(uint64_t n, int rounds, Parallelizer& parallelizer, std::mt19937_64& rng, Outcome& outcome) {
    const ModuleAlgorithm<uint64_t>& n32 = module_algorithm<uint64_t>(ntt32_module);
    const ModuleAlgorithm<uint64_t>& vst = module_algorithm<uint64_t>(vst_module);
    const MulAlgorithm<uint64_t>* const ours[] = {&n32, &vst};
    std::optional<NttTransform> shape;
    try {
        shape.emplace(bench::built_transform(n32, n, 1));
    } catch (const Exception& e) {
        // Past the family's rows the limit carries no text.
        const std::string why = failure_text(e);
        std::printf("n = %s words: n/a%s%s%s\n\n", to_string_commas(n).c_str(), why.empty() ? "" : " (", why.c_str(),
                    why.empty() ? "" : ")");
        return;
    }
    std::printf("n = %s words (%s product bits):\n", to_string_commas(n).c_str(), to_string_commas(128 * n).c_str());
    const bool built = bench::print_row_and_levels(n32, n, kTaskCounts, &*shape);
    bench::ModuleProducts products(n, ours, kTaskCounts, n32.crt_memory(2 * n, 1), rounds, rng);
    // The copy's two spectra, touched once here.
    const uint64_t spectrum = built ? shape->spectrum_bytes : 0;
    bench::AlignedWords copy_from(spectrum / 8 + 1), copy_to(spectrum / 8 + 1);
    std::memset(copy_from.data(), 0x5A, spectrum);
    std::memset(copy_to.data(), 0, spectrum);

    std::printf("  %-4s %5s | %10s %10s %10s | %7s %7s %8s %7s | %7s %7s %7s | %s\n", "op", "tasks", "N32 ms",
                "VST ms", "GMP ms", "N32/GMP", "N32/VST", "speed-up", "crt", "GB/s", "copy", "of copy",
                "check N32 VST");
    for (const bool square : {false, true}) {
        const char* op = square ? "sqr" : "mul";
        const double gmp_seconds = products.gmp_seconds(square);
        const int spectra = square ? 4 : 6;
        double one_task = 0;
        for (const uint64_t tasks : kTaskCounts) {
            Timed timed[std::size(ours)];
            for (size_t k = 0; k < std::size(ours); k++)
                if (k == 0 || vst_runs(tasks)) timed[k] = products.time(*ours[k], tasks, parallelizer, square, rounds);
            Timed crt;
            if (!square && tasks == 1) {
                const ComputeContext ctx = products.context(1, parallelizer);
                crt = products.time(false, rounds, [&](uint64_t* out) {
                    n32.multiply_crt(ctx, out, 0, 2 * n, products.a(), n, products.b(), n);
                });
            }

            const Timed& t = timed[0];
            const bool ran = t.failure.empty();
            const bool vst_ran = vst_runs(tasks) && timed[1].failure.empty();
            if (ran && (!t.same || (crt.seconds > 0 && !crt.same))) outcome.mismatch = true;
            if (tasks == 1 && ran) one_task = t.seconds;
            if (ran && vst_ran && t.seconds < timed[1].seconds)
                outcome.beats_vst.push_back(to_string_commas(n) + " " + op + " on " + std::to_string(tasks) +
                                            (tasks == 1 ? " task" : " tasks"));
            std::string rate = "-", copy_rate = "-", of_copy = "-";
            if (ran && built && shape->large(!square)) {
                const double traffic = double(spectra) * double(spectrum);
                const double copy = copy_seconds(copy_from, copy_to, spectrum, spectra / 2, tasks, rounds, parallelizer);
                rate = ratio(traffic / 1e9, t.seconds);
                copy_rate = ratio(traffic / 1e9, copy);
                of_copy = ratio(copy, t.seconds);
            }
            auto check = [](const Timed& x, bool runs) {
                return !runs || !x.failure.empty() ? "-" : x.same ? "ok" : "MISMATCH";
            };
            const std::string vst_ms = vst_runs(tasks) ? ms_or_failure(timed[1]) : "-";
            char gmp_ms[32];
            std::snprintf(gmp_ms, sizeof gmp_ms, "%.3f", 1000 * gmp_seconds);
            if (!ran) {
                std::printf("  %-4s %5llu | N32: %s | VST %s, GMP %s | %s\n", op,
                            static_cast<unsigned long long>(tasks), t.failure.c_str(), vst_ms.c_str(), gmp_ms,
                            check(timed[1], vst_runs(tasks)));
                continue;
            }
            std::printf("  %-4s %5llu | %10s %10s %10s | %7s %7s %8s %7s | %7s %7s %7s | %s %s\n", op,
                        static_cast<unsigned long long>(tasks), ms_or_failure(t).c_str(), vst_ms.c_str(), gmp_ms,
                        ratio(t.seconds, gmp_seconds).c_str(),
                        vst_ran ? ratio(t.seconds, timed[1].seconds).c_str() : "-",
                        ratio(one_task, t.seconds).c_str(), crt.failure.empty() ? ratio(crt.seconds, t.seconds).c_str()
                                                                                : crt.failure.c_str(),
                        rate.c_str(), copy_rate.c_str(), of_copy.c_str(), check(t, true),
                        check(timed[1], vst_runs(tasks)));
        }
    }
    std::printf("\n");
}

int run_bench(int argc, char** argv) {
    ntt32_build_kernel_table();
    bench::ProductBench run(argc, argv, 18000000);
    const auto [max_words, rounds, pi_digits, min_words] = run.args;
    Parallelizer& parallelizer = *run.parallelizer;
    Outcome outcome;

    std::printf("N32 (the program's kernel classes and %s passes) beside GMP %s (one thread) and VST; products "
                "and squares of n 64-bit words, best of %d\n\n",
                ntt32_passes_complete() ? "its own" : "an incomplete set of", gmp_version, rounds);
    for (const double size : {1e4, 1e5, 1e6, 1e7, 1.8e7, 1e8}) {
        const uint64_t n = uint64_t(size);
        if (n < min_words || n > max_words) continue;
        // Operands, GMP's two results and ours, the copy's two spectra and
        // our scratch (about twelve spectra of N32's and the VST's together).
        if (!bench::fits_in_memory(n, 8 * 8 * n + 32 * 16 * n)) break;
        run_size(n, rounds, parallelizer, run.rng, outcome);
    }
    if (outcome.beats_vst.empty()) {
        std::printf("N32 beats the VST nowhere\n");
    } else {
        std::printf("N32 beats the VST at:");
        for (const std::string& where : outcome.beats_vst) std::printf(" %s;", where.c_str());
        std::printf("\n");
    }
    std::printf("\n");
    bool pi_short = false;
    if (pi_digits > 0) pi_short = !bench::run_pi_beside(ntt32_module, pi_digits, parallelizer);
    if (outcome.mismatch) std::printf("N32 MISMATCH: a 32-bit NTT result differs from GMP's\n");
    if (pi_short) std::printf("N32 SHORT: the forced run's Pi digits fall short of MPFR's\n");
    return outcome.mismatch || pi_short ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
