/*
 * Pairs each title with the function that opens its screen in one static ConsoleMenu, which
 * show_advanced_options runs and other callers can reach by reference.
 */
#include "menus/compute/advanced_options.h"

#include "constants/logformula/log_formula_screen.h"
#include "menus/compute/swap_multiply_menus.h"
#include "menus/screens/compilation_options.h"
#include "menus/screens/hardware_features.h"
#include "session/validation_checker.h"

namespace kvp {

// The outcome is shown by the checker's own messages; the menu goes on.
void benchmark_validator_screen() { run_benchmark_validator(); }

const ConsoleMenu& advanced_options_menu() {
    // C++ initialises a local static once, even when two threads arrive together, so a caller may
    // keep the reference.
    static const ConsoleMenu menu{
        "Advanced Options",
        {
            {"Benchmark Validator", 'T', benchmark_validator_screen, {}},
            {"Log(n) Formula Generator", 'T', log_formula_screen, {}},
            {"Hardware Features", 'T', show_hardware_features, {}},
            {"Compilation Options", 'T', show_compilation_options, {}},
            {"Test Swap Multiply", 'Y', run_swap_multiply_test, {}},
        },
    };
    return menu;
}

void show_advanced_options() { advanced_options_menu().run(false); }

}  // namespace kvp
