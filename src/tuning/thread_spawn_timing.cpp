#include "tuning/thread_spawn_timing.h"

#include <cstdio>

#include "core/console_printers.h"
#include "platform/system/stopwatch.h"

namespace kvp {

void ThreadSpawnWorker::run() {
    Stopwatch stopwatch;
    stopwatch.start();
    spawn_split_run(*node_, workload_.depth, workload_.sequential_bound, workload_.budget);

    std::lock_guard<std::mutex> lock(*mutex_);
    // Still running: the wall total is the time since the start.
    const StopwatchTotals totals = stopwatch.totals();
    char text[64];
    std::snprintf(text, sizeof(text), "%f", totals.wall);
    Console::print_label_value_line("Total Time", text, ' ');
    print_cpu_utilization(stopwatch);
    done_->store(true);
}

}  // namespace kvp
