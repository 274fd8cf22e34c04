// The CPU utilization report that runs print after their timed part.
#pragma once

namespace kvp {

class Stopwatch;

// Prints the "CPU Utilization:" and "Multi-core Efficiency:" lines of the
// stopwatch's totals for the online processors.
void print_cpu_utilization(const Stopwatch& stopwatch);

}  // namespace kvp
