// The whole program in a forked child, as a script runs it: "kalvenor" and
// the given arguments, no pauses, warnings skipped, colours off unless asked;
// `setup` runs in the child first (seams, hooks). The child's exit code is
// the program's.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "core/console.h"
#include "core/fatal.h"
#include "core/options.h"
#include "shell/entry.h"
#include "support/child_process.h"

namespace kvp::test {

inline ChildResult program_in_child(std::vector<const char*> argv, std::string_view input = {},
                                    const std::function<void()>& setup = {}, bool colours = false) {
    argv.insert(argv.begin(), "kalvenor");
    return run_in_child(
        [&] {
            if (setup) setup();
            Console::color_enabled = colours;
            pause_level = -2;
            pause_on_exit = false;
            skip_warnings = true;
            end_program(run_program(static_cast<int>(argv.size()), argv.data()));
        },
        input);
}

}  // namespace kvp::test
