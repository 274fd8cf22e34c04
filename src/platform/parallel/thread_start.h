// The one place where the frameworks start their threads. The system may
// refuse a thread (a limit on threads or processes, no memory for a stack);
// that refusal is raised as one named error with the count of threads
// running, not as a bare std::system_error.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

namespace kvp {

// Threads started here and not yet ended.
uint64_t threads_running();

// The threads that frameworks start for single tasks ("spawn", "cppasync")
// come out of one count for the whole process: a thread per task would
// otherwise grow with the task decomposition and its nesting until the
// machine runs out of thread IDs. take_task_thread takes one when fewer than
// `limit` are taken (the caller then runs the task on a new thread and gives
// it back once that thread is joined); false: run the task here.
bool take_task_thread(uint64_t limit);
void give_back_task_threads(uint64_t count);
uint64_t task_threads_taken();

// Gives back the task threads counted in it when it goes: declared before the
// records of those threads, it outlives their joins.
struct TaskThreadsTaken {
    uint64_t count = 0;
    TaskThreadsTaken() = default;
    TaskThreadsTaken(const TaskThreadsTaken&) = delete;
    TaskThreadsTaken& operator=(const TaskThreadsTaken&) = delete;
    ~TaskThreadsTaken() { give_back_task_threads(count); }
};

// SystemException ("", "Unable to create thread.\n\nThreads running: <n>\n
// ...", error).
[[noreturn]] void throw_thread_start_failed(int error);

namespace thread_start_detail {

std::atomic<uint64_t>& running();

// Counts the thread it lives in for as long as it runs.
struct Counted {
    Counted() = default;
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted() { running().fetch_sub(1, std::memory_order_relaxed); }
};

// Runs `start` with `body` wrapped so that the count follows the thread.
template <class Body, class Start>
auto counted_start(Body&& body, Start start) {
    running().fetch_add(1, std::memory_order_relaxed);
    auto counted = [body = std::forward<Body>(body)]() mutable {
        Counted count;
        body();
    };
    try {
        return start(std::move(counted));
    } catch (const std::system_error& e) {
        running().fetch_sub(1, std::memory_order_relaxed);
        throw_thread_start_failed(e.code().value());
    }
}

}  // namespace thread_start_detail

// A new thread running `body`.
template <class Body>
std::thread start_thread(Body&& body) {
    return thread_start_detail::counted_start(std::forward<Body>(body),
                                              [](auto counted) { return std::thread(std::move(counted)); });
}

// std::async of `body` under `policy`. A deferred task counts while it runs
// in the thread that waits for it.
template <class Body>
auto start_async(std::launch policy, Body&& body) {
    return thread_start_detail::counted_start(
        std::forward<Body>(body), [policy](auto counted) { return std::async(policy, std::move(counted)); });
}

}  // namespace kvp
