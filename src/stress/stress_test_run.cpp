#include "stress/stress_test_run.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/console.h"
#include "core/console_printers.h"
#include "core/text_format.h"
#include "platform/memory/mapped_memory.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/push_pool.h"
#include "platform/system/stopwatch.h"
#include "stress/stress_records.h"
#include "stress/stress_worker_pool.h"

namespace kvp {

void StressOutput::print_line(const std::string& text) { Console::println_color(text, ' '); }
void StressOutput::print_label(const std::string& text) { Console::print(text, ' '); }
void StressOutput::print_colored(char color, const std::string& text) { Console::print(text, color); }
void StressOutput::end_line() { Console::println(); }

}  // namespace kvp

namespace kvp::StressTest {

namespace {

uint64_t round_up_to_page(uint64_t bytes) {
    const uint64_t rem = bytes % 4096;
    return rem == 0 ? bytes : bytes + (4096 - rem);
}

}  // namespace

void run(const StressSettings& settings, StressOutput* output) {
    StressOutput console_output;
    StressOutput& out = output != nullptr ? *output : console_output;

    if (settings.count_enabled() == 0) {
        Console::print_warning("No Tests Enabled.");
        return;
    }
    const WallTime start = wall_clock_now();

    uint64_t bytes_per_thread = 0;
    for (const auto& component : settings.components) {
        if (component->enabled) bytes_per_thread = std::max(bytes_per_thread, component->memory_per_thread);
    }
    const std::vector<uint64_t> cores(settings.logical_cores.begin(), settings.logical_cores.end());
    Console::println();

    // Declared before the pool: the slices of the interleaved region outlive
    // every worker.
    std::unique_ptr<MemoryRegion> interleaved;
    std::unique_ptr<MemoryAllocator> allocator;
    if (settings.allocate_locally) {
        out.print_line("Allocating Memory...");
        allocator = create_allocator("malloc");
    } else {
        out.print_label("Working Memory...  ");
        bytes_per_thread = round_up_to_page(bytes_per_thread);
        {
            std::unique_ptr<MemoryAllocator> interleave = create_allocator("interleave");
            std::unique_ptr<Parallelizer> parallelizer = PushPoolFramework().make_parallelizer();
            AllocationContext context(parallelizer.get(), cores.size());
            std::vector<ColorString> segments;
            unsigned __int128 total = static_cast<unsigned __int128>(bytes_per_thread) * cores.size();
            if (total > UINT64_MAX) fail_allocation(UINT64_MAX);
            interleaved = allocate_or_fail(*interleave, context, segments, 12, static_cast<uint64_t>(total));
            for (const ColorString& segment : segments) out.print_colored(segment.color, segment.text);
        }
        allocator = std::make_unique<SubRegionAllocator>(*interleaved);
        out.end_line();
    }
    WorkerPool pool(*allocator, bytes_per_thread, cores);

    uint64_t errors = 0;
    for (uint64_t iteration = 0;; iteration++) {
        const double elapsed = wall_interval(start, wall_clock_now());
        if (settings.seconds_total != 0 && elapsed > static_cast<double>(settings.seconds_total)) {
            check_errors(errors);
            return;
        }
        Console::print_label_value("Iteration", static_cast<int64_t>(iteration), 'Y');
        Console::print("  Total Elapsed Time: ", 'w');
        Console::println_duration('G', elapsed);
        out.record_result(StressTestIteration(iteration, elapsed));

        for (const auto& component : settings.components) {
            if (!component->enabled) continue;
            if (settings.seconds_total != 0 &&
                wall_interval(start, wall_clock_now()) > static_cast<double>(settings.seconds_total)) {
                break;
            }
            out.print_label("Running " + component->tag + ": ");
            const StressResult result = pool.run_component(*component, settings.seconds_per_test);
            if (result.passed) {
                out.print_colored('G', "Passed");
            } else {
                out.print_colored('R', "Failed");
            }
            out.print_colored('w', "  Test Time:  ");
            out.print_colored('T', to_string_duration(result.seconds));
            // A failed worker already said why; otherwise say that nothing was verified.
            if (!pool.work_done() && !pool.worker_failed()) {
                out.end_line();
                out.print_colored('R', "No work done.");
            }
            if (!result.passed) {
                errors++;
                if (settings.stop_on_error) {
                    Console::println_color("\nErrors encountered. Stopping test...", 'R');
                    Console::println_color("", 'w');
                    check_errors(errors);
                }
            }
            out.end_line();
        }
        Console::println();
    }
}

}  // namespace kvp::StressTest
