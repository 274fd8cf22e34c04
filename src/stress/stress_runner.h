// What a stress worker repeats: one checked iteration of a component's work
// over the memory block the component's instance was made in, and the seam
// through which tests damage a step's result before its check.
#pragma once

#include <cstdint>
#include <functional>

namespace kvp {

// Of one step: passed when its own check held, count the work it reports (in
// the component's unit), seconds 0. Of a worker's run: the steps' passed
// anded and counts summed. Of a component test: the workers' combined, with
// the test's wall time in seconds.
struct StressResult {
    bool passed = false;
    uint64_t count = 0;
    double seconds = 0;
};

class StressRunner {
public:
    virtual ~StressRunner() = default;
    // One iteration; a wrong result is reported only through `passed`.
    virtual StressResult run() = 0;
};

// Called by every arithmetic step after it computed its result and before it
// checks it, with the worker's logical core and the result's bytes (a
// product, the BBP step's second fraction). Empty in the program.
struct StressStepHooks {
    std::function<void(uint64_t core, void* result, uint64_t bytes)> before_check;
};
extern StressStepHooks stress_step_hooks;

// The hook, when set.
inline void stress_before_check(uint64_t core, void* result, uint64_t bytes) {
    if (stress_step_hooks.before_check) stress_step_hooks.before_check(core, result, bytes);
}

}  // namespace kvp
