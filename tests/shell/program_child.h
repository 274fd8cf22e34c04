// The whole program in a forked child, as a script runs it: "kalvenor" and
// the given arguments, no pauses, warnings skipped, colours off unless asked;
// `setup` runs in the child first (seams, hooks). The child's exit code is
// the program's. The child runs to its end, or in the background while the
// test watches it. `marker_runners` puts markers in place of the menu
// entries that would start something.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <string>

#include "checkpoint/checkpoint_manager.h"
#include "core/console.h"
#include "core/fatal.h"
#include "core/options.h"
#include "shell/entry.h"
#include "shell/run_modes.h"
#include "support/background_child.h"
#include "support/child_process.h"

namespace kvp::test {

// The stress menu prints "STRESS", the about screen "ABOUT".
inline void marker_runners() {
    auto& runners = mode_runners();
    runners.stress_menu = [] { Console::print("STRESS\n"); };
    runners.print_about = [] { Console::print("ABOUT\n"); };
}

// In a child: a checkpoint object that misses the figure its code gave it
// ends the run at once (exit code 97), saying so: a resume checks objects by
// their figures, and would refuse that one.
inline void guard_object_figures() {
    checkpoint_write_hooks().figure_missed = [](const std::string& name, const std::string& misfit) {
        const std::string text = "\nA checkpoint object missed its figure: " + name + " " + misfit + "\n";
        if (::write(STDERR_FILENO, text.data(), text.size()) < 0) _exit(98);
        _exit(97);
    };
}

// The child's body: the program over `argv` (without "kalvenor").
inline std::function<void()> program_child_body(std::vector<const char*> argv, const std::function<void()>& setup,
                                          bool colours) {
    argv.insert(argv.begin(), "kalvenor");
    return [argv, setup, colours]() mutable {
        guard_object_figures();
        if (setup) setup();
        Console::color_enabled = colours;
        pause_level = -2;
        pause_on_exit = false;
        skip_warnings = true;
        end_program(run_program(static_cast<int>(argv.size()), argv.data()));
    };
}

inline ChildResult program_in_child(std::vector<const char*> argv, std::string_view input = {},
                                    const std::function<void()>& setup = {}, bool colours = false) {
    return run_in_child(program_child_body(std::move(argv), setup, colours), input);
}

inline std::unique_ptr<BackgroundChild> program_in_background(std::vector<const char*> argv,
                                                              std::string_view input = {},
                                                              const std::function<void()>& setup = {},
                                                              bool colours = false) {
    return std::make_unique<BackgroundChild>(program_child_body(std::move(argv), setup, colours), input);
}

}  // namespace kvp::test
