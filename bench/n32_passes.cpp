// GB/s of the 32-bit NTT's strided pass, forward (ntt32_pass_fwd_top) and
// inverse (ntt32_pass_inv_top), for 2 to 10 levels on one thread, beside a
// plain copy of the same bytes in the same run.
//
//   bench_n32_passes [MB of spectrum [primes [base [kernel levels]]]]
//
// Defaults 64 MB, 9 primes, base 7 and the base's default kernel levels. The
// spectrum is 2^r compact rows (one block of every prime each), the most
// that fit the MB; a pass of c levels runs as a top pass of a transform of
// 2^r blocks does: once for each of the 2^(r - c) columns, its 2^c blocks
// 2^(r - c) rows apart, every prime in turn through one work area, with the
// twist entries of that transform. "GB/s" is the spectrum's bytes over the
// time of all the columns (each byte is read once and written once, as a
// copy's); "copy" the same bytes copied once with ordinary loads and
// streaming stores, and "memcpy" with the library's copy; "of copy" the
// pass's rate over the streaming copy's. Times are the best of five runs,
// the copies' of twenty.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "numbers/word_kernels.h"
#include "platform/parallel/parallel_framework.h"
#include "transforms/ntt32/ntt32_pass_entries.h"
#include "transforms/ntt32/ntt32_params.h"
#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_primes.h"
#include "transforms/ntt32/ntt32_scalar_passes.h"
#include "transforms/ntt32/ntt32_tables.h"
#include "transforms/ntt32/ntt32_twiddle_records.h"

namespace {

using namespace kvp;

constexpr uint32_t kLowestLevels = 2, kHighestLevels = 10;
constexpr int kRounds = 5;
// The copies are short; more rounds steady their best.
constexpr int kCopyRounds = 20;
// The column tables the passes read reach the highest level count.
constexpr Ntt32TableLevels kTableLevels{0, 12};

// Zeroed, 64-byte aligned 32-bit words.
struct Words : bench::AlignedWords {
    explicit Words(uint64_t count) : bench::AlignedWords(count / 2 + 1) {}
    uint32_t* data() { return reinterpret_cast<uint32_t*>(bench::AlignedWords::data()); }
};

double gbs(uint64_t bytes, double seconds) { return double(bytes) / seconds * 1e-9; }

int run_bench(int argc, char** argv) {
    const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64;
    const int32_t primes = argc > 2 ? std::atoi(argv[2]) : 9;
    const int32_t base = argc > 3 ? std::atoi(argv[3]) : 7;
    const uint32_t kernel = argc > 4 ? uint32_t(std::atoi(argv[4])) : uint32_t(ntt32_default_kernel_levels(base));
    if (ntt32_find_spec(primes, base) == nullptr || !ntt32_kernel_class_exists(base, int32_t(kernel))) {
        std::printf("no pair of %d primes and base %d with a kernel of %u levels\n", primes, base, kernel);
        return 1;
    }

    const test::Ntt32BuiltPair pair(primes, base, kTableLevels);
    const Ntt32Plan plan = pair.plan(kernel);
    const Ntt32Tables& tables = pair.tables();
    uint32_t r = kHighestLevels;
    while (((plan.compact_row_bytes << (r + 1)) >> 20) <= megabytes) r++;
    const uint64_t rows = uint64_t(1) << r, bytes = plan.compact_row_bytes << r;
    Words spectrum(bytes / 4), copy(bytes / 4);
    // Residues below the smallest prime serve every prime.
    uint32_t smallest = tables.prime_records[0].prime;
    for (uint32_t i = 0; i < tables.prime_count; i++) smallest = std::min(smallest, tables.prime_records[i].prime);
    for (uint64_t i = 0; i < bytes / 4; i++) spectrum.data()[i] = uint32_t((i * 2654435761u) % smallest);
    Words work((plan.row_units << kHighestLevels) * 8);
    std::vector<Ntt32TwiddleRow> entries(uint64_t(tables.prime_count) << kHighestLevels);

    SequentialParallelizer one_thread;
    const double copy_seconds = bench::best_seconds(
        kCopyRounds, [&] { par_stream_copy_bytes(copy.data(), spectrum.data(), bytes, one_thread, 1); });
    const double memcpy_seconds =
        bench::best_seconds(kCopyRounds, [&] { std::memcpy(copy.data(), spectrum.data(), bytes); });
    std::printf("32-bit NTT strided passes, one thread: %d primes, base %d, kernel %u levels (%llu vectors a "
                "block); %llu compact rows of %llu bytes, %.1f MB\n",
                primes, base, kernel, static_cast<unsigned long long>(plan.kernel_vectors),
                static_cast<unsigned long long>(rows), static_cast<unsigned long long>(plan.compact_row_bytes),
                double(bytes) / 1e6);
    std::printf("copy %.2f GB/s, memcpy %.2f GB/s\n\n", gbs(bytes, copy_seconds), gbs(bytes, memcpy_seconds));
    std::printf("%6s %8s | %8s %8s %8s | %8s %8s %8s\n", "levels", "columns", "fwd ms", "GB/s", "of copy", "inv ms",
                "GB/s", "of copy");
    for (uint32_t c = kLowestLevels; c <= kHighestLevels; c++) {
        const uint64_t columns = rows >> c;
        double seconds[2];
        for (const bool inverse : {false, true}) {
            Ntt32TwiddleRecord record;
            (inverse ? ntt32_twist_inv_base : ntt32_twist_fwd_base)(record, entries.data(), tables, plan, r, c);
            seconds[inverse] = bench::best_seconds(kRounds, [&] {
                for (uint64_t j = 0; j < columns; j++) {
                    uint32_t* first = spectrum.data() + j * plan.compact_row * 8;
                    (inverse ? ntt32_pass_inv_top : ntt32_pass_fwd_top)(tables, plan, c, work.data(), first, columns,
                                                                        record);
                }
                // The passes stream their stores; the next round reads them.
                _mm_sfence();
            });
        }
        std::printf("%6u %8llu | %8.3f %8.2f %8.3f | %8.3f %8.2f %8.3f\n", c, static_cast<unsigned long long>(columns),
                    1000 * seconds[0], gbs(bytes, seconds[0]), copy_seconds / seconds[0], 1000 * seconds[1],
                    gbs(bytes, seconds[1]), copy_seconds / seconds[1]);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
