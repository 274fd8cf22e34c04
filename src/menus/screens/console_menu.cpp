#include "menus/screens/console_menu.h"

#include <cstdint>
#include <string>

#include "core/console.h"
#include "core/console_input.h"
#include "core/console_io.h"
#include "core/console_printers.h"
#include "core/fatal.h"

namespace kvp {

namespace {

const char* const menu_gap = "         ";

void print_menu_line(uint64_t number, const std::string& label, char colour) {
    Console::print_right(3, static_cast<int64_t>(number), colour);
    Console::print(menu_gap, ' ');
    Console::println_color(label, ' ');
}

// The test decides when there is one; its verdict is the caller's to use.
bool run_entry(const ConsoleMenuEntry& entry) {
    if (entry.test) return entry.test();
    if (entry.action) entry.action();
    return true;
}

}  // namespace

void ConsoleMenu::run(bool with_run_all) const {
    Console::println_color(title, 'P');
    Console::println_color("", 'w');

    const uint64_t first = with_run_all ? 1 : 0;
    if (with_run_all) print_menu_line(0, "Run All", 'G');
    for (size_t i = 0; i < entries.size(); i++) print_menu_line(first + i, entries[i].label, entries[i].colour);
    Console::println_color("\n", 'w');

    // Without entries nothing could be chosen, and the range would wrap.
    const uint64_t last = first + entries.size();
    if (last == 0) return;
    const uint64_t choice = Console::scan_int_range("option: ", 0, last - 1, 'T');
    // The reader takes the empty line at the end of the input for 0: that
    // is nobody's answer, so nothing runs.
    if (choice == 0) Console::stop_if_input_ended();
    Console::println_color("\n", ' ');

    if (with_run_all && choice == 0) {
        for (const ConsoleMenuEntry& entry : entries) {
            Console::println_color(entry.label, 'P');
            Console::set_color('w');
            if (!run_entry(entry)) {
                Console::print_warning("Tests Failed");
                Console::pause(' ');
            }
            Console::println();
        }
        return;
    }
    run_entry(entries[choice - first]);
}

}  // namespace kvp
