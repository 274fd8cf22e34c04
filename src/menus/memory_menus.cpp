#include "menus/memory_menus.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/console_input.h"
#include "core/console_printers.h"
#include "core/options.h"
#include "platform/memory/memory_allocator.h"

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

void allocator_option_menu(std::unique_ptr<MemoryAllocator>& allocator, int offset) {
    if (offset == 0) {
        Console::println_color("\n\n", ' ');
        std::unique_ptr<MemoryAllocator> chosen = select_memory_allocator();
        // The new one is in place before the old one is destroyed.
        allocator.swap(chosen);
        chosen.reset();
        Console::println_color("\n\n", ' ');
        return;
    }
    if (offset > 0 && allocator) allocator->settings_menu(offset - 1);
}

}  // namespace kvp
