// The small console helpers the compute, stress and I/O menus share: whether
// a computation of a memory size may start at all, the warning when it
// exceeds the machine's memory, and lines of a label with a size.
#pragma once

#include <cstdint>
#include <string>

namespace kvp {

// A figure of 2^63 bytes or more cannot be addressed: prints `indent`
// blanks and "Cannot Start: Insufficient Address Space" in red and returns
// false. Any smaller figure returns true.
bool check_can_start(uint64_t indent, uint64_t bytes);

// One red warning line when `bytes` exceeds the physical or the available
// memory (a figure the system does not give never warns); else nothing.
void print_memory_warning(uint64_t indent, uint64_t bytes);

// "label: " and the size in binary units, then a line break.
void print_label_bytes_line(std::string label, uint64_t bytes, char color);
// The same with the size as "1,234,567 (1.17 MiB)".
void print_label_count_line(std::string label, uint64_t bytes, char color);

}  // namespace kvp
