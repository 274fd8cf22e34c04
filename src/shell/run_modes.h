// The run modes of the command line: the mode keyword after the global
// options picks exactly one, and no keyword shows the main menu. The mode
// "config" runs the settings of a ".cfg" file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_line.h"
#include "digits/viewer/digit_viewer.h"
#include "menus/compute/advanced_options.h"
#include "menus/screens/about_screen.h"

namespace kvp {

// The mode "stress" over the default settings (the list at its keyword), and
// the stress-test menu over them.
void run_stress_command_line(kvp::CommandLine::ArgumentList& args);
void run_stress_menu();

// The benchmark validator for the mode "validate", on the file the command
// line names or, without one, on the file it asks for: ends the program with 1
// unless the file passed.
void benchmark_validator_entry(const std::optional<std::string>& path);

// Screens and runners of subsystems that are not part of the shell. Those
// built start filled, so a reset keeps them; a mode or menu entry whose
// runner is empty says that it is not available yet and ends the program
// with code 1. Runners that take the list find its index on their keyword.
struct ModeRunners {
    std::function<void()> print_banner = kvp::print_banner;  // empty: no banner
    std::function<void()> print_about = kvp::Ui::print_about;
    // Given a path, on that file; without one, on the file they ask for.
    std::function<void(const std::optional<std::string>&)> digit_viewer = kvp::run_digit_viewer;
    std::function<void(const std::optional<std::string>&)> benchmark_validator = benchmark_validator_entry;
    std::function<void(kvp::CommandLine::ArgumentList&)> stress = run_stress_command_line;
    std::function<void()> stress_menu = run_stress_menu;
    std::function<void()> advanced_options = kvp::show_advanced_options;
};
ModeRunners& mode_runners();

// "<name> is not available yet." in red, then the end of the program with 1.
[[noreturn]] void mode_not_available(std::string_view name);

// The BBP digit extractor's screen over the default settings, then its run:
// the mode "bbp" and the main menu's entry.
void run_bbp_screen();

// One mode, or the main menu when no argument is left; returns 0. An
// unknown mode is refused with "Invalid Parameter: <key>" and modes_usage.
int dispatch_modes(kvp::CommandLine::ArgumentList& args);

// The global options and every mode with the words it takes.
kvp::CommandLine::Usage modes_usage();

void run_mode_bench(kvp::CommandLine::ArgumentList& args);
void run_mode_stress(kvp::CommandLine::ArgumentList& args);
void run_mode_benchio(kvp::CommandLine::ArgumentList& args);
void run_mode_custom(kvp::CommandLine::ArgumentList& args);
// "bbp" and "about" take no word after their keyword; "digitviewer" and
// "validate" one at most, the file, taken whole. A word more is refused
// ("Invalid Parameter: <word>") before the screen opens.
void run_mode_bbp(kvp::CommandLine::ArgumentList& args);
void run_mode_digitviewer(kvp::CommandLine::ArgumentList& args);
void run_mode_about(kvp::CommandLine::ArgumentList& args);
void run_mode_validate(kvp::CommandLine::ArgumentList& args);
// The mode "config": the next argument, whole, names the file (".cfg"
// appended when it holds no '.'); its "Action" picks what runs ("Invalid
// Action: <action>" lists the ones there are). A word after the file is
// refused, as above.
void run_config_file(kvp::CommandLine::ArgumentList& args);

}  // namespace kvp
