/*
 * Prints a snapshot of one pool: first the figures from its fields, then a walk over the block
 * table that derives the gaps between blocks. The walk reads the pool's own memory through its
 * stored addresses, so the pool must stay mapped and unchanged meanwhile.
 */
#include "menus/screens/lifo_pool_dump.h"

#include <cstring>

#include "core/console.h"
#include "core/console_printers.h"

namespace kvp {

namespace {

// A difference whose first term is the smaller wraps as unsigned and turns negative here: 96 - 100
// gives -4.
int64_t signed_figure(uint64_t x) { return static_cast<int64_t>(x); }

}  // namespace

void LifoPool::dump(const LifoPool& pool) {
    Console::print("Heap Table Dump:");
    Console::println();
    Console::print_labeled_int(20, "Parent", signed_figure(pool.parent), ' ');
    Console::print_labeled_line_commas(20, "Total Size", signed_figure(pool.top - pool.base), ' ');
    Console::print_labeled_line_commas(20, "Active Allocations", signed_figure(pool.active), ' ');
    Console::print_labeled_line_commas(20, "Peak Allocations", signed_figure(pool.peak_active), ' ');
    Console::print_labeled_line_commas(20, "Current Usage", signed_figure(pool.heap_top - pool.base), ' ');
    Console::print_labeled_line_commas(20, "Peak Heap Usage", signed_figure(pool.peak_top - pool.base), ' ');
    Console::print_labeled_line_commas(6, "Start", signed_figure(pool.base), ' ');
    Console::print_labeled_line_commas(6, "End", signed_figure(pool.top), ' ');
    if (pool.active == 0) {
        Console::print("No Active Allocations");
        Console::println();
        return;
    }
    // End of the previous block. Starting at the base makes space before the first block count as
    // a gap; space above the last block is not counted.
    uint64_t position = pool.base;
    uint64_t free = 0;
    for (uint64_t i = 0; i < pool.active; i++) {
        uint64_t entry[2];
        // Entry 0 fills the 16 bytes just below top. Copying avoids any demand on the alignment of
        // that address.
        std::memcpy(entry, reinterpret_cast<const void*>(pool.top - 16 * (i + 1)), sizeof entry);
        const uint64_t address = entry[0];
        const uint64_t size = entry[1];
        // A block below the end of the one before is a damaged table, not
        // free space: it is shown as it stands and not counted.
        if (address > position) {
            Console::print_label_value_line_commas("Free Space", signed_figure(address - position), ' ');
            free += address - position;
        }
        Console::print("Base: ");
        Console::print_uint(address, 0, ' ');
        print_label_count_line("   Size", size, ' ');
        // With base 1000 and blocks (1000, 64) and (1100, 50), position becomes 1064, the gap is
        // 36, and position ends at 1150.
        position = address + size;
    }
    Console::print("Table Limit         : ");
    Console::print_bytes_line(pool.table_bottom, ' ');
    Console::print("Fragmentation       : ");
    print_count_line(free, ' ');
    Console::println();
}

}  // namespace kvp
