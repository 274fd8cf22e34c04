// Report lines only the menus print: the available memory of the benchmark
// menus and a table of peak memory by operation.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvp {

// "Available Memory:   " and the figure in binary units, then an empty line.
// Returns the figure, or -1 with nothing printed when the system gives none.
int64_t print_available_memory();

// A heading row, then one row per (operation, bytes) with the bytes as
// "1,234 (1.21 KiB)".
void print_peak_memory_table(const std::vector<std::pair<std::string, uint64_t>>& rows);

}  // namespace kvp
