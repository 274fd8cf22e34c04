// Scheduling priority of the calling thread, and the core masks through which
// threads are bound to a set of logical cores.
#pragma once

#include <cstdint>

namespace kvp {

// Level 0 leaves the thread alone; any negative level asks for the lowest
// round-robin real-time priority, any positive level for the highest.
// A refusal is reported once per run, never raised.
void set_thread_priority(int32_t level);

// The priority that a non-zero level maps to (SCHED_RR minimum or maximum).
int round_robin_priority(int32_t level);

// The scheduler call behind set_thread_priority, replaceable so that tests
// can watch it without ever asking for real-time scheduling. It sets the
// calling thread's (policy, priority) and returns 0 or the error number.
using SchedulerCall = int (*)(int policy, int priority);
// Installs `call` (null restores the real one) and returns the previous one.
SchedulerCall set_scheduler_call(SchedulerCall call);
// Re-arms the once-per-run priority warning; for tests.
void reset_priority_warning();

// A bit per logical core, in whole 64-bit words taken from aligned_malloc.
// Bit c is bit c % 64 of word c / 64.
class CoreSet {
public:
    // Sized for `cores` cores: ceil(cores / 64) words, at least one; zeroed.
    explicit CoreSet(uint64_t cores = 0);
    CoreSet(const CoreSet& other);
    CoreSet& operator=(const CoreSet& other);
    CoreSet(CoreSet&& other) noexcept;
    CoreSet& operator=(CoreSet&& other) noexcept;
    ~CoreSet();

    // Flips the core's bit and returns the new word. A core beyond the mask
    // changes nothing; the result is then core / 8.
    uint64_t toggle(uint64_t core);
    bool test(uint64_t core) const;

    uint64_t bytes() const { return bytes_; }
    const uint64_t* words() const { return words_; }

private:
    uint64_t bytes_;
    uint64_t* words_;
};

// Sets the calling thread's CPU affinity to the mask as it is (byte size and
// words unchanged). Returns true when the system call succeeded. Callers
// with an empty core set must not call it (they count that as a failure).
bool bind_calling_thread(const CoreSet& mask);

}  // namespace kvp
