/*
 * Reads n and a digit count, turns the digits into nats, has derive_log_formulas search and check
 * both formulas, and prints each with its cost. An error text from the derivation is shown first
 * and then ends the program.
 */
#include "constants/logformula/log_formula_screen.h"

#include <cstdint>
#include <limits>
#include <string>

#include "constants/logformula/log_formula.h"
#include "core/console.h"
#include "core/console_input.h"
#include "core/console_printers.h"
#include "core/fatal.h"

namespace kvp {

void log_formula_screen() {
    Console::println_color("\nLog(n)", 'w');
    const uint64_t n = Console::scan_int_range("n = ", 2, 2147483647, 'T');
    Console::println_color("\nDecimal Digits", ' ');
    constexpr uint64_t any = std::numeric_limits<uint64_t>::max();
    const uint64_t digits = Console::scan_size_range("dec = ", 1, any, 'T', ValueSet{{1, any}});
    Console::println_color("\n", ' ');

    // 100 digits give 230.26 nats. The search uses that figure, while the printed cost is taken at
    // 230.26 * 0.02254 = 5.19, cut to 5 words.
    const double precision = static_cast<double>(digits) * log_nats_per_digit;
    LogFormulaPair pair;
    if (const char* error = derive_log_formulas(pair, n, precision)) {
        Console::print_label_value_line("Error", error, 'Y');
        Console::println();
        Console::set_color('w');
        fatal_error("Please report this as a bug.");
    }
    // Costs are shown at whole words, truncated.
    const auto words = static_cast<uint64_t>(precision * 0.022542110013890053);
    Console::println_color("\n", ' ');
    const struct {
        const char* title;
        const LogFormula& formula;
    } blocks[] = {{"Primary Formula:\n", pair.primary}, {"Secondary Formula:\n", pair.secondary}};
    for (const auto& block : blocks) {
        Console::println_color(block.title, ' ');
        // Indents the "Log[n]" line; the term and cost lines carry their own spaces.
        Console::print(std::string(8, ' '), ' ');
        Console::print(log_formula_print(n, block.formula, words), 'T');
        Console::set_color('w');
    }
}

}  // namespace kvp
