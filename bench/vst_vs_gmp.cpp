// Products and squares of n 64-bit words through the program's "VST"
// algorithm object with 1, 2, 4 and 8 tasks, beside GMP's mpn_mul_n and mpn_sqr
// on one thread, in one run; every result is compared with GMP's word for
// word outside the timed region ("ok" / "MISMATCH").
//
//   bench_vst_vs_gmp [max_words [rounds [per_decade [min_words]]]]
//
// n from min_words (default 10^4) up to max_words (default 10^7), `per_decade`
// sizes a decade
// (default 1), while the run is expected to fit in the memory available now
// (MemAvailable). Times are the best of `rounds` (default 3; fewer once the
// runs of one line have taken 20 s). "ns/bit" is per bit of the product
// (128 n bits); "ratio" is ours over GMP's (below 1: faster than GMP).
//
// Each size first prints the parameter row the product chooses (primes,
// base, exponent, and the row's kernel/fused/column levels, 0 = the base's
// default) and the layout it gives (kernel, fused, column, outer, split and
// direct levels, the tasks each task count gets, and whether the operation
// runs the direct body in cache or the split path). "GB/s" is the packed
// spectrum traffic of the split path over the time: a product writes two
// spectra in its input column phase, reads both and writes one in its row
// phase and reads that one in its output phase (6 spectra), a square 4; the
// direct body moves no spectrum through memory ("-"). "cores" is the
// process's CPU time over the wall time of the best run: well below the task
// count, tasks wait (serial parts, uneven shares, other work on the
// machine); near it with a poor speed-up, they run but slowly (memory).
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
#include "multiply/table_sizers.h"
#include "numbers/compute_context.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/system_info.h"
#include "transform_products.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/vst/vst_module.h"
#include "vst_table_block.h"

namespace {

using namespace kvp;

constexpr uint64_t kTaskCounts[] = {1, 2, 4, 8};

using bench::best_within_budget;
using bench::built_transform;
using bench::failure_text;
using bench::VstTableBlock;

struct Size {
    uint64_t n;
    uint64_t product_bits;
    std::vector<NttTransform> transforms;  // one per task count
    std::vector<uint64_t> scratch_bytes;
};

// The row, the level split and the tasks of each task count; "direct" when
// an operation runs the in-cache body on one task, "split" when the
// column, row and output phases run through memory.
void print_row_and_levels(const Size& s) {
    const NttTransform& t = s.transforms.front();
    const ParamRecord& p = t.params;
    std::printf("n = %s words (%s product bits): row p %d, base %d, exponent %d, levels %d/%d/%d in the row\n",
                to_string_commas(s.n).c_str(), to_string_commas(s.product_bits).c_str(), p.p, p.m, p.k, p.pbk, p.bk,
                p.ck);
    std::printf("  kernel %u, fused %u, column %u, outer %u, split %u, direct %u; spectrum %.3f MB; tasks",
                t.plan.kernel_levels, t.plan.body_levels, t.plan.outer_levels, t.levels, t.split_levels,
                t.plan.block_levels, double(t.spectrum_bytes) / 1e6);
    for (size_t i = 0; i < std::size(kTaskCounts); i++)
        std::printf(" %llu->%llu", static_cast<unsigned long long>(kTaskCounts[i]),
                    static_cast<unsigned long long>(s.transforms[i].tasks));
    std::printf("; mul %s, sqr %s\n", t.large(true) ? "split" : "direct", t.large(false) ? "split" : "direct");
}

void print_header() {
    std::printf("  %-4s %5s | %11s %10s %7s | %7s %5s | %s\n", "op", "tasks", "ms", "ns/bit", "ratio", "GB/s", "cores",
                "check");
}

void print_line(const char* op, const char* who, double seconds, const Size& s, double gmp_seconds,
                double spectra, bool direct, double cores, const char* check) {
    const double ns_bit = seconds * 1e9 / double(s.product_bits);
    char bandwidth[16] = "-";
    const double spectrum_bytes = double(s.transforms.front().spectrum_bytes);
    if (spectra > 0 && !direct)
        std::snprintf(bandwidth, sizeof bandwidth, "%.2f", spectra * spectrum_bytes / seconds / 1e9);
    std::printf("  %-4s %5s | %11.3f %10.4f %7.3f | %7s %5.2f | %s\n", op, who, 1000 * seconds, ns_bit,
                seconds / gmp_seconds, bandwidth, cores, check);
}

int run_bench(int argc, char** argv) {
    const uint64_t max_words = argc > 1 ? uint64_t(std::strtod(argv[1], nullptr)) : 10000000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int per_decade = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    const double min_words = argc > 4 ? std::max(1.0, std::strtod(argv[4], nullptr)) : 1e4;

    build_multiplication_module_tables();
    std::unique_ptr<ParallelFramework> framework = create_framework("pushpool");
    std::unique_ptr<Parallelizer> parallelizer = framework->make_parallelizer();
    const ModuleAlgorithm<uint64_t>& vst = module_algorithm<uint64_t>(vst_module);
    std::mt19937_64 rng(20261217);

    std::printf("VST (\"%s\") beside GMP %s; products and squares of n 64-bit words, best of %d\n\n", vst.tag,
                gmp_version, rounds);
    for (int step = 0;; step++) {
        const uint64_t n = uint64_t(std::llround(min_words * std::pow(10.0, double(step) / per_decade)));
        if (n > max_words) break;
        Size s{n, 128 * n, {}, {}};
        std::unique_ptr<VstTableBlock> tables;
        try {
            tables = std::make_unique<VstTableBlock>(s.product_bits);
            for (const uint64_t tasks : kTaskCounts) {
                s.transforms.push_back(built_transform(vst, n, tasks));
                s.scratch_bytes.push_back(vst.scratch_bytes(2 * n, tasks));
            }
        } catch (const Exception& e) {
            std::printf("n = %s words: %s\n", to_string_commas(n).c_str(), failure_text(e).c_str());
            break;
        }
        const uint64_t scratch = *std::max_element(s.scratch_bytes.begin(), s.scratch_bytes.end());
        // Operands, GMP's two results and ours, and then either GMP's own
        // temporary room (about 58 bytes a word, freed when it returns) or
        // our scratch: GMP runs first.
        if (!bench::fits_in_memory(n, tables->bytes + 8 * 8 * n + std::max(8 * 8 * n, scratch))) break;
        print_row_and_levels(s);
        print_header();

        bench::AlignedWords a(n), b(n), ours(2 * n), gmp_mul(2 * n), gmp_sqr(2 * n);
        for (uint64_t i = 0; i < n; i++) {
            a.data()[i] = rng();
            b.data()[i] = rng();
        }
        auto* const mp_a = reinterpret_cast<const mp_limb_t*>(a.data());
        auto* const mp_b = reinterpret_cast<const mp_limb_t*>(b.data());
        auto* const mp_mul = reinterpret_cast<mp_limb_t*>(gmp_mul.data());
        auto* const mp_sqr = reinterpret_cast<mp_limb_t*>(gmp_sqr.data());
        const double gmp_seconds[2] = {best_within_budget(rounds, [&] { mpn_mul_n(mp_mul, mp_a, mp_b, mp_size_t(n)); }),
                                       best_within_budget(rounds, [&] { mpn_sqr(mp_sqr, mp_a, mp_size_t(n)); })};

        // Touched once here, so that no timed run pays for the first touch
        // of its pages.
        void* work = aligned_malloc(scratch, 64);
        std::memset(work, 0, scratch);
        for (const bool square : {false, true}) {
            const char* op = square ? "sqr" : "mul";
            const double gmp = gmp_seconds[square];
            const uint64_t* theirs = square ? gmp_sqr.data() : gmp_mul.data();
            print_line(op, "GMP", gmp, s, gmp, 0, false, 1, "");
            for (size_t i = 0; i < std::size(kTaskCounts); i++) {
                const uint64_t tasks = kTaskCounts[i];
                const ComputeContext ctx{tasks, parallelizer.get(), nullptr, &tables->set, work,
                                         s.scratch_bytes[i], nullptr};
                std::memset(ours.data(), 0xA5, 16 * n);
                const std::string who = std::to_string(tasks);
                try {
                    double cores = 0;
                    const double t = best_within_budget(
                        rounds,
                        [&] {
                            if (square) {
                                vst.sqr(ctx, ours.data(), a.data(), n);
                            } else {
                                vst.mul(ctx, ours.data(), a.data(), n, b.data(), n);
                            }
                        },
                        &cores);
                    const bool same = std::memcmp(ours.data(), theirs, 16 * n) == 0;
                    print_line(op, who.c_str(), t, s, gmp, square ? 4 : 6, !s.transforms[i].large(!square), cores,
                               same ? "ok" : "MISMATCH");
                } catch (const Exception& e) {
                    std::printf("  %-4s %5s | %s\n", op, who.c_str(), failure_text(e).c_str());
                }
            }
        }
        aligned_free(work);
        std::printf("\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
