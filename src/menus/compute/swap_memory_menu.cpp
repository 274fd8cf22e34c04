/*
 * Shows how a swap session's memory splits up and loops over a short option list until the user
 * picks 0. The figures are read from the session on each pass, so a change made by one option
 * shows in the next drawing. A new total goes into the session's requested memory and is then
 * planned, while the allocator is changed through the session's own slot.
 */
#include "menus/compute/swap_memory_menu.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "core/console.h"
#include "core/console_input.h"
#include "core/console_printers.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "menus/memory_menus.h"
#include "platform/memory/memory_allocator.h"
#include "session/driver_steps.h"
#include "session/normal_float_session.h"

namespace kvp {

namespace {

constexpr size_t swap_memory_column = 32;

void print_swap_memory_line(std::string_view label, uint64_t bytes, char color) {
    Console::print_labeled_line(swap_memory_column, label, to_string_bytes(bytes, 2), color);
}

// The working figures are the regions the run allocates, slack and all, as
// the memory requirements report shows them: each total is what its lines add
// up to, the regions the memory given is split into (the report adds the
// program beside them).
void print_swap_memory_figures(const NormalFloatSessionS& session) {
    // Both totals share this part: 3 GB of tables and buffers with 5 GB of least and 13 GB of
    // current working memory, slack included, show as 8 GB and 16 GB.
    const uint64_t fixed = session.buffer_memory + session.table_memory;
    // The saturating sum stays at the largest value where a plain one would wrap round to a small
    // figure.
    const uint64_t least = saturating_add(session.min_working_memory, working_slack_bytes);
    const uint64_t working = saturating_add(session.memory_limit, working_slack_bytes);
    print_swap_memory_line("    Twiddle Factor Tables", session.table_memory, 'G');
    print_swap_memory_line("    Disk I/O Buffers", session.buffer_memory, 'G');
    print_swap_memory_line("    Minimum Working Memory", least, 'G');
    Console::println_color("  " + std::string(40, '-'), ' ');
    print_swap_memory_line("    Minimum Total Memory", saturating_add(fixed, least), 'Y');
    Console::println_color("", ' ');
    print_swap_memory_line("    Current Working Memory", working, 'G');
    print_swap_memory_line("    Current Total Memory", saturating_add(fixed, working), 'Y');
    Console::println_color("", ' ');
}

void adjust_total_memory(NormalFloatSessionS& session) {
    Console::println_color("\n\n", ' ');
    Console::println_color("In Swap Mode, memory is used as a cache for disk. So it's usually best", 'G');
    Console::println_color("to use as much as possible without running out of memory.", ' ');
    Console::println_color("", 'w');
    menu_select_memory(session.requested_memory);
    // The new total is already in requested_memory, but the session's plan does not follow it
    // until these two calls, the sizing before the plan.
    session.size_float_writer_ram();
    session.plan_swap_memory();
}

}  // namespace

void configure_swap_memory(NormalFloatSessionS& session) {
    for (;;) {
        Console::println_color("\n", ' ');
        Console::println_color("Memory Settings\n", 'P');
        Console::println_color("", 'w');
        print_swap_memory_figures(session);

        Console::println_color("Options:\n", ' ');
        Console::println_color("   1    Adjust Total Memory", 'G');
        Console::println_color("", ' ');
        // 2 is not listed: it only draws the screen again.
        const int next = print_memory_line(*session.allocator_slot(), 3);
        Console::print_labeled_line(8, "   0", "Done!", 'T');
        Console::println_color("", ' ');

        // next is the first number after the allocator lines, which begin at 3. If it is 5, the
        // choices 0 to 4 are accepted.
        const uint64_t choice = Console::scan_int_range("option: ", 0, static_cast<uint64_t>(next - 1), 'T');
        if (choice == 0) return;
        if (choice == 1) {
            adjust_total_memory(session);
        } else if (choice >= 3) {
            // The allocator menu counts its options from 0, so choice 4 on this screen is passed
            // on as 1.
            allocator_option_menu(session.allocator_slot(), static_cast<int>(choice) - 3);
        }
    }
}

}  // namespace kvp
