// The memory screens the settings menus share: the memory cap dialog, the
// list a memory allocator is chosen from, and the option handler that goes
// with an allocator's numbered lines (print_memory_line).
#pragma once

#include <cstdint>
#include <memory>

namespace kvp {

class AllocatorHolder;
class MemoryAllocator;

// "Please Select a Memory Cap:" and a size with an optional fraction and a
// binary unit; the cap becomes it, at most MAX_REQUESTED_MEMORY.
void menu_select_memory(uint64_t& cap);

// The registered allocator types in list order; the chosen one is made with
// its defaults.
std::unique_ptr<MemoryAllocator> select_memory_allocator();

// Offset 0 of the lines print_memory_line printed: another allocator from
// the list replaces the held one. Offset k >= 1: the allocator's own option
// k - 1.
void allocator_option_menu(std::unique_ptr<MemoryAllocator>& allocator, int offset);
void allocator_option_menu(AllocatorHolder& allocator, int offset);

// "Memory Settings" of one allocator until 0: its line and its own options
// from 1.
void allocator_settings_menu(AllocatorHolder& allocator);

}  // namespace kvp
