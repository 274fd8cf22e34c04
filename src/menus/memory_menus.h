// The memory screens the settings menus share: the memory cap dialog, the
// list a memory allocator is chosen from, the option handler that goes with
// an allocator's numbered lines (print_memory_line), and the "Memory
// Settings" of an in-memory computation.
#pragma once

#include <cstdint>
#include <memory>

namespace kvp {

class AllocatorHolder;
class MemoryAllocator;
class NormalFloatSessionB;

// "Please Select a Memory Cap:" and a size with an optional fraction and a
// binary unit; the cap becomes it, at most MAX_REQUESTED_MEMORY.
void menu_select_memory(uint64_t& cap);

// The registered allocator types in list order; the chosen one is made with
// its defaults.
std::unique_ptr<MemoryAllocator> select_memory_allocator();
// The list, then the chosen allocator in place of the held one.
void replace_memory_allocator(std::unique_ptr<MemoryAllocator>& allocator);

// Offset 0 of the lines print_memory_line printed: another allocator from
// the list replaces the held one. Offset k >= 1: the allocator's own option
// k - 1.
void allocator_option_menu(std::unique_ptr<MemoryAllocator>& allocator, int offset);
void allocator_option_menu(AllocatorHolder& allocator, int offset);

// "Memory Settings" of one allocator until 0: its line and its own options
// from 1.
void allocator_settings_menu(AllocatorHolder& allocator);

// The session's planned memory and its allocator until 0: option 1 (the
// total memory) only shows that it cannot be changed in memory, 2 only
// redraws, and the allocator's lines start at 3.
void menu_memory_settings(NormalFloatSessionB& session);

}  // namespace kvp
