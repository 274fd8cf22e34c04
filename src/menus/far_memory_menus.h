// The far-memory configuration screens: the configuration menu of a
// framework holder, the framework choice, the settings menus of the two
// frameworks with the screens behind their items, and the "Memory Settings"
// of the I/O analysis. They live above far memory because their items open
// the allocator and core-selection screens of this layer.
#pragma once

#include <cstdint>

namespace kvp {

class FarMemoryFramework;
class FarMemoryFrameworkHolder;
class IoBenchmark;

struct FarMemoryConfigMenu {
    // Until "Done!", which is offered only while the framework is valid.
    static void run(FarMemoryFrameworkHolder& holder, uint64_t bytes_needed);
};

struct FarMemoryFrameworkMenu {
    // A fresh framework of the chosen kind replaces the holder's.
    static void select(FarMemoryFrameworkHolder& holder);
};

// The framework's settings as numbered items from `first`; the next free
// number.
int print_far_memory_menu_items(const FarMemoryFramework& framework, int first);
// The item of 0-based `index`, in the order the items are printed.
void run_far_memory_menu_item(FarMemoryFramework& framework, int index, uint64_t bytes_needed);

// The I/O analysis's working memory and allocator, until 0.
void io_benchmark_memory_menu(IoBenchmark& benchmark);

}  // namespace kvp
