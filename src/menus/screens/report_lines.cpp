/*
 * Prints straight to the console from a fresh memory reading or from the caller's rows, and keeps
 * no state.
 */
#include "menus/screens/report_lines.h"

#include "core/console.h"
#include "core/console_printers.h"
#include "core/text_format.h"
#include "platform/system/system_info.h"

namespace kvp {

int64_t print_available_memory() {
    const uint64_t available = read_meminfo();
    // Zero stands for no reading, so the caller gets -1 and can tell it from a real figure.
    if (available == 0) return -1;
    Console::print("Available Memory:   ", ' ');
    Console::print(to_string_bytes(available, 2), 'Y');
    Console::println_color("\n", 'w');
    return static_cast<int64_t>(available);
}

void print_peak_memory_table(const std::vector<std::pair<std::string, uint64_t>>& rows) {
    Console::print("    ", 'T');
    Console::print_padded(20, "Operation", ' ');
    Console::println_color("Peak Memory", ' ');
    for (const auto& [operation, bytes] : rows) {
        Console::print("    ", 'w');
        Console::print_padded(20, operation, ' ');
        print_bytes_both_line(bytes, 'Y');
    }
    // The rows end in 'Y'; without this reset, later text printed in the current colour could
    // inherit it.
    Console::set_color('w');
}

}  // namespace kvp
