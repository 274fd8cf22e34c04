/*
 * Prints the refusal or the warning that a menu shows before a run, indented to the caller's
 * column and followed by a switch back to color 'w'.
 */
#include "menus/compute/start_checks.h"

#include <utility>

#include "core/console.h"
#include "core/console_printers.h"
#include "core/text_format.h"
#include "platform/system/system_info.h"

namespace kvp {

bool check_can_start(uint64_t indent, uint64_t bytes) {
    // 2^63 - 1 casts to a positive number and passes, 2^63 casts to the lowest int64_t and is
    // refused.
    if (static_cast<int64_t>(bytes) >= 0) return true;
    Console::print(std::string(indent, ' '));
    Console::println_color("Cannot Start: Insufficient Address Space", 'R');
    Console::set_color('w');
    return false;
}

void print_memory_warning(uint64_t indent, uint64_t bytes) {
    const char* message = check_physical_memory(bytes);
    if (message == nullptr) return;
    Console::print(std::string(indent, ' '));
    Console::println_color(std::string("Warning: ") + message, 'R');
    Console::set_color('w');
}

}  // namespace kvp
