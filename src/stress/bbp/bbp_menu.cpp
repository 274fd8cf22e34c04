/*
 * Runs the console dialogue that edits a BBPSession and then starts the extraction with it.
 * Menu_BBP() redraws the main screen, reads an option and hands the session to a dialog, which
 * stores the answer and, where sizes depend on it, calls update_settings() so that the next screen
 * shows fresh derived values. show_bbp_menu() returns whether option 0 was offered, and that
 * result sets the lowest answer Menu_BBP() accepts, so the screen and the input range agree. Typed
 * answers pass through two scan helpers that check for the end of the input before the value is
 * used.
 */
#include "stress/bbp/bbp_menu.h"

#include <string>
#include <string_view>

#include "core/console.h"
#include "core/console_input.h"
#include "core/console_io.h"
#include "core/console_printers.h"
#include "core/fatal.h"
#include "core/text_format.h"
#include "core/version.h"
#include "stress/bbp/bbp_pictures.h"
#include "stress/bbp/bbp_run.h"
#include "stress/bbp/bbp_settings.h"

namespace kvp {

namespace {

constexpr std::string_view bbp_extractor_version = "1.0.0";
// Shared by the value rows, the thread rows and the padded "Modes:" label; a label of 32
// characters or more would break the alignment.
constexpr size_t bbp_value_column = 32;

// The end of the input reads as an answer nobody gave; 0 among them would
// start the run, so no answer is taken from it.
uint64_t bbp_scan_int(std::string_view prompt, uint64_t lo, uint64_t hi) {
    const uint64_t value = Console::scan_int_range(prompt, lo, hi, 'T');
    Console::stop_if_input_ended();
    return value;
}

// The same end-of-input guard around scan_size_range(). The offset dialog needs it most, as 0 is a
// valid offset and could not be told from a missing answer.
uint64_t bbp_scan_size(std::string_view prompt, uint64_t lo, uint64_t hi) {
    const uint64_t value = Console::scan_size_range(prompt, lo, hi, 'T');
    Console::stop_if_input_ended();
    return value;
}

void bbp_value_line(std::string_view label, uint64_t value, char color) {
    Console::print_labeled_line(bbp_value_column, label, to_string_commas(value), color);
}

// How the modes screen words and colours one mode's speed; the name and the divisor limit come
// from bbp_mode_limits.
struct BbpModeLook {
    const char* speed;
    char speed_color;
};

// Indexed in step with bbp_mode_limits and session.mode_enabled, so the order must be the same in
// all three.
constexpr BbpModeLook bbp_mode_looks[bbp_mode_count] = {
    {"Fastest", 'G'},
    {"30% slower", 'Y'},
    {"2.5x slower", 'R'},
};

void print_bbp_mode_screen(const BBPSession& session) {
    Console::println_color("Mode Selections", 'P');
    Console::println_color("", 'w');
    for (const char* line : {
             "The BBP digit extractor has different modes for different ranges of divisor",
             "sizes. Modes that can handle larger divisors tend to be slower.",
             "",
             "By default, all modes are enabled and the program will automatically use",
             "the fastest mode for each term based on the size of its divisor.",
             "",
             "Therefore, there is no need change anything here since the default settings",
             "are the fastest. This menu is primarily a developer feature to force the",
             "program to use the slower modes by selectively disabling the faster ones.",
             "",
             "",
         }) {
        Console::println_color(line, ' ');
    }
    Console::print_padded(8, "Option", ' ');
    Console::print_padded(10, "Mode", ' ');
    Console::print_padded(18, "Divisor Limit", ' ');
    Console::print_padded(16, "Speed", ' ');
    Console::println_color("Status", ' ');
    Console::println();
    // The option shown is the mode's index plus 1, because 0 is taken by "Done!"; Menu_BBPModes()
    // subtracts the 1 again.
    for (size_t i = 0; i < bbp_mode_count; i++) {
        Console::print_padded(8, "  " + std::to_string(i + 1), 'w');
        Console::print_padded(10, bbp_mode_limits[i].name, ' ');
        Console::print_padded(18, bbp_mode_limits[i].limit_name, 'T');
        Console::print_padded(16, bbp_mode_looks[i].speed, bbp_mode_looks[i].speed_color);
        if (session.mode_enabled[i]) {
            Console::println_color("Enabled", 'G');
        } else {
            Console::println_color("Disabled", 'R');
        }
    }
    Console::println();
    Console::println_color("  0     Done!", 'w');
    Console::println();
    Console::println();
}

}  // namespace

void print_bbp_modes(const BBPSession& session) {
    std::string letters;
    // The letter comes from the index, not from a count of enabled modes: with modes 0 and 2
    // enabled the text is "A, C". The separator goes in front of every letter but the first, so
    // none is left over at the end.
    for (size_t i = 0; i < bbp_mode_count; i++) {
        if (!session.mode_enabled[i]) continue;
        if (!letters.empty()) letters += ", ";
        letters += static_cast<char>('A' + i);
    }
    // Set before the letters because they are printed with ' ', which names no colour of its own;
    // "none" brings its own 'R'.
    Console::set_color('Y');
    if (letters.empty()) {
        Console::print("none", 'R');
    } else {
        Console::print(letters, ' ');
    }
    Console::set_color('w');
    Console::println();
}

bool show_bbp_menu(const BBPSession& session) {
    Console::print("Kalvenor BBP Pi Digit Extractor v", 'g');
    Console::println_color(std::string(bbp_extractor_version), ' ');
    Console::println();
    Console::print_label_value("Tuning", " " + std::string(platform_module), 'G');
    Console::print("  -  ", 'w');
    Console::println_color(std::string(target_processor), 'P');
    Console::println();

    Console::print_labeled_line(20, "  1     Formula:  ", bbp_formula_text(session.formula).name, 'Y');
    print_bbp_formula(session.formula, 't');
    bbp_value_line("  2     Hexadecimal Offset:", session.hex_offset, 'G');
    bbp_value_line("  3     Digits to Compute:", session.digits, 'G');
    Console::println();
    // One word of the precision stands for 8 hexadecimal digits, so 6 words show as 48.
    bbp_value_line("        Internal Precision:", 8 * session.words, 'Y');
    bbp_value_line("        Terms Needed:", session.terms, 'Y');
    bbp_value_line("        Largest Divisor:", session.largest_divisor, 'Y');
    Console::println();

    Console::print_labeled(bbp_value_column, "  4     Multi-Threading:", to_string_commas(session.threads), 'T');
    Console::println_color(session.threads == 1 ? " thread" : " threads", 'T');
    Console::print_labeled_line(bbp_value_column, "  5     Pin Threads to Cores:", session.pin_threads ? "Yes" : "No",
                                session.pin_threads ? 'G' : 'R');
    Console::print_padded(bbp_value_column, "  6     Modes:", 'w');
    print_bbp_modes(session);
    Console::println();

    // Three outcomes: the session can start; some mode is enabled but the largest divisor is past
    // its limit; or the limit is 0, which means that no mode is enabled. The limit must be tested
    // before the last message is chosen, or a divisor that is too large would be reported as
    // missing modes.
    bool can_start = false;
    if (session.can_start()) {
        Console::println_color("  0     Start Computation!", 'w');
        can_start = true;
    } else if (session.divisor_limit != 0) {
        Console::println_color(
            std::string("        Cannot Start: Divisor exceeds limit of ") + session.divisor_limit_name + ".", 'R');
    } else {
        Console::println_color("        Cannot Start: No modes enabled.", 'R');
    }
    Console::println();
    return can_start;
}

void select_bbp_formula(BBPSession& session) {
    Console::println_color("Select the formula:", ' ');
    Console::println();
    Console::print_labeled_line(8, "   0", bbp_formula_text(bbp_formula_4term).name, 'Y');
    print_bbp_formula(bbp_formula_4term, 't');
    Console::println();
    Console::print_labeled_line(8, "   1", std::string(bbp_formula_text(bbp_formula_7term).name) + "  (~43% faster)",
                                'Y');
    print_bbp_formula(bbp_formula_7term, 't');
    Console::println();
    // The answer is stored as the formula value itself, so the 0 and 1 printed above have to stay
    // equal to the two constants that bound the input.
    session.formula = static_cast<int32_t>(bbp_scan_int("option: ", bbp_formula_4term, bbp_formula_7term));
    session.update_settings();
}

void set_bbp_offset(BBPSession& session) {
    Console::println_color("Select the hexadecimal offset:", ' ');
    session.hex_offset = bbp_scan_size("Offset: ", 0, bbp_max_hex_offset);
    session.update_settings();
}

void set_bbp_digits(BBPSession& session) {
    Console::println_color("Select the # of digits to compute after the offset:", ' ');
    session.digits = bbp_scan_int("Digits: ", bbp_min_digits, bbp_max_digits);
    session.update_settings();
}

void set_bbp_threads(BBPSession& session) {
    Console::println_color("Select the # of threads to use:", 'w');
    session.threads = bbp_scan_int("Threads: ", bbp_min_threads, bbp_max_threads);
}

// Each pass redraws the list, so a toggle shows at once. The derived values stay as they were
// until the loop ends; that does no harm here, since the mode screen reads only mode_enabled.
void Menu_BBPModes(BBPSession& session) {
    for (;;) {
        print_bbp_mode_screen(session);
        const uint64_t choice = bbp_scan_int("option: ", 0, bbp_mode_count);
        Console::println();
        if (choice == 0) break;
        // Option 2 flips index 1. The range check in the scan and the break on 0 keep choice - 1
        // within the array.
        session.mode_enabled[choice - 1] = !session.mode_enabled[choice - 1];
    }
    session.update_settings();
}

void Menu_BBP(BBPSession& session) {
    for (;;) {
        Console::println_color("\n", ' ');
        const bool can_start = show_bbp_menu(session);
        // With 1 as the lower bound a 0 is not accepted, so the break below is reached only when
        // the session can start.
        const uint64_t choice = bbp_scan_int("option: ", can_start ? 0 : 1, 6);
        Console::println();
        Console::println();
        if (choice == 0) break;
        switch (choice) {
            case 1: select_bbp_formula(session); break;
            case 2: set_bbp_offset(session); break;
            case 3: set_bbp_digits(session); break;
            case 4: set_bbp_threads(session); break;
            case 5: session.pin_threads = !session.pin_threads; break;
            // Only 6 gets here: the scan ends at 6, and 0 has already left the loop.
            default: Menu_BBPModes(session); break;
        }
    }
    Console::println_color("\n", ' ');
    // Reached once, after the loop. An exception from the run is not caught here and goes on to
    // the caller.
    run_bbp(session);
}

}  // namespace kvp
