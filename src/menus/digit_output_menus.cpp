/*
 * Edits how a computation writes its digits: the format, the path and the options of that format.
 * menu_digit_output loops over a numbered screen, where 1 replaces the output object and higher
 * numbers are passed, less 2, to digit_output_option_menu for the object then held. The loop can
 * be left only while the configuration is valid. Prompts that read a 0 or an empty line check for
 * the end of the input, which would otherwise pass for an answer.
 */
#include "menus/digit_output_menus.h"

#include <string>
#include <string_view>

#include "core/console.h"
#include "core/console_input.h"
#include "core/console_io.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "digits/digit_output.h"
#include "menus/digit_count_prompt.h"
#include "session/computation_records.h"
#include "session/normal_float_session.h"

namespace kvp {

namespace {

// The numbers are those shown by select_digit_output_format; 0 falls to the default case.
std::unique_ptr<DigitOutput> default_digit_output(uint64_t choice) {
    switch (choice) {
        case 1: return std::make_unique<TextDigitOutput>();
        case 2: return std::make_unique<KqdDigitOutput>();
        default: return std::make_unique<NoDigitOutput>();
    }
}

// Points into the given output, so it is valid only as long as that object lives. Null means the
// kind has no raw I/O switch.
bool* raw_io_of(DigitOutput& output) {
    if (auto* text = dynamic_cast<TextDigitOutput*>(&output)) return &text->raw_io;
    if (auto* kqd = dynamic_cast<KqdDigitOutput*>(&output)) return &kqd->raw_io;
    return nullptr;
}

// The chosen kind, with what the user set in the held one that it also has:
// the path, raw I/O; the held one itself when it is of that kind.
std::unique_ptr<DigitOutput> switched_digit_output(std::unique_ptr<DigitOutput> held, uint64_t choice) {
    std::unique_ptr<DigitOutput> chosen = default_digit_output(choice);
    if (!held) return chosen;
    // Choosing the current format again keeps the object with all its settings, digits per file
    // included.
    if (std::string_view(held->name()) == chosen->name()) return held;
    // The path survives every switch, but raw I/O passes only between two kinds that have it:
    // going from text to no output and then to KQD keeps the path and loses the raw I/O choice.
    chosen->path = held->path;
    bool* raw_io = raw_io_of(*chosen);
    if (const bool* held_raw_io = raw_io_of(*held); raw_io != nullptr && held_raw_io != nullptr) {
        *raw_io = *held_raw_io;
    }
    return chosen;
}

}  // namespace

void menu_digit_output_path(DigitOutput& output) {
    if (output.writes_files()) {
        Console::println_color("Enter the path to write all output. (e.g. \"C:\" or \"C:/temp\" )", ' ');
        Console::println_color("This is where both the digits and the validation file will be written to.", ' ');
    } else {
        Console::println_color("Enter the path to write the output. (e.g. \"C:\" or \"C:/temp\" )", ' ');
        Console::println_color("This is where validation file will be written to.", ' ');
    }
    for (;;) {
        Console::println();
        std::string line = Console::prompt_path("Path", 'T');
        // Without this, a path refused after the input has ended would be asked for again without
        // end.
        if (line.empty()) Console::stop_if_input_ended();
        try {
            // A refused path arrives as an exception; its message is printed and the question
            // repeated.
            output.set_path(std::move(line));
            return;
        } catch (const Exception& e) {
            e.print();
        }
    }
}

void menu_digits_per_file(uint64_t& digits_per_file) {
    for (;;) {
        // No more than a settings file may hold: no computation makes more.
        const ValueSet taken = digits_per_file_values();
        const uint64_t digits =
            Menu::enter_digits("Digits per file (0 for one file only): ", 0, taken.highest(), taken);
        if (digits == 0) Console::stop_if_input_ended();
        // The set has gaps that [0, highest] does not show: 500,000 lies within the bounds but is
        // refused here.
        if (taken.contains(digits)) {
            digits_per_file = digits;
            return;
        }
        Console::println();
        Console::println_color("DigitsPerFile must be at least 1,000,000 digits.", 'Y');
        Console::refuse_out_of_range(taken.text(), 'T');
        Console::println();
    }
}

// The offsets must follow the order in which print_settings numbers its rows. For KQD, choices 2,
// 3 and 4 arrive as 0, 1 and 2: path, digits per file, raw I/O.
void digit_output_option_menu(DigitOutput& output, uint64_t offset) {
    if (offset == 0) {
        menu_digit_output_path(output);
    } else if (auto* text = dynamic_cast<TextDigitOutput*>(&output)) {
        if (offset == 1) text->raw_io = !text->raw_io;
    } else if (auto* kqd = dynamic_cast<KqdDigitOutput*>(&output)) {
        if (offset == 1) menu_digits_per_file(kqd->digits_per_file);
        if (offset == 2) kqd->raw_io = !kqd->raw_io;
    }
}

void select_digit_output_format(std::unique_ptr<DigitOutput>& output) {
    Console::println_color("Select a Digit Output Format", 'P');
    Console::println();
    Console::print_labeled_line(8, "   0", "No Digit Output", 'T');
    Console::print_labeled_line(8, "   1", "Plain Text File (.txt)", 'T');
    Console::print_labeled_line(8, "   2", "Compressed KQD (.kqd)", 'T');
    Console::println();
    const uint64_t choice = Console::scan_int_range("option: ", 0, 2, 'T');
    if (choice == 0) Console::stop_if_input_ended();
    // Ownership moves into the call and comes back as the same object or a new one, so references
    // to the old output must not be used afterwards.
    output = switched_digit_output(std::move(output), choice);
    Console::println();
}

void menu_digit_output(std::unique_ptr<DigitOutput>& output, uint64_t decimal_digits, uint64_t hex_digits) {
    if (!output) output = std::make_unique<NoDigitOutput>();
    for (;;) {
        Console::println_color("\n", ' ');
        Console::println_color(std::string(60, '=') + "\n", ' ');
        Console::println_color("Digit Output Configuration\n", 'P');
        Console::print_labeled_line(20, "   1    Format:", output->label(), 'G');
        Console::println();
        // Rows are numbered from 2, and the result is the first number not used. If it is 5, the
        // prompt accepts up to 4.
        const uint64_t next = output->print_settings(2, decimal_digits, hex_digits);
        const bool valid = output->is_valid();
        if (valid) {
            Console::print_labeled_line(8, "   0", "Done!", 'T');
        } else {
            Console::print_labeled_line(8, "    ", "Configuration is invalid.", 'R');
        }
        Console::println();
        // While the configuration is invalid the lowest answer is 1, so the exit below cannot be
        // chosen.
        const uint64_t choice = Console::scan_int_range("option: ", valid ? 0 : 1, next - 1, 'T');
        Console::println_color("\n", ' ');
        if (choice == 0) {
            Console::stop_if_input_ended();
            return;
        }
        if (choice == 1) {
            select_digit_output_format(output);
        } else {
            digit_output_option_menu(*output, choice - 2);
        }
    }
}

void menu_session_digit_output(NormalFloatSession& session) {
    ComputationSettings& settings = session.settings();
    menu_digit_output(settings.output, settings.size.decimal_digits, settings.size.hex_digits);
    // Runs after every return from the menu, changed or not, so the session plans with the output
    // now held.
    session.plan_constant_memory();
}

}  // namespace kvp
