/*
 * Takes one set of benchmark settings to a run, from an interactive loop, from command-line
 * arguments or from a configuration. Each way in raises the working memory before it draws the
 * shared screen, so the figures shown are those the analysis starts with. The loop and the
 * configuration run go on to the analysis only when the screen returns true. Changes are made in
 * place on the caller's object.
 */
#include "tuning/io_benchmark_menu.h"

#include <cstdint>
#include <memory>
#include <string>

#include "config/object.h"
#include "core/console.h"
#include "core/console_input.h"
#include "core/console_io.h"
#include "core/fatal.h"
#include "core/console_printers.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "farmemory/benchio_record.h"
#include "farmemory/far_memory_prompts.h"
#include "farmemory/io_benchmark.h"
#include "menus/compute/start_checks.h"
#include "menus/far_memory_menus.h"
#include "menus/parallelism_menus.h"
#include "platform/files/config_file.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/program_memory.h"
#include "tuning/io_analysis.h"

namespace kvp {

namespace {

constexpr size_t io_menu_column = 28;

// The default branch takes every mode but the two named, so a mode added to the enum reads as "no
// parallelism" until it gets its own case.
const char* io_menu_access_text(ParallelAccessMode mode) {
    switch (mode) {
        case ParallelAccessMode::readwrite: return "parallelize R/W";
        case ParallelAccessMode::all: return "parallelize all";
        default: return "no parallelism";
    }
}

std::string io_menu_tuning_text(const FarMemoryTuningParameters& tuning) {
    return to_string_bytes(tuning.bytes_per_seek, 2) + "/seek, " + io_menu_access_text(tuning.parallel_access);
}

}  // namespace

// Assigns no setting itself, so callers fit the memory first; otherwise the memory row could show
// less than the total beneath it counts.
bool Menu_IoBenchmark(IoBenchmark& benchmark) {
    Console::println_color("\n\nI/O Performance Analysis:\n", 'P');
    Console::println_color("Enter # to change option:\n", 'w');
    Console::print_labeled_line(io_menu_column, "   1    Memory:", to_string_bytes(benchmark.working_memory, 2), 'Y');
    Console::print_labeled_line(io_menu_column, "        Swap file Size:", to_string_bytes(benchmark.disk_size, 2), 'Y');
    // The memory above is the working memory alone; the run holds this.
    const IoAnalysisMemory memory = io_analysis_memory(benchmark);
    Console::print_labeled(io_menu_column, "        Total Memory:", "", ' ');
    Console::print_segments(total_memory_report(memory.total, memory.program));
    Console::println();
    Console::print_labeled(io_menu_column, "   3    Multi-Threading:", "", 'w');
    benchmark.parallelism.framework->print_label_line(benchmark.parallelism.tasks);
    Console::println();
    Console::println();
    Console::print_labeled(io_menu_column, "   4    Far Memory Config:", "", ' ');
    benchmark.far_memory.framework->print_summary();
    Console::print_labeled_line(io_menu_column, "   5    Far Memory Tuning:", io_menu_tuning_text(benchmark.tuning), 'G');
    Console::println();
    Console::print_labeled_line(8, "  20    ", "Load from Configuration File", 'g');
    Console::print_labeled_line(8, "  21    ", "Save to Configuration File", 'g');
    Console::println();
    // The checks count all a run takes: the working memory as the run
    // raises it, the I/O buffers beside it and the program.
    if (!check_can_start(8, memory.total)) return false;
    // Reached only once the check has passed, so the offer of choice 0 and the true result go
    // together; the memory warning does not change that result.
    Console::println_color("   0    Start I/O Performance Analysis!", ' ');
    print_memory_warning(8, memory.total);
    return true;
}

void io_benchmark_menu(IoBenchmark& benchmark) {
    for (;;) {
        // Repeated on each turn because the choices below can change the memory or the far memory
        // whose buffers set the least.
        fit_io_analysis_memory(benchmark);
        const bool ok = Menu_IoBenchmark(benchmark);
        Console::println();
        // The end of the input must not start a run over most of the
        // machine's memory.
        const uint64_t choice = Console::scan_option(ValueSet{{ok ? 0u : 1u, 1}, {3, 5}, {20, 21}});
        Console::println();
        switch (choice) {
            // After a refused screen the accepted range starts at 1 instead of 0, so this case
            // needs a screen that returned true.
            case 0: IoAnalysis(benchmark).run(); return;
            case 1: io_benchmark_memory_menu(benchmark); break;
            case 3: show_parallel_settings(benchmark.parallelism); break;
            case 4:
                FarMemoryConfigMenu::run(benchmark.far_memory, benchmark.disk_size);
                // Another far memory can bring other defaults: the tuning follows them unless
                // user_set is on, in which case the present values outlast the change.
                if (!benchmark.tuning.user_set) benchmark.tuning = benchmark.far_memory.framework->default_tuning();
                break;
            case 5: show_far_memory_tuning(benchmark.tuning, benchmark.far_memory.framework->default_tuning()); break;
            case 20: {
                std::unique_ptr<IoBenchmark> loaded = prompt_io_benchmark_config("BenchIO");
                // A null result leaves the settings as they were. A loaded configuration is moved
                // into the caller's object, so the reference stays good and the next turn fits and
                // shows it.
                if (loaded) benchmark = std::move(*loaded);
                break;
            }
            case 21: write_config_file("BenchIO", write_benchio_config(benchmark)); break;
            default: break;
        }
    }
}

void io_benchmark_run_command_line(IoBenchmark& benchmark, CommandLine::ArgumentList& args,
                                   const OptionTable<IoBenchmark>& table) {
    if (args.current_index() >= args.size()) throw_expected_more_parameters();
    args.take();
    apply_option_table(table, benchmark, args);
    // The settings shown are those the run takes: raised before they show.
    fit_io_analysis_memory(benchmark);
    Menu_IoBenchmark(benchmark);
    Console::println();
    Console::println();
    IoAnalysis(benchmark).run();
}

void io_benchmark_run_config(IoBenchmark& benchmark) {
    fit_io_analysis_memory(benchmark);
    // With no menu to go back to, a refused screen becomes an exception and the analysis is not
    // begun.
    if (!Menu_IoBenchmark(benchmark))
        throw_invalid_parameters("", "Cannot run benchmark with these parameters.");
    IoAnalysis(benchmark).run();
}

}  // namespace kvp
