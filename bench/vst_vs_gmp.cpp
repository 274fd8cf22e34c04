// Products and squares of n 64-bit words through one transform module's
// algorithm object beside GMP's mpn_mul_n and mpn_sqr on one thread, in one
// run; every result is compared with GMP's word for word outside the timed
// region ("ok" / "MISMATCH").
//
//   bench_vst_vs_gmp [VST] [max_words [rounds [per_decade [min_words]]]]
//   bench_vst_vs_gmp C17 [max_words [rounds [per_decade [min_words]]]]
//
// VST (the default): the "VST" object with 1, 2, 4 and 8 tasks. n from
// min_words (default 10^4) up to max_words (default 10^7), `per_decade`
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
//
// C17: Code 17's squares and plain products on one task, the sizes its
// drivers run in one pass: n from min_words (default 10^3) up to max_words
// (default 2·10^4), `per_decade` sizes a decade, or with 0 (the default) one
// size for each of the module's rows, the largest n the row takes; best of
// `rounds` (default 20: the runs take well under a millisecond). They go
// through the product table, in place for the run, that holds
// basecase/Karatsuba and then Code 17 alone, beside GMP and the "VST" object
// on one task at the same sizes. Each size prints Code 17's row and layout; a
// row whose kernel length has none of the program's kernel classes prints "no
// kernel class yet" and times nothing. "C17/GMP" and "C17/VST" are Code 17's
// time over theirs (below 1: Code 17 is faster). A Code 17 mismatch makes the
// program exit with 1.
#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "algorithms/module_tables.h"
#include "bench_support.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "module_products.h"
#include "multiply/algorithm_table.h"
#include "multiply/param_record.h"
#include "multiply/product_table_scope.h"
#include "multiply/table_sizers.h"
#include "numbers/compute_context.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/system_info.h"
#include "transform_products.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/module_descriptor.h"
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
using bench::ms_or_failure;
using bench::Timed;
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

int run_vst(int argc, char** argv) {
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

// "x.xxx", or "-" for a figure that did not come.
std::string ratio(const Timed& a, const Timed& b) {
    if (!a.failure.empty() || !b.failure.empty() || !(a.seconds > 0) || !(b.seconds > 0)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", a.seconds / b.seconds);
    return text;
}

const char* check(const Timed& t) { return !t.failure.empty() ? "-" : t.same ? "ok" : "MISMATCH"; }

constexpr uint64_t kOneTask[] = {1};

// One size of Code 17's run: its row, then, when the row's kernel length has
// a program class, its square and product through the product table beside
// GMP's and the VST's on one task. True when a Code 17 result differs from
// GMP's.
bool run_c17_size(uint64_t n, int rounds, Parallelizer& parallelizer, std::mt19937_64& rng) {
    const ModuleAlgorithm<uint64_t>& c17 = module_algorithm<uint64_t>(c17_module);
    const ModuleAlgorithm<uint64_t>& vst = module_algorithm<uint64_t>(vst_module);
    const MulAlgorithm<uint64_t>* const both[] = {&c17, &vst};
    std::printf("n = %s words (%s product bits):\n", to_string_commas(n).c_str(), to_string_commas(128 * n).c_str());
    std::optional<NttTransform> shape;
    try {
        shape.emplace(bench::built_transform(c17, n, 1));
    } catch (const Exception& e) {
        std::printf("  %s: %s\n\n", c17.tag, failure_text(e).c_str());
        return false;
    }
    bench::print_row_and_levels(c17, n, kOneTask, &*shape);
    const NttTransform& t = *shape;
    const int32_t m = t.params.m, k = int32_t(t.plan.kernel_levels);
    if (!c17_kernel_runs(c17_kernel_lookup(m, k))) {
        std::printf("  row kernel of %llu points (%d << %d): no kernel class yet\n\n",
                    static_cast<unsigned long long>(t.plan.kernel_length), m, k);
        return false;
    }
    // What the table in place picks for this size must be Code 17 itself.
    if (&product_table<uint64_t>().get_algorithm(2 * n) != &c17)
        throw StringException("run_c17_size()", "The product table does not pick C17 for this size.");

    bench::ModuleProducts products(n, both, kOneTask, 0, rounds, rng);
    const ComputeContext ctx = products.context(1, parallelizer);
    std::printf("  %-4s | %10s %10s %10s | %7s %7s | %s\n", "op", "C17 ms", "VST ms", "GMP ms", "C17/GMP", "C17/VST",
                "check C17 VST");
    bool mismatch = false;
    for (const bool square : {true, false}) {
        const Timed ours = products.time(square, rounds, [&](uint64_t* out) {
            if (square)
                AlgorithmTable::get_algorithm_sqr<uint64_t>(ctx, out, products.a(), n);
            else
                AlgorithmTable::get_algorithm_mul<uint64_t>(ctx, out, products.a(), n, products.b(), n);
        });
        const Timed theirs = products.time(vst, 1, parallelizer, square, rounds);
        Timed gmp;
        gmp.seconds = products.gmp_seconds(square);
        if (ours.failure.empty() && !ours.same) mismatch = true;
        const char* op = square ? "sqr" : "mul";
        if (!ours.failure.empty()) {
            std::printf("  %-4s | C17: %s | VST %s, GMP %s | %s\n", op, ours.failure.c_str(),
                        ms_or_failure(theirs).c_str(), ms_or_failure(gmp).c_str(), check(theirs));
            continue;
        }
        std::printf("  %-4s | %10s %10s %10s | %7s %7s | %s %s\n", op, ms_or_failure(ours).c_str(),
                    ms_or_failure(theirs).c_str(), ms_or_failure(gmp).c_str(), ratio(ours, gmp).c_str(),
                    ratio(ours, theirs).c_str(), check(ours), check(theirs));
    }
    std::printf("\n");
    return mismatch;
}

int run_c17(int argc, char** argv) {
    const uint64_t max_words = argc > 1 ? uint64_t(std::strtod(argv[1], nullptr)) : 20000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const int per_decade = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;
    const double min_words = argc > 4 ? std::max(1.0, std::strtod(argv[4], nullptr)) : 1e3;
    // The command line is read above; the run takes the shared set-up only.
    bench::ProductBench run(1, argv, max_words);
    const ModuleAlgorithm<uint64_t>& c17 = module_algorithm<uint64_t>(c17_module);
    test::ForcedTableOf<uint64_t> forced(c17.tag, c17);
    test::TableScope<uint64_t> scope(forced.table);

    std::printf("C17 (\"%s\", the program's kernel classes) through a product table of basecase/Karatsuba and C17 "
                "alone, beside GMP %s (one thread) and VST; products and squares of n 64-bit words on one task, "
                "best of %d\n\n",
                c17.tag, gmp_version, rounds);
    bool mismatch = false;
    uint64_t n = uint64_t(std::llround(min_words));
    for (int step = 0;; step++) {
        if (per_decade > 0) {
            n = uint64_t(std::llround(min_words * std::pow(10.0, double(step) / per_decade)));
        } else {
            // The largest n of the row that takes this size's product, then
            // the next row.
            if (step > 0) n++;
            ParamRecord row{};
            try {
                select_module_row(row, c17_module, 128 * n);
            } catch (const Exception&) {
                break;  // past the module's rows
            }
            n = std::max<uint64_t>(n, row.length / 128);
        }
        if (n > max_words) break;
        // Operands, GMP's two results and ours, and the scratch of both
        // transforms (a few spectra of some 16 bytes a word each).
        if (!bench::fits_in_memory(n, 8 * 8 * n + 8 * 16 * 8 * n)) break;
        if (run_c17_size(n, rounds, *run.parallelizer, run.rng)) mismatch = true;
    }
    if (mismatch) std::printf("C17 MISMATCH: a Code 17 result differs from GMP's\n");
    return mismatch ? 1 : 0;
}

int run_bench(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "C17") == 0) return run_c17(argc - 1, argv + 1);
    if (argc > 1 && std::strcmp(argv[1], "VST") == 0) return run_vst(argc - 1, argv + 1);
    return run_vst(argc, argv);
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
