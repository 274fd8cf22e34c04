// The two frameworks that create their concurrency per call and keep nothing
// between calls: "spawn" (one operating-system thread per task) and
// "cppasync" (the standard library's asynchronous launch).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/parallel/parallel_framework.h"

namespace kvp {

// Both take their threads from the process's task-thread count
// (take_task_thread) up to the machine's worker thread cap, read when the
// parallelizer is made; a task that finds the count used up runs on the
// calling thread, so any number of tasks runs on at most that many threads.
class SpawnParallelizer final : public Parallelizer {
public:
    explicit SpawnParallelizer(uint64_t max_sequential_dispatch);

    // A on a new thread, B on the caller (B's failure leaves first); A after
    // B on the caller when no thread is left.
    void run_pair(ParallelTask& a, ParallelTask& b) override;
    // Indices start .. end-2 on new threads, end-1 on the caller, then on the
    // caller in order the indices no thread was left for; the caller's
    // failure wins, else the lowest failing index.
    void run_range(ParallelTask& task, uint64_t start, uint64_t end) override;

    uint64_t MaxSequentialDispatch;
    uint64_t thread_limit;
};

class AsyncParallelizer final : public Parallelizer {
public:
    // The standard launch flags: 1 asynchronous only, 3 asynchronous or deferred.
    static constexpr int32_t async_only_policy = 1;
    static constexpr int32_t async_or_deferred_policy = 3;

    AsyncParallelizer(uint64_t max_sequential_dispatch, bool async_only);

    // B launched, A on the caller; A's failure wins over B's.
    void run_pair(ParallelTask& a, ParallelTask& b) override;
    // One shared slot: the first failure in time wins. A launch that finds
    // no thread left is deferred: the caller's wait runs it.
    void run_range(ParallelTask& task, uint64_t start, uint64_t end) override;

    uint64_t MaxSequentialDispatch;
    int32_t launch_policy;
    uint64_t thread_limit;
};

class SpawnFramework final : public ParallelFramework {
public:
    static constexpr char name_text[] = "spawn";
    static constexpr char label_text[] = "Thread Spawn (1 Thread/Task)";

    uint64_t MaxSequentialDispatch = 64;

    SpawnFramework() = default;
    explicit SpawnFramework(const ConfigNode& node);

    const char* name() const override { return name_text; }
    const char* label() const override { return label_text; }
    std::unique_ptr<Parallelizer> make_parallelizer() const override;
    std::unique_ptr<Object> settings_object() const override;
    std::unique_ptr<Object> framework_object() const override;
    uint64_t print_settings(uint64_t item) const override;
    void settings_menu(bool skip) override;
    bool thread_per_task() const override { return true; }
};

class AsyncFramework final : public ParallelFramework {
public:
    static constexpr char name_text[] = "cppasync";
    static constexpr char label_text[] = "C++ std::async()";

    bool AsyncOnly = true;
    uint64_t MaxSequentialDispatch = 64;

    AsyncFramework() = default;
    explicit AsyncFramework(const ConfigNode& node);

    const char* name() const override { return name_text; }
    const char* label() const override { return label_text; }
    std::unique_ptr<Parallelizer> make_parallelizer() const override;
    std::unique_ptr<Object> settings_object() const override;
    std::unique_ptr<Object> framework_object() const override;
    std::string description(uint64_t tasks) const override;
    void print_label_line(uint64_t tasks) const override;
    uint64_t print_settings(uint64_t item) const override;
    void settings_menu(bool skip) override;
    bool thread_per_task() const override { return true; }

private:
    const char* suffix() const;
};

const ParallelFrameworkType& spawn_framework_type();
const ParallelFrameworkType& cppasync_framework_type();

}  // namespace kvp
