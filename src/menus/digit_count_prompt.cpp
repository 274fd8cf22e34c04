/*
 * Prints the suffix help, then leaves reading and range checking to Console::scan_size_range.
 */
#include "menus/digit_count_prompt.h"

#include "core/console.h"
#include "core/console_input.h"

namespace kvp::Menu {

namespace {

// Text only: the suffixes are parsed elsewhere, so the two must agree. Case matters: "25m" is
// 25,000,000 but "25M" is 26,214,400.
void print_digit_help() {
    Console::println_color("Enter the number of digits: (e.g. \"1000000\", \"25m\", \"10b\")", 'G');
    Console::println();
    Console::println_color("Suffixes:", 'w');
    Console::println_color("    m = 1,000,000         ( 10^6 )", ' ');
    Console::println_color("    b = 1,000,000,000     ( 10^9 )", ' ');
    Console::println_color("    t = 1,000,000,000,000 ( 10^12 )", ' ');
    Console::println_color("    K = 1,024             ( 2^10 )", ' ');
    Console::println_color("    M = 1,048,576         ( 2^20 )", ' ');
    Console::println_color("    G = 1,073,741,824     ( 2^30 )", ' ');
    Console::println_color("    T = 1,099,511,627,776 ( 2^40 )", ' ');
    Console::println();
}

}  // namespace

uint64_t enter_digits(std::string_view prompt, uint64_t lo, uint64_t hi) {
    print_digit_help();
    return Console::scan_size_range(prompt, lo, hi, 'T');
}

// Passes `taken` on to the prompt but does not test the result against it; the caller still has
// to, as menu_digits_per_file does.
uint64_t enter_digits(std::string_view prompt, uint64_t lo, uint64_t hi, const ValueSet& taken) {
    print_digit_help();
    return Console::scan_size_range(prompt, lo, hi, 'T', taken);
}

}  // namespace kvp::Menu
