/*
 * Asks for the settings once, then walks a row table, fitting, building and timing a multiplier
 * for each length that qualifies. One benchmark environment, with its memory region and
 * parallelizer, serves the whole sweep, while the multiplier and its tables are made anew for each
 * row timed. The two entry points differ only in the table they pass.
 */
#include "tuning/hnt_length_benchmark.h"

#include <limits>
#include <memory>

#include "core/console.h"
#include "core/console_input.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "multiply/table_sizers.h"
#include "platform/memory/benchmark_environment.h"
#include "platform/memory/memory_allocator.h"
#include "stress/hnt_row_tables.h"
#include "transforms/fft/hybrid_ntt.h"
#include "tuning/tuning.h"

namespace kvp {

namespace MulTest {

void prompt_memory_limit(const HybridNttRow* rows, uint64_t row_count) {
    // The signed maximum as upper bound, with lower bounds of 0 or 1, means the casts to uint64_t
    // below lose nothing.
    constexpr int64_t unbounded = std::numeric_limits<int64_t>::max();
    Console::println_color("\n\nSelect a minimum convolution bit-length:", ' ');
    const auto minimum = uint64_t(Console::scan_int_range_signed("Minimum Bit-Length: ", 0, unbounded, 'T'));
    Console::println();
    Console::println_color("Enter a memory limit: (e.g. 768MB, 2.5GB, etc...)", ' ');
    Console::println_color("This limit does not include lookup/twiddle tables.", ' ');
    const uint64_t limit = Console::prompt_size("Bytes: ", 'T');
    Console::println();
    const auto threads = uint64_t(Console::scan_int_range_signed("Threads: ", 1, unbounded, 'T'));
    Console::println();
    const auto seconds = double(Console::scan_int_range_signed("Benchmark time (in seconds): ", 0, unbounded, 'T'));
    Console::println();

    BenchmarkEnvironment environment(limit, threads, seconds);
    for (uint64_t i = 0; i < row_count; i++) {
        const HybridNttRow& row = rows[i];
        const uint64_t bits = hybrid_ntt_row_capacity(row);
        // Short rows are skipped before any fitting or table building is spent on them.
        if (bits < minimum) continue;

        uint64_t instances = 1;
        uint64_t tasks = 1;
        try {
            // Both counts are filled in by the fit, which gets the row, the memory limit and the
            // thread count.
            hybrid_ntt_tuning_fit(HybridNttTuningLimits{limit, threads}, tasks, instances, row);
        } catch (const LimitExceededException&) {
            // Ends the sweep instead of skipping the row, so the table must be ordered with the
            // needs growing from row to row.
            break;
        }

        HybridNTT multiplier(row, bits, tasks);
        std::unique_ptr<TransformTableSet> tables = make_hnt_row_tables(row);
        // Each instance needs the work area, two spectra and one number of the full length; at
        // 6400 bits that last part is 800 bytes.
        const uint64_t need =
            instances * (multiplier.work_bytes + 2 * multiplier.spectrum_bytes + 8 * (bits / 64));
        // Checks the fit against the sizes of the multiplier actually built, before it runs in the
        // region. This throw lies outside the try block, so it leaves the function instead of
        // ending the sweep quietly.
        if (need > limit) throw_limit_exceeded_need(need);

        // Takes a bare pointer to the tables, so they are declared earlier and outlive it.
        const SizedMultiplierProduct product(multiplier, bits, tables.get());
        const double s = tuning_benchmark(instances, tasks, product, *environment.parallelizer,
                                          environment.region->pointer, seconds);

        print_measure_line(bits, tasks, instances, s);
    }
}

}  // namespace MulTest

void hnt_length_benchmark_primary() {
    MulTest::prompt_memory_limit(hybrid_ntt_primary_rows.data(), hybrid_ntt_primary_rows.size());
}

void hnt_length_benchmark_secondary() {
    MulTest::prompt_memory_limit(hybrid_ntt_secondary_rows.data(), hybrid_ntt_secondary_rows.size());
}

}  // namespace kvp
