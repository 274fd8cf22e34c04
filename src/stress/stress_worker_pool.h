// The pool of pinned stress workers: one thread per selected logical core,
// each owning its block of memory, all running one component at a time; the
// per-core step loop; the gate that keeps a node's allocations few at once;
// and the allocator of equal slices of one interleaved region.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory/memory_allocator.h"
#include "platform/system/result_record.h"
#include "stress/stress_settings.h"

namespace kvp {
class Object;
struct NumaMappings;
}  // namespace kvp

namespace kvp::StressTest {

// Pool states.
inline constexpr uint32_t pool_idle = 0;
inline constexpr uint32_t pool_running = 1;
inline constexpr uint32_t pool_exit = 2;

// The NUMA node of a logical core, from the machine's node lists (read once).
// A core they do not list raises InvalidParametersException("core_to_node()",
// "Invalid core id: <n>").
uint64_t core_to_node(uint64_t core);
// The same over given lists.
uint64_t core_to_node(const NumaMappings& mappings, uint64_t core);

// Lets at most `limit` workers of one node allocate (and first-touch) at once.
struct NodeGate {
    uint64_t limit = 2;
    uint64_t active = 0;
    std::mutex mutex;
    std::condition_variable signal;

    void acquire();
    void release();
};

// One worker's run of a component.
struct TaskLoopResult {
    bool passed = true;
    uint64_t work = 0;
    uint64_t steps = 0;  // steps whose check held
};

// Makes the worker's runner over `block` (may be null) for `core` and steps
// it while `state` is pool_running. A step whose check failed raises "Checksum
// Mismatch" at once; a library exception from a step ends the loop with
// passed false, reported under console_mutex with "Error(s) encountered on
// logical core <core>.". No runner: passed, no work. `settled` (when given)
// is counted up once, at the first verified step or when the loop ends
// without one.
TaskLoopResult run_task_loop(const StressComponent& component, void* block, uint64_t core,
                             const std::atomic<uint32_t>& state, std::atomic<uint64_t>* settled = nullptr);

// The logical core the calling thread works for as a pool worker;
// UINT64_MAX on any other thread.
uint64_t worker_core();

// A slice of a region owned elsewhere: destroying it frees nothing.
class SubRegion final : public MemoryRegion {};

// Hands out consecutive slices of `bytes` each (the n-th call gets base +
// bytes * n) of a region it does not own; context and alignment are unused
// (slices are multiples of 4096 bytes of a 4096-aligned region). A request
// past the region's end gives an empty region.
class SubRegionAllocator final : public MemoryAllocator {
public:
    explicit SubRegionAllocator(const MemoryRegion& region) : m_region(region) {}

    const char* name() const override { return ""; }
    const char* label() const override { return ""; }
    std::unique_ptr<MemoryRegion> allocate(AllocationContext& context, uint32_t alignment_exponent,
                                           uint64_t bytes) override;
    std::unique_ptr<MemoryAllocator> clone() const override { return nullptr; }

private:
    const MemoryRegion& m_region;
    std::atomic<uint64_t> m_counter{0};
};

// The record of one pass.
class StressTestIteration final : public ResultRecord {
public:
    uint64_t iteration = 0;  // counted from 0
    double elapsed = 0;      // seconds since the start of the run

    StressTestIteration(uint64_t iteration, double elapsed) : iteration(iteration), elapsed(elapsed) {}
    std::string type_name() const override { return "StressTestIteration"; }
    // {"Iteration", "ElapsedTimeMillis" (elapsed x 1000, truncated)}.
    std::unique_ptr<Object> to_object() const override;
};

class WorkerPool {
public:
    using NodeOf = std::function<uint64_t(uint64_t core)>;

    // Starts one worker per core (ascending), each pinned to its core and
    // allocating `bytes_per_thread` bytes through `allocator` (kept alive by
    // the caller while the pool lives) under its node's gate; returns when
    // every worker has its memory and is idle.
    WorkerPool(MemoryAllocator& allocator, uint64_t bytes_per_thread, const std::vector<uint64_t>& cores,
               NodeOf node_of = static_cast<uint64_t (*)(uint64_t)>(core_to_node));
    // Prints "Test Finished. Waiting for threads to terminate...", ends and
    // joins the workers, then frees the regions.
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs the component on every worker for `seconds_per_test` seconds (less
    // when a worker fails, or once a stop is deferred (stop_notice.h); more
    // while a worker has not yet verified a step, so that a worker woken late
    // on a loaded machine is not taken for a fault). The result passes only
    // when no worker failed and every worker completed at least one verified
    // step (see work_done).
    StressResult run_component(const StressComponent& component, uint64_t seconds_per_test);
    // Of the last run_component: whether every worker completed a verified
    // step. False when the test could not run (memory, no time, no runner).
    bool work_done() const { return m_work_done; }
    // Of the last run_component: whether a worker's run failed.
    bool worker_failed() const { return m_worker_failed; }

    uint64_t bytes_per_thread() const { return m_bytes_per_thread; }
    const MemoryRegion* region(size_t index) const { return m_regions[index].get(); }

private:
    void worker_main(uint64_t index, uint64_t core, MemoryAllocator& allocator, uint64_t node);
    void allocate_region(uint64_t index, uint64_t core, MemoryAllocator& allocator, uint64_t node);
    void combine(const TaskLoopResult& result, uint64_t index);
    void stop_workers();

    const StressComponent* m_component = nullptr;
    std::atomic<uint32_t> m_state{pool_idle};
    std::atomic<uint8_t> m_spin{0};
    std::atomic<uint64_t> m_busy{0};
    std::atomic<uint64_t> m_settled{0};  // workers with a verified step, or done, in this test
    bool m_passed = true;
    uint64_t m_work = 0;
    std::vector<uint8_t> m_stepped;  // per worker, guarded by m_spin
    bool m_work_done = false;
    bool m_worker_failed = false;
    double m_seconds = 0;
    std::mutex m_mutex;
    std::condition_variable m_start_signal;
    std::condition_variable m_idle_signal;
    uint64_t m_bytes_per_thread = 0;
    std::vector<std::unique_ptr<MemoryRegion>> m_regions;
    std::map<uint64_t, std::unique_ptr<NodeGate>> m_node_gates;
    std::vector<std::thread> m_threads;
};

}  // namespace kvp::StressTest
