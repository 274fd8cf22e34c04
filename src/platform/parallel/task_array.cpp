#include "platform/parallel/task_array.h"

#include "platform/parallel/task_wrappers.h"

namespace kvp {

namespace TaskArray {

namespace {

// Elements are destroyed last to first; each joins its thread first, so
// every started thread has ended before the array is gone, also when an
// exception leaves.
std::unique_ptr<ThreadTask[]> start_threads(ParallelTask& task, uint64_t start, uint64_t end, int32_t level) {
    std::unique_ptr<ThreadTask[]> array(new ThreadTask[end - start]);
    for (uint64_t i = start; i < end; i++) array[i - start].start(level, task, i);
    return array;
}

// In index order: the first failure raises; the rest are dropped when the
// array is destroyed while it propagates.
void join_and_check(ThreadTask* array, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) {
        array[i].join();
        array[i].slot.check();
    }
}

}  // namespace

void run_range(ParallelTask& task, uint64_t start, uint64_t end, int32_t level) {
    if (start >= end) return;
    std::unique_ptr<ThreadTask[]> array = start_threads(task, start, end, level);
    join_and_check(array.get(), end - start);
}

void run(ParallelTask& task, uint64_t start, uint64_t end, int32_t level) {
    if (end - 1 == start) {
        task.run(start);
        return;
    }
    std::unique_ptr<ThreadTask[]> array = start_threads(task, start, end - 1, level);
    task.run(end - 1);
    join_and_check(array.get(), end - 1 - start);
}

}  // namespace TaskArray

}  // namespace kvp
