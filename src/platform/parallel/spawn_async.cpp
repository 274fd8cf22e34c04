/*
 * Runs task pairs and ranges on threads started for the call, either directly or through
 * std::future, and holds the settings objects that make these two parallelizers. Each extra thread
 * must first be granted by take_task_thread; when none is left, the work stays with the calling
 * thread, run directly in the spawn form and as a deferred future in the async form. The caller
 * also runs part of the work itself, b or a of a pair and the last index of a range, then waits
 * for the rest and passes on a captured failure.
 */
#include "platform/parallel/spawn_async.h"

#include <algorithm>
#include <exception>
#include <future>

#include "config/object.h"
#include "core/text_format.h"
#include "platform/parallel/record_array.h"
#include "platform/parallel/task_wrappers.h"
#include "platform/parallel/thread_start.h"

namespace kvp {

namespace {

// Ranges of up to 16 indices keep their records in the call's frame.
constexpr size_t fixed_records = 15;

// A copy below the floor would make the block split hand the same range
// back to run_range for ever.
uint64_t dispatch_limit(uint64_t max_sequential_dispatch) { return std::max<uint64_t>(max_sequential_dispatch, 4); }

// What the asynchronous launch runs; the task is always a TaskWrapper, so
// nothing escapes into the future.
void run_task_at(ParallelTask* task, uint64_t index) { task->run(index); }

}  // namespace

// ---------------------------------------------------------------------------
// "spawn"

SpawnParallelizer::SpawnParallelizer(uint64_t max_sequential_dispatch)
    : MaxSequentialDispatch(dispatch_limit(max_sequential_dispatch)), thread_limit(worker_thread_cap().threads) {}

// When both tasks fail, b's exception is the one that leaves, with or without a thread: b runs
// unwrapped on the caller, and a's failure is looked at only after b has returned.
void SpawnParallelizer::run_pair(ParallelTask& a, ParallelTask& b) {
    if (!take_task_thread(thread_limit)) {
        std::exception_ptr a_failure;
        // a's failure is held back so that b still runs, as it would beside a thread.
        try {
            a.run(0);
        } catch (...) {
            a_failure = std::current_exception();
        }
        b.run(0);
        if (a_failure) std::rethrow_exception(a_failure);
        return;
    }
    // Declared ahead of thread_task and so destroyed after it: the count outlives the thread's
    // record.
    TaskThreadsTaken taken;
    taken.count = 1;
    ThreadTask thread_task;
    thread_task.start(0, a, 0);
    b.run(0);
    thread_task.join();
    thread_task.slot.check();
}

void SpawnParallelizer::run_range(ParallelTask& task, uint64_t start, uint64_t end) {
    if (run_range_unbatched(*this, MaxSequentialDispatch, task, start, end)) return;
    // The range must not be empty here, as n - 1 below would wrap. One record fewer than indices
    // is enough because the caller runs the last index.
    const uint64_t n = end - start;
    TaskThreadsTaken taken;
    RecordArray<ThreadTask, fixed_records> threads(n - 1);
    uint64_t here = start;  // from here on no thread was left
    // With indices 0 to 5 and two threads left, 0 and 1 get threads and here stops at 2; the
    // caller then runs 5, followed by 2, 3 and 4.
    while (here + 1 < end && take_task_thread(thread_limit)) {
        // Counted before the start, so that a start that throws still leaves the taken thread on
        // record.
        taken.count++;
        ThreadTask::start(threads.next_storage(), 0, task, here);
        // Only after start has returned: a record that was never built must not be counted, or the
        // array would destroy it.
        threads.commit();
        here++;
    }
    task.run(end - 1);
    // These indices are above every started one: a thread's failure wins.
    std::exception_ptr here_failure;
    for (uint64_t i = here; i + 1 < end && !here_failure; i++) {
        try {
            task.run(i);
        } catch (...) {
            here_failure = std::current_exception();
        }
    }
    // Lowest index first, so among the started tasks the failure of the lowest index is the one
    // thrown. The array's destructor deals with the records not reached.
    for (size_t i = 0; i < threads.size(); i++) {
        threads[i].join();
        threads[i].slot.check();
    }
    if (here_failure) std::rethrow_exception(here_failure);
}

// ---------------------------------------------------------------------------
// "cppasync"

AsyncParallelizer::AsyncParallelizer(uint64_t max_sequential_dispatch, bool async_only)
    : MaxSequentialDispatch(dispatch_limit(max_sequential_dispatch)),
      launch_policy(async_only ? async_only_policy : async_or_deferred_policy),
      thread_limit(worker_thread_cap().threads) {}

namespace {

// The launch policy when a thread is left (counted in `taken`), else deferred.
std::launch counted_policy(int32_t policy, uint64_t limit, TaskThreadsTaken& taken) {
    // A deferred task starts no thread; it runs inside wait(), on the thread that waits.
    if (!take_task_thread(limit)) return std::launch::deferred;
    taken.count++;
    return static_cast<std::launch>(policy);
}

}  // namespace

// Both tasks are wrapped, so each gets its run before a failure leaves, and a's failure is checked
// first. The wrappers are declared before the future because the launched task refers to wrapper_b
// and must end before it goes.
void AsyncParallelizer::run_pair(ParallelTask& a, ParallelTask& b) {
    TaskThreadsTaken taken;
    TaskWrapper wrapper_a(a);
    TaskWrapper wrapper_b(b);
    std::future<void> future_b = start_async(counted_policy(launch_policy, thread_limit, taken),
                                             [&wrapper_b] { run_task_at(&wrapper_b, 0); });
    wrapper_a.run(0);
    future_b.wait();
    wrapper_a.slot.check();
    wrapper_b.slot.check();
}

void AsyncParallelizer::run_range(ParallelTask& task, uint64_t start, uint64_t end) {
    if (run_range_unbatched(*this, MaxSequentialDispatch, task, start, end)) return;
    const uint64_t n = end - start;
    // The wrapper outlives the futures: their destruction waits for the
    // launched tasks, also when a launch fails part way.
    TaskWrapper wrapper(task);
    {
        // Destroyed after the futures, so the count lasts until the launched tasks have ended.
        TaskThreadsTaken taken;
        RecordArray<std::future<void>, fixed_records> futures(n - 1);
        for (uint64_t i = start; i + 1 < end; i++) {
            // The index is captured by value, since i moves on while the task may not have started
            // yet.
            futures.emplace(start_async(counted_policy(launch_policy, thread_limit, taken),
                                        [&wrapper, i] { run_task_at(&wrapper, i); }));
        }
        wrapper.run(end - 1);
        // Not just a wait: deferred indices run here, one after another, and would be skipped
        // without this loop.
        for (size_t i = 0; i < futures.size(); i++) futures[i].wait();
    }
    // One slot serves all indices, so it is read only after the futures are finished and gone.
    wrapper.slot.check();
}

// ---------------------------------------------------------------------------
// Framework objects

SpawnFramework::SpawnFramework(const ConfigNode& node) : MaxSequentialDispatch(read_max_sequential_dispatch(node)) {}

// The setting is passed as stored; the parallelizer's constructor raises a value below 4 to 4.
std::unique_ptr<Parallelizer> SpawnFramework::make_parallelizer() const {
    return std::make_unique<SpawnParallelizer>(MaxSequentialDispatch);
}

std::unique_ptr<Object> SpawnFramework::settings_object() const {
    auto object = Object::create();
    object->merge(*max_sequential_dispatch_object(MaxSequentialDispatch));
    return object;
}

std::unique_ptr<Object> SpawnFramework::framework_object() const {
    auto object = ParallelFramework::framework_object();
    object->add_node("MaxSequentialDispatch", count_report_object(MaxSequentialDispatch));
    return object;
}

uint64_t SpawnFramework::print_settings(uint64_t item) const {
    return print_max_dispatch_option(MaxSequentialDispatch, item);
}

void SpawnFramework::settings_menu(bool skip) {
    if (skip) return;
    MaxSequentialDispatch = ask_max_sequential_dispatch();
}

AsyncFramework::AsyncFramework(const ConfigNode& node) {
    AsyncOnly = read_framework_flag(node, "AsyncOnly");
    MaxSequentialDispatch = read_max_sequential_dispatch(node);
}

std::unique_ptr<Parallelizer> AsyncFramework::make_parallelizer() const {
    return std::make_unique<AsyncParallelizer>(MaxSequentialDispatch, AsyncOnly);
}

// Uses the same AsyncOnly key that the constructor reads from a node.
std::unique_ptr<Object> AsyncFramework::settings_object() const {
    auto object = Object::create();
    object->add_bool("AsyncOnly", AsyncOnly);
    object->merge(*max_sequential_dispatch_object(MaxSequentialDispatch));
    return object;
}

std::unique_ptr<Object> AsyncFramework::framework_object() const {
    auto object = ParallelFramework::framework_object();
    object->add_bool("AsyncOnly", AsyncOnly);
    object->add_node("MaxSequentialDispatch", count_report_object(MaxSequentialDispatch));
    return object;
}

// Shared by description and print_label_line, so that both show the same mode.
const char* AsyncFramework::suffix() const { return AsyncOnly ? "  (async only)" : "  (async | deferred)"; }

std::string AsyncFramework::description(uint64_t tasks) const { return describe(tasks, suffix()); }

void AsyncFramework::print_label_line(uint64_t tasks) const { print_label_pieces(tasks, suffix()); }

// Returns the next free item number: starting at 3, the two settings take 3 and 4 and the result
// is 5.
uint64_t AsyncFramework::print_settings(uint64_t item) const {
    print_numbered_setting(item, "    Async Only:", AsyncOnly ? "true" : "false", 'T');
    print_numbered_setting(item + 1, "    Max Sequential Dispatch:", to_string_commas(MaxSequentialDispatch), 'T');
    return item + 2;
}

// With skip the current values stay as they are and nothing is asked.
void AsyncFramework::settings_menu(bool skip) {
    if (skip) return;
    AsyncOnly = ask_framework_flag("Async Only (0 = async | deferred, 1 = async only): ");
    MaxSequentialDispatch = ask_max_sequential_dispatch();
}

// Built on the first call; later calls return the same object, so its address can be kept.
const ParallelFrameworkType& spawn_framework_type() {
    static const FrameworkTypeOf<SpawnFramework> type;
    return type;
}

const ParallelFrameworkType& cppasync_framework_type() {
    static const FrameworkTypeOf<AsyncFramework> type;
    return type;
}

}  // namespace kvp
