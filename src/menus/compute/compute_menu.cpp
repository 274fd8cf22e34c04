#include "menus/compute/compute_menu.h"

#include <string>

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
#include "menus/compute/compute_config_file.h"
#include "menus/compute/compute_dialogs.h"
#include "menus/compute/start_checks.h"
#include "menus/digit_output_menus.h"
#include "menus/memory_menus.h"
#include "menus/parallelism_menus.h"
#include "platform/files/config_file.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/parallelism.h"
#include "session/normal_float_session.h"

namespace kvp {

namespace {

constexpr size_t name_column = 20;
constexpr size_t figure_column = 32;

// A choice read at the end of the input was nobody's: nothing may act on it.
uint64_t scan_compute_option(uint64_t lo, uint64_t hi) {
    const uint64_t choice = Console::scan_int_range("option: ", lo, hi, 'T');
    if (ConsoleIO::backend().input_ended()) fatal_error("Unexpected end of input.");
    return choice;
}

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

bool print_ram_compute_menu(NormalFloatSessionB& session, bool run_on_start) {
    print_compute_settings(session);
    Console::print_labeled_line(figure_column, "  7     Computation Mode:", "Ram Only", 'R');
    Console::print_padded(figure_column, "  8     Multi-Threading:", 'w');
    const ParallelConfig& parallelism = session.parallelism();
    parallelism.framework->print_label_line(parallelism.tasks);
    Console::println();
    Console::println();

    const uint64_t needed = session.required_memory();
    Console::print_labeled(figure_column, "  9     Logical Memory Needed:", to_string_bytes(needed, 2), 'Y');
    Console::print("     ", 'w');
    Console::println_color(session.allocator().label(), 'T');
    const uint64_t disk = output_disk_bytes(session);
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

bool handle_ram_compute_menu(NormalFloatSessionB& session, bool run_on_start) {
    const bool can_start = print_ram_compute_menu(session, run_on_start);
    Console::println_color("\n", ' ');
    const uint64_t option = scan_compute_option(can_start ? 0 : 1, 21);
    Console::println_color("\n", ' ');
    ComputationSettings& s = session.settings();
    switch (option) {
        case 0:
            if (run_on_start) session.run_computation(nullptr);
            return true;
        case 1:
            Menu_SelectConstant(s.constant_id, s.constant);
            session.refresh();
            session.plan_constant_memory();
            return false;
        case 6:
            s.verify_output = !s.verify_output;
            session.plan_constant_memory();
            return false;
        case 7: throw_mode_change();
        case 20: load_config_interactive(); return false;
        case 21: save_compute_config(session); return false;
        case 8:
            show_parallel_settings(session.parallelism_settings());
            session.plan_constant_memory();
            return false;
        case 2:
            s.constant->algorithm_menu();
            session.refresh();
            session.plan_constant_memory();
            return false;
        case 3:
        case 4:
            if (option == 3) {
                enter_decimal_digits(s.size, s.constant->max_digits());
            } else {
                enter_hex_digits(s.size, s.constant->max_digits());
            }
            session.apply_precision();
            session.plan_constant_memory();
            return false;
        case 5: menu_session_digit_output(session); return false;
        case 9: menu_memory_settings(session); return false;
        default: return false;  // 10 to 19: the list again
    }
}

void repeat_compute_menu(NormalFloatSession& session, bool run_on_start) {
    auto* in_memory = dynamic_cast<NormalFloatSessionB*>(&session);
    if (in_memory == nullptr) {
        Console::print_warning("The swap-mode compute menu is not available yet.");
        exit_program(1);
    }
    do {
        Console::println_color("\n", ' ');
    } while (!handle_ram_compute_menu(*in_memory, run_on_start));
}

}  // namespace kvp
