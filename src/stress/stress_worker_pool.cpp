/*
 * Keeps one pinned thread per core alive across tests and drives them all through a shared state
 * word. The constructor allocates each worker's block on that worker's own thread and returns once
 * all are waiting; run_component then publishes a component, sets the state to running, waits for
 * the deadline or a failure, sets it back to idle and waits until no worker is busy. Workers step
 * their runners while the state says running and merge their results under a spin lock. m_mutex
 * covers the component pointer and the waits, and m_busy counts the workers not waiting for a
 * start, so results are read only after it reaches zero.
 */
#include "stress/stress_worker_pool.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>

#include "config/object.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/text_format.h"
#include "platform/files/stop_notice.h"
#include "platform/memory/mapped_memory.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/stopwatch.h"
#include "platform/topology/numa.h"
#include "platform/topology/scheduling_group.h"

namespace kvp::StressTest {

namespace {

thread_local uint64_t t_worker_core = UINT64_MAX;

// Scoped lock over one byte. It reads before it tries to swap, so waiting threads spin on a shared
// cache line instead of contending for ownership of it. The weak exchange may fail spuriously,
// which the loop absorbs. Acquire here pairs with release in the destructor, so writes made under
// one holder are visible to the next.
class SpinGuard {
public:
    explicit SpinGuard(std::atomic<uint8_t>& byte) : m_byte(byte) {
        for (;;) {
            if (m_byte.load(std::memory_order_relaxed) == 0) {
                uint8_t expected = 0;
                if (m_byte.compare_exchange_weak(expected, 1, std::memory_order_acquire)) return;
            }
            __builtin_ia32_pause();
        }
    }
    ~SpinGuard() { m_byte.store(0, std::memory_order_release); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    std::atomic<uint8_t>& m_byte;
};

// The wall interval as the run measures it: a clock set back reads as 0.
double wall_seconds_since(const WallTime& start) { return wall_interval(start, wall_clock_now()); }

}  // namespace

uint64_t core_to_node(const NumaMappings& mappings, uint64_t core) {
    auto it = mappings.core_to_node.find(core);
    if (it == mappings.core_to_node.end()) {
        throw InvalidParametersException("core_to_node()", "Invalid core id: " + std::to_string(core));
    }
    return it->second;
}

uint64_t core_to_node(uint64_t core) { return core_to_node(get_node_topology(), core); }

void NodeGate::acquire() {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is checked again after each wakeup, so a spurious one cannot push active above
    // limit.
    signal.wait(lock, [this] { return active < limit; });
    active++;
}

void NodeGate::release() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        active--;
    }
    // One slot was freed, so waking one waiter is enough. The mutex is already released, so the
    // woken thread does not block on it at once.
    signal.notify_one();
}

uint64_t worker_core() { return t_worker_core; }

TaskLoopResult run_task_loop(const StressComponent& component, void* block, uint64_t core,
                             const std::atomic<uint32_t>& state, std::atomic<uint64_t>* settled) {
    // Counts this worker into `settled` at most once: the call clears the pointer, so later steps
    // add nothing. The destructor covers the exits without a verified step (no runner, a failed
    // first step, a state that was no longer running), without which run_component would keep
    // waiting past its deadline for this worker.
    struct Settle {
        std::atomic<uint64_t>* count;
        void operator()() {
            if (count != nullptr) count->fetch_add(1);
            count = nullptr;
        }
        ~Settle() { (*this)(); }
    } settle{settled};
    TaskLoopResult result;
    std::unique_ptr<StressRunner> runner = component.make_runner(block, core);
    if (runner == nullptr) return result;
    try {
        // The state is looked at only between steps, so a step under way always completes and is
        // checked. A worker that arrives after the state left running returns passed with zero
        // steps, which combine does not count as having stepped.
        while (state.load(std::memory_order_acquire) == pool_running) {
            const StressResult step = runner->run();
            // Caught just below, so a wrong checksum and a library exception take the same
            // reporting path. The failed step's count is not added to the work.
            if (!step.passed) throw AlgorithmFailedException("", "Checksum Mismatch");
            result.work += step.count;
            result.steps++;
            settle();
        }
    } catch (const Exception& e) {
        result.passed = false;
        std::lock_guard<std::mutex> lock(console_mutex);
        e.print();
        Console::println_color("Error(s) encountered on logical core " + std::to_string(core) + ".", 'R');
        Console::println_color("", 'w');
    }
    runner.reset();
    return result;
}

std::unique_ptr<MemoryRegion> SubRegionAllocator::allocate(AllocationContext&, uint32_t, uint64_t bytes) {
    // Slices go out in the order of the calls, not by worker index, and the atomic counter keeps
    // concurrent callers apart. With 8192 bytes per slice the third call has n = 2: it starts at
    // offset 16384 and needs the region to hold at least 24576 bytes.
    const uint64_t n = m_counter.fetch_add(1);
    auto region = std::make_unique<SubRegion>();
    // A slice past the end would point outside the region.
    unsigned __int128 end = static_cast<unsigned __int128>(bytes) * (n + 1);
    if (end > m_region.size || m_region.pointer == nullptr) return region;
    region->pointer = static_cast<char*>(m_region.pointer) + bytes * n;
    region->size = bytes;
    return region;
}

std::unique_ptr<Object> StressTestIteration::to_object() const {
    auto object = Object::create();
    object->add_integer("Iteration", static_cast<int64_t>(iteration));
    object->add_integer("ElapsedTimeMillis", static_cast<int64_t>(elapsed * 1000));
    return object;
}

// m_busy starts at the full worker count before any thread exists, so the wait for zero below
// cannot succeed until each worker has allocated and counted itself off.
WorkerPool::WorkerPool(MemoryAllocator& allocator, uint64_t bytes_per_thread, const std::vector<uint64_t>& cores,
                       NodeOf node_of)
    : m_busy(cores.size()), m_stepped(cores.size(), 0), m_bytes_per_thread(bytes_per_thread) {
    m_regions.resize(cores.size());
    std::vector<uint64_t> nodes;
    nodes.reserve(cores.size());
    // Nodes are resolved before the first thread starts, so an unknown core throws while there is
    // nothing to join.
    for (uint64_t core : cores) {
        const uint64_t node = node_of(core);
        nodes.push_back(node);
        auto& gate = m_node_gates[node];
        if (gate == nullptr) gate = std::make_unique<NodeGate>();
    }
    try {
        for (size_t i = 0; i < cores.size(); i++) {
            m_threads.emplace_back(&WorkerPool::worker_main, this, i, cores[i], std::ref(allocator), nodes[i]);
        }
    } catch (...) {
        // The workers not started never count themselves off.
        m_busy.fetch_sub(cores.size() - m_threads.size());
        // The destructor does not run for a constructor that throws, and destroying a joinable
        // std::thread terminates the process, so the workers already started are joined here.
        stop_workers();
        throw;
    }
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle_signal.wait(lock, [this] { return m_busy.load() == 0; });
    }
    Console::println();
}

WorkerPool::~WorkerPool() {
    Console::println_color("Test Finished. Waiting for threads to terminate...", ' ');
    stop_workers();
}

void WorkerPool::stop_workers() {
    {
        // A worker holds this mutex from reading the state until its wait releases it, so the exit
        // state and its notification cannot slip in between. The lock is dropped before joining
        // because workers need it to see the exit state. Regions are freed last, since running
        // steps still use them.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state.store(pool_exit);
        m_start_signal.notify_all();
    }
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) thread.join();
    }
    m_node_gates.clear();
    m_regions.clear();
}

void WorkerPool::allocate_region(uint64_t index, uint64_t core, MemoryAllocator& allocator, uint64_t node) {
    NodeGate* gate = nullptr;
    {
        // Only the map lookup needs the lock. The gate pointer stays valid afterwards because the
        // gates are cleared only once the workers are joined.
        std::lock_guard<std::mutex> lock(m_mutex);
        auto& slot = m_node_gates[node];
        if (slot == nullptr) {
            slot = std::make_unique<NodeGate>();
            slot->limit = 1;
        }
        gate = slot.get();
    }
    gate->acquire();
    std::unique_ptr<MemoryRegion> region;
    try {
        SequentialParallelizer sequential;
        AllocationContext context(&sequential, 1);
        // The alignment is given as an exponent: 2^12 = 4096 bytes.
        region = allocator.allocate(context, 12, m_bytes_per_thread);
    } catch (...) {
        std::lock_guard<std::mutex> lock(console_mutex);
        Console::print_warning("Unknown exception thrown from worker thread.");
        exit_program(1);
    }
    if (region == nullptr || region->pointer == nullptr) {
        std::lock_guard<std::mutex> lock(console_mutex);
        Console::print_warning("Memory Allocation Failed: " + std::to_string(m_bytes_per_thread));
        exit_program(1);
    }
    if (region->report != nullptr) {
        std::lock_guard<std::mutex> lock(m_mutex);
        Console::print("  Core  ", 'w');
        Console::print_right(2, static_cast<int64_t>(core), 'w');
        Console::print(":  ", 'w');
        Console::print(to_string_bytes(region->report->total, 2), 'G');
        Console::print("  " + describe_placement(*region->report), 'Y');
        Console::println();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_regions[index] = std::move(region);
    }
    gate->release();
}

// Runs before the worker counts itself off as busy, so run_component sees each result once m_busy
// is zero. One failure makes the whole test fail, whatever order the workers report in.
void WorkerPool::combine(const TaskLoopResult& result, uint64_t index) {
    SpinGuard guard(m_spin);
    m_passed = m_passed && result.passed;
    m_work += result.work;
    if (result.passed && result.steps > 0) m_stepped[index] = 1;
}

void WorkerPool::worker_main(uint64_t index, uint64_t core, MemoryAllocator& allocator, uint64_t node) {
    t_worker_core = core;
    if (!pin_thread_to_core(core)) {
        std::lock_guard<std::mutex> lock(console_mutex);
        Console::print_warning("Failed to set core affinity to core: " + std::to_string(core));
    }
    // Comes after pinning, so that memory first touched by this thread is placed from the core it
    // will work on. With zero bytes the slot stays null and the runner gets a null block.
    if (m_bytes_per_thread != 0) allocate_region(index, core, allocator, node);

    std::unique_lock<std::mutex> lock(m_mutex);
    bool fresh = true;
    for (;;) {
        const uint32_t state = m_state.load();
        if (state == pool_exit) {
            m_busy.fetch_sub(1);
            return;
        }
        if (state == pool_idle || m_component == nullptr) {
            // fetch_sub returns the old value, so 1 means this was the last busy worker, and
            // whoever waits for the pool to go idle is woken.
            if (m_busy.fetch_sub(1) == 1) m_idle_signal.notify_all();
            m_start_signal.wait(lock);
            // Raised before the state is read again. run_component stores idle first and reads the
            // count second, so it cannot miss a worker that still saw running. A wakeup without a
            // new test just goes round and counts down again.
            m_busy.fetch_add(1);
            fresh = true;
            continue;
        }
        const StressComponent& component = *m_component;
        void* block = m_regions[index] != nullptr ? m_regions[index]->pointer : nullptr;
        // Steps run unlocked so the other workers and run_component can proceed. The component
        // reference stays usable because run_component does not return while this worker is busy.
        lock.unlock();
        if (fresh) {
            TaskLoopResult result;
            try {
                result = run_task_loop(component, block, core, m_state, &m_settled);
            } catch (...) {
                std::lock_guard<std::mutex> console(console_mutex);
                Console::print_warning("Unknown exception thrown from worker thread.");
                exit_program(1);
            }
            fresh = result.passed;
            // Ends the test for the whole pool: the other workers leave their loops after their
            // current step.
            if (!result.passed) m_state.store(pool_idle);
            combine(result, index);
        } else {
            // A worker that failed does not retry; it waits out the test.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        lock.lock();
    }
}

StressResult WorkerPool::run_component(const StressComponent& component, uint64_t seconds_per_test) {
    // Reset before the early returns, so a test that could not start reports neither work nor a
    // worker failure, and the run prints "No work done." for it.
    m_work_done = false;
    m_worker_failed = false;
    if (m_bytes_per_thread < component.memory_per_thread) {
        std::lock_guard<std::mutex> lock(console_mutex);
        Console::print_warning("Insufficient memory to run this test.");
        return {false, 0, 0};
    }
    // No time: nothing could be verified, so nothing is started.
    if (seconds_per_test == 0) return {false, 0, 0};

    WallTime start;
    // Taken with the start, before any worker runs.
    const int64_t seconds = static_cast<int64_t>(std::min<uint64_t>(seconds_per_test, max_stress_seconds));
    int64_t deadline = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The component, the cleared results and the zeroed settled count must all be in place
        // before the state becomes running; a settled count left from the previous test could end
        // this one before its workers had verified anything.
        m_component = &component;
        {
            SpinGuard guard(m_spin);
            m_passed = true;
            m_work = 0;
            std::fill(m_stepped.begin(), m_stepped.end(), 0);
        }
        m_seconds = 0;
        m_settled.store(0);
        start = wall_clock_now();
        // The deadline uses the monotonic clock, so setting the system time does not move it; the
        // reported duration comes from the wall clock.
        deadline = monotonic_now_ns() + seconds * 1'000'000'000;
        m_state.exchange(pool_running);
        m_start_signal.notify_all();
    }
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Short waits so that a failed worker, which stores the state
        // without a signal, ends the test soon.
        // Past the deadline, it also waits for every worker's first verified
        // step (or its end), so that a worker woken late on a loaded machine
        // is not taken for one that cannot work. A stop the run defers ends
        // the test as the deadline does.
        while (m_state.load() != pool_idle) {
            const int64_t now = monotonic_now_ns();
            const bool over = now >= deadline || deferred_stop_signal() != 0;
            if (over && m_settled.load() >= m_threads.size()) break;
            // Keeps each wait between 1 and 10 ms: with 250 ms left it waits 10 ms, and past the
            // deadline, where the difference is negative, 1 ms.
            const int64_t left = std::clamp<int64_t>(deadline - now, 1'000'000, 10'000'000);
            m_idle_signal.wait_for(lock, std::chrono::nanoseconds(left));
        }
    }
    m_state.store(pool_idle);
    // The notification is repeated on each round, and the short timeout means a missed idle signal
    // costs about a millisecond.
    while (m_busy.load() != 0) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_start_signal.notify_all();
        m_idle_signal.wait_for(lock, std::chrono::milliseconds(1));
    }
    m_seconds = wall_seconds_since(start);
    SpinGuard guard(m_spin);
    m_worker_failed = !m_passed;
    // A pool without workers verified nothing.
    m_work_done = !m_stepped.empty() &&
                  std::all_of(m_stepped.begin(), m_stepped.end(), [](uint8_t s) { return s != 0; });
    // Both conditions are needed: if one of eight workers returns without a step, m_passed is
    // still true but m_work_done is false, so the test fails while worker_failed() stays false.
    return {m_passed && m_work_done, m_work, m_seconds};
}

}  // namespace kvp::StressTest
