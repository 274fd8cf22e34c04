/*
 * Keeps two process-wide counts: threads now running, and task threads taken against a limit. The
 * running count is maintained by the start templates in the header and read here for the error
 * text. Relaxed ordering is enough because the counts guard no other data.
 */
#include "platform/parallel/thread_start.h"

#include "core/exceptions.h"
#include "core/text_format.h"

namespace kvp {

namespace thread_start_detail {

std::atomic<uint64_t>& running() {
    static std::atomic<uint64_t> count{0};
    return count;
}

}  // namespace thread_start_detail

namespace {

std::atomic<uint64_t> task_threads{0};

}  // namespace

bool take_task_thread(uint64_t limit) {
    uint64_t taken = task_threads.load(std::memory_order_relaxed);
    while (taken < limit) {
        // A failed exchange reloads taken, so the loop tests the limit again with the fresh count;
        // concurrent callers with the same limit cannot push the count past it.
        if (task_threads.compare_exchange_weak(taken, taken + 1, std::memory_order_relaxed)) return true;
    }
    return false;
}

void give_back_task_threads(uint64_t count) { task_threads.fetch_sub(count, std::memory_order_relaxed); }

uint64_t task_threads_taken() { return task_threads.load(std::memory_order_relaxed); }

uint64_t threads_running() { return thread_start_detail::running().load(std::memory_order_relaxed); }

void throw_thread_start_failed(int error) {
    throw SystemException("",
                          "Unable to create thread.\n\nThreads running: " +
                              to_string_int(static_cast<int64_t>(threads_running()), 1) +
                              "\nThe system refuses more threads: a limit on threads or processes, or no memory "
                              "for a thread's stack.",
                          error);
}

}  // namespace kvp
