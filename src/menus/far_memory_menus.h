// The far-memory configuration screens: the configuration menu of a
// framework holder, the framework choice, the settings menus of the two
// frameworks with the screens behind their items, and the "Memory Settings"
// of the I/O analysis. They live above far memory because their items open
// the allocator and core-selection screens of this layer.
//
// Every question here ends once the input has ended: a choice whose 0 would
// change something is then no choice at all, a path question still asked
// ends the program with "Unexpected end of input.".
#pragma once

#include <cstdint>

namespace kvp {

class DiskRaid0Settings;
class FarMemoryFramework;
class FarMemoryFrameworkHolder;
class IoBenchmark;
class LegacyR03Settings;

struct FarMemoryConfigMenu {
    // Until "Done!", which is offered only while the framework is valid.
    static void run(FarMemoryFrameworkHolder& holder, uint64_t bytes_needed);
};

struct FarMemoryFrameworkMenu {
    // A fresh framework of the chosen kind replaces the holder's.
    static void select(FarMemoryFrameworkHolder& holder);
};

// The framework's settings as numbered items from `first`; the next free
// number (a framework of another kind has no items).
int print_far_memory_menu_items(const FarMemoryFramework& framework, int first);
// The item of 0-based `index`, in the order the items are printed; other
// indexes do nothing.
void run_far_memory_menu_item(FarMemoryFramework& framework, int index, uint64_t bytes_needed);

// The screens behind the disk-raid0 items.
struct DiskRaid0Menu {
    // New lanes of typed paths (their worker cores from the NUMA nodes in
    // turn when there are several) replace all lanes; 0 paths cancels.
    static void set_all_paths(DiskRaid0Settings& settings);
    // Every lane's buffer allocator becomes a copy of the one edited here,
    // on "Done! "; "Cancel" changes nothing.
    static void set_all_allocators(DiskRaid0Settings& settings);
    // Path, allocator and priority of one lane.
    static void edit_lane(DiskRaid0Settings& settings);
    // A lane of a writable typed path is appended.
    static void add_lane(DiskRaid0Settings& settings);
};

// The screens behind the legacy items.
struct LegacyR03Menu {
    // The lanes become 1 to 64 raid0 lanes of one writable path each.
    static void quick_raid0(LegacyR03Settings& settings);
    // The lanes become one raid3 lane of 2 to 8 writable paths.
    static void quick_raid3(LegacyR03Settings& settings);
    // A writable path appended to a chosen lane. No lane:
    // InvalidParametersException "Please add a group first."; a lane of 8
    // paths already: "The maximum number of paths per group has been
    // exceeded." (the reader refuses more).
    static void add_path_menu(LegacyR03Settings& settings);
};

// The I/O analysis's working memory and allocator, until 0.
void io_benchmark_memory_menu(IoBenchmark& benchmark);

}  // namespace kvp
