#include "menus/memory_menus.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"
#include "core/console_io.h"
#include "core/console_input.h"
#include "core/console_printers.h"
#include "core/fatal.h"
#include "core/options.h"
#include "core/text_format.h"
#include "platform/memory/memory_allocator.h"
#include "session/normal_float_session.h"

namespace kvp {

void menu_select_memory(uint64_t& cap) {
    Console::println_color("Please Select a Memory Cap:\n", ' ');
    Console::println_color("Enter a memory limit: (e.g. 768MB, 2.5GB, etc...)", ' ');
    cap = std::min(Console::prompt_size("Bytes: ", 'T'), MAX_REQUESTED_MEMORY);
}

std::unique_ptr<MemoryAllocator> select_memory_allocator() {
    const std::vector<std::string>& names = allocator_names();
    Console::println_color("Select a Memory Allocator:", 'P');
    Console::println();
    for (size_t i = 0; i < names.size(); i++) {
        Console::print_right(4, static_cast<int64_t>(i), 'w');
        Console::print("    ", ' ');
        Console::println_color(allocator_registry().find(names[i])->second->label(), 'T');
    }
    Console::println_color("\n", 'w');
    const uint64_t choice = Console::scan_int_range("option: ", 0, names.size() - 1, 'T');
    return create_allocator(names[choice]);
}

void replace_memory_allocator(std::unique_ptr<MemoryAllocator>& allocator) {
    std::unique_ptr<MemoryAllocator> chosen = select_memory_allocator();
    allocator.swap(chosen);
    chosen.reset();
}

namespace {

// Offset 0 of the allocator lines: `replace` puts the chosen allocator in
// place before the old one is destroyed.
template <typename Replace>
void choose_allocator_again(Replace replace) {
    Console::println_color("\n\n", ' ');
    replace(select_memory_allocator());
    Console::println_color("\n\n", ' ');
}

}  // namespace

void allocator_option_menu(std::unique_ptr<MemoryAllocator>& allocator, int offset) {
    if (offset == 0) {
        Console::println_color("\n\n", ' ');
        replace_memory_allocator(allocator);
        Console::println_color("\n\n", ' ');
        return;
    }
    if (offset > 0 && allocator) allocator->settings_menu(offset - 1);
}

void allocator_option_menu(AllocatorHolder& allocator, int offset) {
    if (offset == 0) {
        choose_allocator_again([&](std::unique_ptr<MemoryAllocator> chosen) { allocator.reset(std::move(chosen)); });
        return;
    }
    if (offset > 0 && allocator) allocator->settings_menu(offset - 1);
}

void allocator_settings_menu(AllocatorHolder& allocator) {
    for (;;) {
        Console::println_color("\n", ' ');
        Console::println_color("Memory Settings\n", 'P');
        Console::println_color("", 'w');
        Console::println_color("Options:\n", ' ');
        const int next = print_memory_line(*allocator, 1);
        Console::println_color("   0    Done!", 'T');
        Console::println();
        const uint64_t choice = Console::scan_int_range("option: ", 0, static_cast<uint64_t>(next - 1), 'T');
        if (choice == 0) {
            Console::println_color("\n", ' ');
            return;
        }
        allocator_option_menu(allocator, static_cast<int>(choice) - 1);
    }
}

namespace {

void print_ram_memory_figure(std::string_view label, uint64_t bytes, char color) {
    Console::print_labeled_line(32, label, to_string_bytes(bytes, 2), color);
}

}  // namespace

void menu_memory_settings(NormalFloatSessionB& session) {
    for (;;) {
        Console::println_color("\n", ' ');
        Console::println_color("Memory Settings\n", 'P');
        Console::println_color("", 'w');
        print_ram_memory_figure("    Twiddle Factor Tables", session.table_memory, 'G');
        print_ram_memory_figure("    Working Memory", session.working_memory, 'G');
        Console::println_color("  " + std::string(40, '-'), ' ');
        print_ram_memory_figure("    Total Memory", session.table_memory + session.working_memory, 'Y');
        Console::println_color("\n", ' ');
        Console::println_color("Options:\n", ' ');
        Console::println_color("   1    Adjust Total Memory (not available in this mode)", 'g');
        Console::println_color("", ' ');
        const int next = print_memory_line(*session.allocator_slot(), 3);
        Console::print_labeled_line(8, "   0", "Done!", 'T');
        Console::println_color("", ' ');
        const uint64_t choice = Console::scan_int_range("option: ", 0, static_cast<uint64_t>(next - 1), 'T');
        if (choice == 0) {
            // An answer the end of input made up would leave the screen as if chosen.
            Console::stop_if_input_ended();
            Console::println();
            return;
        }
        if (choice >= 3) allocator_option_menu(session.allocator_slot(), static_cast<int>(choice) - 3);
    }
}

}  // namespace kvp
