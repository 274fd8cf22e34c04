#include "stress/stress_test_run.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/console_printers.h"
#include "core/text_format.h"
#include "platform/files/stop_notice.h"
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

// What one enabled component did over the whole run.
struct ComponentTally {
    const StressComponent* component = nullptr;
    uint64_t runs = 0;
    uint64_t failures = 0;
    double longest = 0;  // seconds of its longest test
};

std::string tag_list(const std::vector<const ComponentTally*>& list) {
    std::string text;
    for (const ComponentTally* entry : list) text += (text.empty() ? "" : ", ") + entry->component->tag;
    return text;
}

// A test overruns its time only while a worker finishes the step it is in
// (or its first one): a few tenths of a second are no news.
bool overran(double seconds, uint64_t seconds_per_test) {
    const double set = static_cast<double>(seconds_per_test);
    return seconds > set * 1.1 + 0.5;
}

std::string seconds_text(double seconds) { return to_string_fixed(seconds < 10 ? 1 : 0, seconds) + " seconds"; }

// The passes until the total limit, a stop signal (the test it came in
// ends once every worker has checked a step) or, with StopOnError, the first
// failure (`stopped`); returns the failed tests.
uint64_t run_passes(const StressSettings& settings, WorkerPool& pool, StressOutput& out, const WallTime& start,
                    std::vector<ComponentTally>& tally, bool& stopped) {
    uint64_t errors = 0;
    for (uint64_t iteration = 0;; iteration++) {
        if (deferred_stop_signal() != 0) return errors;
        const double elapsed = wall_interval(start, wall_clock_now());
        if (settings.seconds_total != 0 && elapsed > static_cast<double>(settings.seconds_total)) return errors;
        Console::print_label_value("Iteration", static_cast<int64_t>(iteration), 'Y');
        Console::print("  Total Elapsed Time: ", 'w');
        Console::println_duration('G', elapsed);
        out.record_result(StressTestIteration(iteration, elapsed));

        for (ComponentTally& entry : tally) {
            const StressComponent& component = *entry.component;
            if (deferred_stop_signal() != 0) break;
            if (settings.seconds_total != 0 &&
                wall_interval(start, wall_clock_now()) > static_cast<double>(settings.seconds_total)) {
                break;
            }
            out.print_label("Running " + component.tag + ": ");
            const StressResult result = pool.run_component(component, settings.seconds_per_test);
            entry.runs++;
            entry.longest = std::max(entry.longest, result.seconds);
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
                entry.failures++;
                errors++;
                if (settings.stop_on_error) {
                    Console::println_color("\nErrors encountered. Stopping test...", 'R');
                    Console::println_color("", 'w');
                    stopped = true;
                    return errors;
                }
            }
            out.end_line();
        }
        Console::println();
    }
}

// Which components passed, failed and never ran (and what ended the run
// first: the first failure, the signal `signal_number` or the total limit),
// and which took longer than the time per test because a step of theirs
// could not be cut short.
void print_summary(const StressSettings& settings, const std::vector<ComponentTally>& tally, bool stopped,
                   int signal_number, StressOutput& out) {
    std::vector<const ComponentTally*> passed, failed, not_run, long_steps;
    for (const ComponentTally& entry : tally) {
        if (entry.runs == 0) {
            not_run.push_back(&entry);
        } else if (entry.failures != 0) {
            failed.push_back(&entry);
        } else {
            passed.push_back(&entry);
        }
        if (entry.runs != 0 && overran(entry.longest, settings.seconds_per_test)) long_steps.push_back(&entry);
    }
    out.end_line();
    out.print_line("Summary:");
    if (!passed.empty()) {
        out.print_colored('w', "    Passed:       ");
        out.print_colored('G', tag_list(passed));
        out.end_line();
    }
    if (!failed.empty()) {
        out.print_colored('w', "    Failed:       ");
        out.print_colored('R', tag_list(failed));
        out.end_line();
    }
    if (!not_run.empty()) {
        out.print_colored('w', "    Did not run:  ");
        out.print_colored('Y', tag_list(not_run));
        if (stopped) {
            out.print_colored('w', " (the test stopped at the first failure)");
        } else if (signal_number != 0) {
            out.print_colored('w', std::string(" (the test was stopped by ") + stop_signal_name(signal_number) + ")");
        } else {
            out.print_colored('w', " (the total time limit of " + to_string_commas(settings.seconds_total) +
                                       " seconds was reached first)");
        }
        out.end_line();
    }
    for (const ComponentTally* entry : long_steps) {
        out.print_colored('w', "    " + entry->component->tag + " took up to ");
        out.print_colored('T', seconds_text(entry->longest));
        out.print_colored('w', " a test, not " + to_string_commas(settings.seconds_per_test) +
                                   (settings.seconds_per_test == 1 ? " second" : " seconds") +
                                   ": a step of its work is not cut short.");
        out.end_line();
    }
    out.end_line();
}

}  // namespace

void run(const StressSettings& settings, StressOutput* output) {
    StressOutput console_output;
    StressOutput& out = output != nullptr ? *output : console_output;

    if (settings.count_enabled() == 0) {
        Console::print_warning("No Tests Enabled.");
        return;
    }
    // With no total limit a signal is how the run ends: it still says what
    // it did, once the steps under way are checked.
    const StopNoticeScope notice(": the stress test ends once each worker has finished and checked the step it is in; "
                                 "the summary so far follows.");
    const DeferredStopScope deferral;
    const WallTime start = wall_clock_now();

    uint64_t bytes_per_thread = 0;
    std::vector<ComponentTally> tally;
    for (const auto& component : settings.components) {
        if (!component->enabled) continue;
        bytes_per_thread = std::max(bytes_per_thread, component->memory_per_thread);
        tally.push_back({component.get()});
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
    bool stopped = false;
    uint64_t errors = 0;
    int signal_number = 0;
    {
        // Its end ("Test Finished. ...") comes before the summary.
        WorkerPool pool(*allocator, bytes_per_thread, cores);
        errors = run_passes(settings, pool, out, start, tally, stopped);
        signal_number = deferred_stop_signal();
    }
    print_summary(settings, tally, stopped, signal_number, out);
    // Its line came at the signal; the process now ends as it asked.
    if (const int late = deferred_stop_signal(); late != 0) end_by_stop_signal(late);
    check_errors(errors);
}

}  // namespace kvp::StressTest
