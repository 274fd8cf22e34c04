/*
 * Prints a computation's settings as a numbered list and carries out one choice per pass, in an
 * in-memory and a swap variant that share rows 1 to 6 and one templated handler. The printer's
 * result says whether 0 may be chosen and goes straight to the reader of the option. A new
 * constant, algorithm, size, verification flag or thread setting plans the session again before
 * the list returns, so the figures on it follow the change. A handler's false asks for another
 * pass and true ends the loop, while a change of session leaves by exception.
 */
#include "menus/compute/compute_menu.h"

#include <algorithm>
#include <string>

#include "constants/algorithms/constant_algorithm.h"
#include "constants/descriptors/constant_descriptor.h"
#include "constants/descriptors/constant_menu.h"
#include "core/console.h"
#include "core/console_input.h"
#include "core/console_io.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "digits/digit_output.h"
#include "farmemory/far_memory_framework.h"
#include "farmemory/far_memory_prompts.h"
#include "farmemory/far_memory_records.h"
#include "menus/checkpoint_menu.h"
#include "menus/compute/compute_config_file.h"
#include "menus/compute/compute_dialogs.h"
#include "menus/compute/session_construction.h"
#include "menus/compute/start_checks.h"
#include "menus/compute/swap_memory_menu.h"
#include "menus/digit_output_menus.h"
#include "menus/far_memory_menus.h"
#include "menus/memory_menus.h"
#include "menus/parallelism_menus.h"
#include "platform/files/config_file.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/parallelism.h"
#include "session/computation_report.h"
#include "session/normal_float_session.h"

namespace kvp {

namespace {

// Widths the labels are padded to: 20 for rows 1 and 2, 32 for the rest. The longest label,
// "Logical Memory Needed:" behind its eight-character number field, takes 30 of the 32.
constexpr size_t name_column = 20;
constexpr size_t figure_column = 32;

// Estimates the digit output alone, apart from the disk a swap computation works on. A hexadecimal
// count of 0 means that output is off.
uint64_t output_disk_bytes(const NormalFloatSession& session) {
    const ComputationSettings& s = session.settings();
    return s.output->estimate_bytes(s.size.decimal_digits, s.size.hex_digits);
}

}  // namespace

void print_compute_settings(const NormalFloatSession& session) {
    const ComputationSettings& s = session.settings();
    Console::println_color("\n\nCustom Compute a Constant\n", 'P');
    Console::print_labeled_line(name_column, "  1     Constant:", session.name_long, session.color);
    Console::print_labeled_line(name_column, "  2     Algorithm:", session.algorithm_long_name(), 'Y');
    Console::println();
    // The count is unsigned and the printer takes a signed value, so the cast keeps it exact up to
    // 2^63 - 1.
    Console::print_labeled_line_commas(figure_column, "  3     Decimal Digits:",
                                       static_cast<int64_t>(s.size.decimal_digits), 'G');
    if (s.size.hex_digits == 0) {
        Console::print_labeled_line(figure_column, "  4     Hexadecimal Digits:", "Disabled", 'g');
    } else {
        Console::print_labeled_line_commas(figure_column, "  4     Hexadecimal Digits:",
                                           static_cast<int64_t>(s.size.hex_digits), 'G');
    }
    Console::println();
    Console::print_padded(figure_column, "  5     Digit Output:", 'w');
    s.output->print_description();
    Console::print_labeled_line(figure_column, "  6     Verify Output:", s.verify_output ? "Enabled" : "Disabled",
                                s.verify_output ? 'G' : 'R');
    Console::println();
}

// Returns the verdict of check_can_start. The check comes before option 0 and the memory warning,
// so a plan that cannot start ends the list without either.
bool print_ram_compute_menu(NormalFloatSessionB& session, bool run_on_start) {
    print_compute_settings(session);
    Console::print_labeled_line(figure_column, "  7     Computation Mode:", "Ram Only", 'R');
    Console::print_padded(figure_column, "  8     Multi-Threading:", 'w');
    const ParallelConfig& parallelism = session.parallelism();
    parallelism.framework->print_label_line(parallelism.tasks);
    Console::println();
    Console::println();

    // The logical figure: the regions the plan names, not the program's own use.
    const uint64_t needed = session.working_memory + session.table_memory;
    Console::print_labeled(figure_column, "  9     Logical Memory Needed:", to_string_bytes(needed, 2), 'Y');
    Console::print("     ", 'w');
    Console::println_color(session.allocator().label(), 'T');
    const uint64_t disk = output_disk_bytes(session);
    // The first disk figure is a fixed 0 because this mode computes in memory; only the output
    // needs disk.
    Console::print_labeled(figure_column, "        Logical Disk Needed:", to_string_bytes(0, 2), 'y');
    Console::print("  +  ", ' ');
    Console::print(to_string_bytes(disk, 2), disk == 0 ? 'p' : 'P');
    Console::println_color(" for output", 'w');
    Console::println();
    Console::print_padded(8, " 20/21", ' ');
    Console::println_color("Load/Save Configuration File", 'g');
    Console::println();

    if (!check_can_start(8, needed)) return false;
    Console::println_color(run_on_start ? "  0     Start Computation!" : "  0     Finish", ' ');
    print_memory_warning(8, needed);
    return true;
}

namespace {

// A setting changed: planned again, and for a swap session its memory
// requirements shown.
void replan(NormalFloatSessionB& session) { session.plan_constant_memory(); }
// Overloads on the session type pick the planning, so the template below needs no branch on the
// mode.
void replan(NormalFloatSessionS& session) { plan_swap_session(session); }
// Empty because the in-memory list prints its memory figure on every pass anyway.
void show_plan(const NormalFloatSessionB&) {}
void show_plan(const NormalFloatSessionS& session) { print_memory_requirements(session); }

// Options 0 to 8, 20 and 21, alike in both sessions; true once the menu is
// finished. The session's own options (9 and up) are the caller's.
template <class Session>
bool handle_common_option(Session& session, bool run_on_start, uint64_t option) {
    // Held by reference: the dialogs below write straight into the session's settings.
    ComputationSettings& s = session.settings();
    switch (option) {
        case 0:
            // Without run_on_start, 0 only closes the menu and leaves the chosen settings in the
            // session for the caller.
            if (run_on_start) session.run_computation(nullptr);
            return true;
        case 1:
            // The id and the constant are passed together so that they change together. refresh()
            // has to come before the plan, which would otherwise be made from a session not yet
            // updated for the new constant; option 2 keeps the same order.
            Menu_SelectConstant(s.constant_id, s.constant);
            session.refresh();
            replan(session);
            return false;
        case 2:
            s.constant->algorithm_menu();
            session.refresh();
            replan(session);
            return false;
        case 3:
        // Both counts are capped by the constant's own max_digits(). The dialog returns once the
        // size has taken a count, and apply_precision() runs before the plan so that the plan uses
        // it.
        case 4:
            if (option == 3) {
                enter_decimal_digits(s.size, s.constant->max_digits());
            } else {
                enter_hex_digits(s.size, s.constant->max_digits());
            }
            session.apply_precision();
            replan(session);
            return false;
        case 5:
            // The output menu receives the whole session, not just its settings; afterwards only
            // the requirements are shown, without a replan from here.
            menu_session_digit_output(session);
            show_plan(session);
            return false;
        case 6:
            s.verify_output = !s.verify_output;
            replan(session);
            return false;
        // Needs no break: the call leaves by exception, so control does not run on into option 8.
        case 7: throw_mode_change();
        case 8:
            show_parallel_settings(session.parallelism_settings());
            replan(session);
            return false;
        // A loaded configuration leaves as ConfigLoadException; the return serves a dialogue that
        // comes back without raising it.
        case 20: load_config_interactive(); return false;
        case 21: save_compute_config(session); return false;
        default: return false;
    }
}

// The options the screen shows: 0 (when it can start) to the session's
// last, 20 and 21; a number between does nothing and the list comes again.
uint64_t read_compute_option(bool can_start, uint64_t last) {
    Console::println_color("\n", ' ');
    // Two ranges are accepted: with a last option of 9 they are 0 to 9 and 20 to 21. When the
    // computation cannot start the first begins at 1, so 0 is refused just as it is absent from
    // the list.
    const uint64_t option = Console::scan_option(ValueSet{{can_start ? 0u : 1u, last}, {20, 21}});
    Console::println_color("\n", ' ');
    return option;
}

// Takes the larger of the final result, at 8 bytes a word, and the algorithm's own figure: 1,000
// words against 6,000 bytes gives 8,000. A session holding no algorithm gives 0 instead of
// following a null pointer.
uint64_t largest_checkpoint(const NormalFloatSessionS& session) {
    if (!session.algorithm) return 0;
    return std::max(8 * session.algorithm->result_words, session.algorithm->checkpoint_bytes);
}

}  // namespace

bool handle_ram_compute_menu(NormalFloatSessionB& session, bool run_on_start) {
    // Printing happens while the argument is evaluated, so the list stands above the prompt and
    // its verdict sets the lowest option. Option 9 is taken out before the shared handler because
    // it means memory settings here but checkpointing in the swap list.
    const uint64_t option = read_compute_option(print_ram_compute_menu(session, run_on_start), 9);
    if (option == 9) {
        menu_memory_settings(session);
        return false;
    }
    return handle_common_option(session, run_on_start, option);
}

bool print_swap_compute_menu(NormalFloatSessionS& session, bool run_on_start) {
    print_compute_settings(session);
    Console::print_labeled_line(figure_column, "  7     Computation Mode:", "Swap Mode", 'R');
    Console::print_padded(figure_column, "  8     Multi-Threading:", 'w');
    const ParallelConfig& parallelism = session.parallelism();
    parallelism.framework->print_label_line(parallelism.tasks);
    Console::println();

    if (!session.checkpointing.enabled) {
        Console::print_labeled_line(figure_column, "  9     Checkpointing:", "Disabled", 'r');
    } else {
        Console::print_labeled(figure_column, "  9     Checkpointing:", "Largest: ", 'w');
        Console::print(to_string_bytes(largest_checkpoint(session), 2), 'Y');
        // The row so far has no line end, so both branches must print one. The command's text is
        // not shown, only that one is set.
        if (session.post_checkpoint_command().empty()) {
            Console::println_color("", ' ');
        } else {
            Console::println_color("  +  Post-Checkpoint Command", 'w');
        }
    }
    Console::println();
    Console::print_padded(figure_column, " 10     Far Memory Config: ", 'w');
    session.far_memory().framework->print_summary();
    Console::print_labeled_line(figure_column, " 11     Far Memory Tuning:",
                                to_string_bytes(session.tuning().bytes_per_seek, 2), 'G');
    Console::println();

    // RAM and disk are separate requirements here, and only the RAM figure goes into the start
    // check and the warning.
    const uint64_t needed = session.required_ram();
    Console::print_labeled(figure_column, " 12     Logical Memory Needed:", to_string_bytes(needed, 2), 'Y');
    Console::print("     ", 'w');
    Console::println_color(session.allocator().label(), 'T');
    const uint64_t disk = output_disk_bytes(session);
    Console::print_labeled(figure_column, "        Logical Disk Needed:", to_string_bytes(session.required_disk(), 2),
                           'Y');
    Console::print("  +  ", ' ');
    Console::print(to_string_bytes(disk, 2), disk == 0 ? 'p' : 'P');
    Console::println_color(" for output\n", 'w');
    Console::print_padded(8, " 20/21", ' ');
    Console::println_color("Load/Save Configuration File", 'g');

    if (!check_can_start(8, needed)) return false;
    Console::println_color(run_on_start ? "  0     Start Computation!" : "  0     Finish", ' ');
    print_memory_warning(8, needed);
    return true;
}

bool handle_swap_compute_menu(NormalFloatSessionS& session, bool run_on_start) {
    const uint64_t option = read_compute_option(print_swap_compute_menu(session, run_on_start), 12);
    switch (option) {
        // Only this option turns ModeNotSupportedException into a mode change; raised under
        // another option it passes to the caller unchanged.
        case 1:
            // A constant without a swap form goes back to the in-memory session.
            try {
                return handle_common_option(session, run_on_start, option);
            } catch (const ModeNotSupportedException&) {
                throw ModeChangeException{true};
            }
        case 9:
            Menu_Checkpointing(session.checkpointing, largest_checkpoint(session));
            return false;
        case 10: {
            FarMemoryFrameworkHolder& far = session.far_memory_settings();
            // The configuration menu is told the disk need of the plan as it stands before the
            // change.
            FarMemoryConfigMenu::run(far, session.required_disk());
            FarMemoryTuningParameters& tuning = session.tuning_settings();
            // Tuning the user has not set takes the defaults of the framework just configured, so
            // values meant for the former one do not linger; the user's own are kept. Planning
            // comes last because it has to see both changes.
            if (!tuning.user_set) tuning = far.framework->default_tuning();
            plan_swap_session(session);
            return false;
        }
        case 11:
            // The defaults offered come from the framework now in use, so they follow a change
            // made under option 10.
            show_far_memory_tuning(session.tuning_settings(), session.far_memory().framework->default_tuning());
            plan_swap_session(session);
            return false;
        case 12:
            configure_swap_memory(session);
            show_plan(session);
            return false;
        default: return handle_common_option(session, run_on_start, option);
    }
}

void repeat_compute_menu(NormalFloatSession& session, bool run_on_start) {
    // The pointer form of the cast gives null for another session type, which is what selects the
    // swap branch.
    if (auto* in_memory = dynamic_cast<NormalFloatSessionB*>(&session)) {
        do {
            Console::println_color("\n", ' ');
        } while (!handle_ram_compute_menu(*in_memory, run_on_start));
        return;
    }
    // The reference form throws std::bad_cast if the session is neither of the two types, so a
    // third type would need its own branch above.
    auto& swap = dynamic_cast<NormalFloatSessionS&>(session);
    // The plan the menu starts from; each later one shows itself.
    print_memory_requirements(swap);
    do {
        Console::println_color("\n", ' ');
    } while (!handle_swap_compute_menu(swap, run_on_start));
}

}  // namespace kvp
