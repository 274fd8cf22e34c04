// The small console helpers the compute, stress and I/O menus share: whether
// a computation of a memory size may start at all, the warning when it
// exceeds the machine's memory (the lines of a label with a size are core's).
#pragma once

#include <cstdint>
#include <string>

// print_label_bytes_line, print_label_count_line.
#include "core/console_printers.h"

namespace kvp {

// A figure of 2^63 bytes or more cannot be addressed: prints `indent`
// blanks and "Cannot Start: Insufficient Address Space" in red and returns
// false. Any smaller figure returns true.
bool check_can_start(uint64_t indent, uint64_t bytes);

// One red warning line when `bytes` exceeds the physical or the available
// memory (a figure the system does not give never warns); else nothing.
void print_memory_warning(uint64_t indent, uint64_t bytes);


}  // namespace kvp
