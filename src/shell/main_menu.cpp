/*
 * Shows the menu once, reads one choice and runs that entry; when the entry returns, so does the
 * menu. Some entries call their code directly, while others go through the slots of
 * mode_runners(), which may be empty and are tested before the call.
 */
#include "shell/main_menu.h"

#include <cstdint>
#include <optional>
#include <string>

#include "core/console.h"
#include "core/console_input.h"
#include "core/console_io.h"
#include "core/fatal.h"
#include "farmemory/io_benchmark.h"
#include "menus/compute/pi_benchmark.h"
#include "shell/compute_session_holder.h"
#include "shell/run_modes.h"
#include "tuning/io_benchmark_menu.h"

namespace kvp {

namespace {

void line(const char* text) {
    Console::print(text);
    kvp::Console::println();
}

// A line that is a number; an empty line, a word, a number followed by more
// or one too large for 64 bits is no choice, so none can pick an entry by
// accident. Asks until the choice is 0 to 7, saying why an answer is not
// one. When the input ends first, nothing is run.
int64_t scan_choice() {
    for (;;) {
        Console::print("option: ", 'w');
        const std::string text = kvp::Console::read_line('T');
        kvp::Console::set_color('w');
        if (!text.empty()) {
            // Only an answer within the range leaves the loop: "7" is returned, while "8" leads to
            // another prompt.
            if (const std::optional<int64_t> value = Console::answer_in_range_signed(text, 0, 7, 'T')) return *value;
        } else if (!ConsoleIO::backend().input_ended()) {
            // An empty line never reaches the range check, so it gets its refusal here. An empty
            // read at the end of input is no answer and gets none.
            Console::refuse_not_a_number('T');
        }
        // Without this stop, a closed input would keep the loop running forever on empty reads.
        kvp::Console::stop_if_input_ended();
    }
}

void run_required(const std::function<void()>& runner, std::string_view name) {
    // The next line relies on mode_not_available not returning: calling an empty std::function
    // would throw.
    if (!runner) mode_not_available(name);
    runner();
}

}  // namespace

void Menu_Main() {
    ModeRunners& runners = mode_runners();
    // A missing banner is just skipped, whereas a missing runner for a chosen entry ends the
    // program.
    if (runners.print_banner) runners.print_banner();

    kvp::Console::set_color('T');
    line("  0         Benchmark Pi  (all in ram)");
    line("  1         Component Stress Tester");
    line("  2         Run I/O Performance Analysis");
    kvp::Console::println();
    kvp::Console::set_color('Y');
    line("  3         Custom Compute a Constant");
    line("                -   Compute other constants (e, Golden Ratio, etc...)");
    line("                -   Choose your own settings (use disk for large computations)");
    kvp::Console::println();
    kvp::Console::set_color('G');
    line("  4         BBP Digit Extractor for Pi");
    line("  5         Digit Viewer");
    kvp::Console::println();
    kvp::Console::set_color('t');
    line("  6         Advanced Options");
    line("  7         About");
    kvp::Console::set_color('w');
    kvp::Console::println();
    line("Enter your choice:");
    int64_t choice = scan_choice();
    kvp::Console::println();

    switch (choice) {
        case 0: kvp::run_benchmark_menu(); break;
        case 1: run_required(runners.stress_menu, "The stress test"); break;
        case 2: {
            IoBenchmark benchmark;
            io_benchmark_menu(benchmark);
            break;
        }
        case 3: {
            ComputeSessionHolder holder;
            holder.run_menu(true);
            break;
        }
        case 4: run_bbp_screen(); break;
        case 5:
            // Tested here because the viewer takes an optional path and so does not fit
            // run_required; std::nullopt opens it without a file.
            if (!runners.digit_viewer) mode_not_available("The digit viewer");
            runners.digit_viewer(std::nullopt);
            break;
        case 6: run_required(runners.advanced_options, "Advanced Options"); break;
        // Only 7 gets here, since scan_choice returns 0 to 7 and the other values have their own
        // cases.
        default: run_required(runners.print_about, "The about screen"); break;
    }
}

}  // namespace kvp
