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
