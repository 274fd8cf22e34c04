/*
 * Draws the stress-test settings as a numbered screen and changes them in place, from a menu loop,
 * command-line options or a config object, until a run starts. Each of these paths keeps the time
 * limits as they were asked beside the settings, because the settings may move them; comparing the
 * two afterwards gives the notes the user sees. The screen also hands back the first number after
 * the component rows, from which the menu bounds its input and turns a choice back into a
 * component index.
 */
#include "menus/compute/stress_menus.h"

#include <algorithm>
#include <memory>
#include <string>

#include "config/object.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/console_input.h"
#include "core/console_io.h"
#include "core/console_printers.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "menus/compute/start_checks.h"
#include "menus/core_menus.h"
#include "menus/memory_menus.h"
#include "platform/files/config_file.h"
#include "stress/stress_records.h"
#include "stress/stress_settings.h"
#include "stress/stress_settings_loader.h"
#include "stress/stress_test_run.h"

namespace kvp {

namespace {

constexpr size_t stress_label_column = 26;
constexpr size_t stress_key_column = 6;
// Options 0 to 10 are fixed, so component i is shown as 11 + i; run_menu subtracts the same
// constant to get back to i.
constexpr uint64_t stress_first_component_option = 11;

uint64_t stress_per_thread(const StressSettings& settings) {
    // With no core selected the divisor is 1 and the whole budget is shown, instead of a division
    // by zero.
    return settings.total_memory / std::max<uint64_t>(1, settings.logical_cores.size());
}

void print_stress_time_limit(const StressSettings& settings) {
    Console::print_labeled_commas(stress_label_column, "  4/5 Time Limit:", int64_t(settings.seconds_per_test), 'G');
    Console::print(settings.seconds_per_test == 1 ? " second per test / " : " seconds per test / ", 'w');
    if (settings.seconds_total != 0) {
        Console::print_uint_commas(settings.seconds_total, 'G');
        Console::print(settings.seconds_total == 1 ? " second total" : " seconds total", 'w');
    } else {
        Console::print("Run Forever", 'G');
    }
    Console::set_color('w');
    Console::println();
}

}  // namespace

void print_component_row(const StressComponent& component, uint64_t number) {
    const bool on = component.enabled;
    Console::print_right(3, int64_t(number), ' ');
    Console::print("   ");
    Console::print_padded(3, component.tag, on ? 'R' : 'r');
    Console::print(" - ", 'w');
    Console::print_padded(23, component.name, on ? 'T' : 't');
    Console::print("   ");
    // Availability is asked before the enabled flag, so that a component that cannot run is not
    // shown as merely disabled. The memory figure appears only for an enabled one, with "small" in
    // place of a zero.
    if (!component.available()) {
        Console::print("Not Available", 'r');
    } else if (!on) {
        Console::print("Disabled", 'r');
    } else if (component.memory_per_thread == 0) {
        Console::print("  small ", 'G');
    } else {
        Console::print(to_string_bytes(component.memory_per_thread, 2), 'G');
    }
    Console::print("   ");
    Console::print_padded(18, component.category, on ? 'Y' : 'y');
    Console::println_color(StressTest::scale_gauge(component.scale), 'w');
}

bool Menu_StressTest(const StressSettings& settings, uint64_t& next_option) {
    Console::println_color("\nComponent Stress Tester", 'P');
    Console::println();
    Console::set_color('w');

    Console::print_labeled_line_commas(stress_label_column, "  1   Logical Cores:",
                                       int64_t(settings.logical_cores.size()), 'T');
    Console::print_labeled(stress_label_column, "  2   Memory:", to_string_bytes(settings.total_memory, 2), 'Y');
    Console::print("  ( ", 'w');
    Console::print(to_string_bytes(stress_per_thread(settings), 2), 'T');
    Console::println_color(" per thread )", 'w');
    Console::print_labeled_line(stress_label_column, "  3   NUMA Mode:",
                                settings.allocate_locally ? "Local - Memory allocated from local thread."
                                                          : "Interleaved - Memory interleaved across all nodes.",
                                'R');
    print_stress_time_limit(settings);
    Console::print_labeled_line(stress_label_column, "  6   Stop on Error:",
                                settings.stop_on_error ? "Enabled" : "Disabled", settings.stop_on_error ? 'G' : 'R');
    Console::println();
    Console::print_labeled_line(stress_key_column, " 7/8  ", "Enable All Tests / Disable All Tests", 'g');
    Console::print_labeled_line(stress_key_column, " 9/10 ", "Load/Save Configuration File", 'g');
    Console::println();
    Console::println_color("  #   Tag - Test Name               Mem/Thread   Component        CPU------Mem", 'w');

    uint64_t number = stress_first_component_option;
    for (const auto& component : settings.components) print_component_row(*component, number++);
    Console::println();
    // Set before the early returns below, because the menu needs its input range even when the
    // test cannot start. With 5 components the rows are 11 to 15 and this is 16.
    next_option = number;

    if (!check_can_start(stress_key_column, settings.total_memory)) return false;
    if (settings.count_enabled() == 0) {
        Console::println_color("      Please select at least one test.", 'R');
        Console::set_color('w');
        return false;
    }
    Console::print_labeled_line(stress_key_column, "  0   ", "Start Stress-Testing!", 'G');
    // Only a warning: the test can still be started, unlike in the two cases above that return
    // false.
    print_memory_warning(stress_key_column, settings.total_memory);
    return true;
}

namespace {

void toggle_stress_component(StressSettings& settings, uint64_t index) {
    // The index must be below the component count; run_menu sees to that by ending its input range
    // at the last row.
    StressComponent& component = *settings.components[index];
    if (component.enabled) {
        component.enabled = false;
        return;
    }
    // Saying so beats raising out of the menu: the user may pick another.
    if (!component.available()) {
        Console::print_warning(not_available_text(component.name));
        return;
    }
    settings.enable_component(component.tag);
}

// The time limits as asked, before the settings took them: each of 1 to
// max_stress_seconds a test, a total of 0 (none) to max_stress_seconds, and
// a total never shorter than one pass over the enabled tests.
struct AskedTimes {
    uint64_t per_test;
    uint64_t total;
};

AskedTimes times_of(const StressSettings& settings) { return {settings.seconds_per_test, settings.seconds_total}; }

// A limit the settings hold other than asked was moved into its range, or
// (the total) raised to one pass: the user is told to what.
void note_time_limits(const StressSettings& settings, AskedTimes asked) {
    const auto note = [](const std::string& text) { Console::print_label_value_line("Note", text, 'Y'); };
    // Asked 5,000,000 and used 1,000,000 gives "lowered"; asked 0 and used 1 gives "raised". Equal
    // values must not come here, as they would read as lowered.
    const auto moved = [](uint64_t used, uint64_t wanted) {
        return std::string(used > wanted ? " raised to " : " lowered to ") +
               to_string_count_noun("second", static_cast<int64_t>(used));
    };
    const std::string most = to_string_commas(max_stress_seconds);
    if (settings.seconds_per_test != asked.per_test) {
        note("Time per test" + moved(settings.seconds_per_test, asked.per_test) + ": a test runs 1 to " + most +
             " seconds.");
    }
    if (settings.seconds_total == asked.total) return;
    // Only two cases are left here: a total below the one asked was cut to the maximum, a higher
    // one was lifted to a full pass. The second needs its own text, since the asked total may have
    // been within the range.
    if (settings.seconds_total < asked.total) {
        note("Total time limit" + moved(settings.seconds_total, asked.total) + ": a limit is 1 to " + most +
             " seconds, or 0 for none.");
        return;
    }
    note("Total time limit raised to " + to_string_commas(settings.seconds_total) +
         " seconds: one full pass over the enabled tests.");
}

// What the command line asked for: the last "-D" and the last "-TL" from
// `first` on (each stress option is one word), read as their options read
// them; the settings' own without one.
AskedTimes asked_times(const CommandLine::ArgumentList& args, uint64_t first, AskedTimes otherwise) {
    AskedTimes asked = otherwise;
    for (uint64_t i = first; i < args.size(); i++) {
        const std::string& key = args.pair(i).first;
        if (key != "-D" && key != "-TL") continue;
        // take_decimal reads at the list's current index, so each match works on a copy set to
        // that word and the caller's list keeps its position. A later match overwrites an earlier
        // one, which leaves the last "-D" and the last "-TL".
        CommandLine::ArgumentList at = args;
        at.set_current_index(i);
        (key == "-D" ? asked.per_test : asked.total) = take_decimal(at);
    }
    return asked;
}

// The screen, then the notes of the limits that differ from those asked;
// whether the test can start.
bool show_settings(const StressSettings& settings, AskedTimes asked) {
    // Only the menu loop needs this number for its input range; here it is dropped.
    uint64_t next = 0;
    const bool can_start = Menu_StressTest(settings, next);
    note_time_limits(settings, asked);
    return can_start;
}

}  // namespace

}  // namespace kvp

namespace kvp::StressTest {

void run_menu(StressSettings& settings) {
    for (;;) {
        uint64_t next = 0;
        const bool can_start = Menu_StressTest(settings, next);
        Console::println();
        // 0 is in range only when the screen offered the start, so the run is not reached with
        // settings the screen refused. With 5 components next is 16 and the highest choice is 15.
        const uint64_t option = Console::scan_int_range("option: ", can_start ? 0 : 1, next - 1, 'T');
        Console::stop_if_input_ended();
        Console::println();
        // Taken before the choice is handled: a choice that moves no time then compares equal and
        // prints no note.
        AskedTimes asked = times_of(settings);
        switch (option) {
            case 0: StressTest::run(settings, nullptr); return;
            case 1:
                Menu_ActiveCores(settings.logical_cores);
                // The share of a thread depends on the number of cores and on the total, so this
                // choice and the next both have the budget distributed again.
                settings.distribute_budget();
                break;
            case 2:
                menu_select_memory(settings.total_memory);
                settings.distribute_budget();
                break;
            case 3: settings.allocate_locally = !settings.allocate_locally; break;
            // A negative time is refused, not lowered as the huge number it
            // would be.
            case 4: {
                const uint64_t seconds =
                    Console::scan_int_range("Time (seconds) = ", 1, UINT64_MAX, 'T', ValueSet{{1, UINT64_MAX}});
                Console::stop_if_input_ended();
                // asked keeps the typed time while the settings get the capped one. Typing
                // 5,000,000 stores 1,000,000, and the call after the switch reports the
                // difference.
                asked.per_test = seconds;
                settings.seconds_per_test = std::min(seconds, max_stress_seconds);
                // A longer test makes a full pass longer, so the total limit may have to rise with
                // it.
                settings.update_limits();
                break;
            }
            case 5: {
                const uint64_t seconds = Console::scan_int_range("Time in seconds (zero disables limit): ", 0,
                                                                 UINT64_MAX, 'T', ValueSet{{0, UINT64_MAX}});
                Console::stop_if_input_ended();
                asked.total = seconds;
                // Zero passes through the minimum unchanged and so keeps its meaning of no limit.
                settings.seconds_total = std::min(seconds, max_stress_seconds);
                settings.update_limits();
                break;
            }
            case 6: settings.stop_on_error = !settings.stop_on_error; break;
            case 7: settings.enable_all(); break;
            case 8: settings.disable_all(); break;
            case 9: {
                // The file's own limit, not a change of this one.
                uint64_t file_total = 0;
                std::unique_ptr<StressSettings> loaded = load_stress_settings("StressTest", &file_total);
                // A null result leaves the current settings as they are, and the menu goes on with
                // them.
                if (loaded) settings = std::move(*loaded);
                // Rebuilt from the settings now in force, or the loaded times would be compared
                // with those from before the load. After that only the file's own total can differ
                // and give a note.
                asked = times_of(settings);
                if (loaded) asked.total = file_total;
                break;
            }
            case 10: write_config_file("StressTest", settings.settings_object()); break;
            // What is left is 11 or more, since 0 to 10 have their own cases: option 13 toggles
            // the component at index 2.
            default: toggle_stress_component(settings, option - stress_first_component_option); break;
        }
        note_time_limits(settings, asked);
    }
}

void run_command_line(StressSettings& settings, CommandLine::ArgumentList& args,
                      const OptionTable<StressSettings>& table) {
    // Everything is switched off first, so that the components named in the options are the only
    // ones on.
    settings.disable_all();
    args.take();
    // Remembered after the mode word is taken and before the options are applied, so that
    // asked_times can read the same words a second time from here.
    const uint64_t first = args.current_index();
    apply_option_table(table, settings, args);
    // This has to wait until the options are applied, as only then is it known that no component
    // was named.
    if (settings.count_enabled() == 0) settings.enable_all();
    // The fallback times are read after the options and enable_all have done their work. Without
    // "-D" or "-TL" they equal the settings, and no note appears.
    show_settings(settings, asked_times(args, first, times_of(settings)));
    Console::println();
    StressTest::run(settings, nullptr);
}

void run_config(const ConfigNode& node) {
    const StressSettings settings = configure(node);
    // The time per test is passed just as the settings hold it, so only the total can give a note
    // here.
    if (!show_settings(settings, {settings.seconds_per_test, asked_seconds_total(node)})) {
        throw_invalid_parameters("", "Cannot run stress test with these parameters.");
    }
    StressTest::run(settings, nullptr);
}

}  // namespace kvp::StressTest
