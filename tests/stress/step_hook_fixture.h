// A step hook for the stress tests: notes what each step hands over and,
// on one chosen core only, flips one byte of the result before its check.
// Clears the hook again when it goes out of scope.
#pragma once

#include <cstdint>

#include "stress/stress_runner.h"

namespace kvp::test {

struct StepHookCall {
    uint64_t core = 0;
    const void* result = nullptr;
    uint64_t bytes = 0;
};

// Which byte of the result the hook flips.
enum class FlipAt { first, middle, last };

class FlipOnCore {
public:
    static constexpr uint64_t no_core = ~uint64_t(0);

    // Flips bit 0 of the chosen byte when the step runs on `core`.
    explicit FlipOnCore(uint64_t core = no_core, FlipAt at = FlipAt::first) : core_(core), at_(at) {
        stress_step_hooks.before_check = [this](uint64_t c, void* result, uint64_t bytes) {
            calls++;
            last = {c, result, bytes};
            if (c != core_ || bytes == 0) return;
            const uint64_t i = at_ == FlipAt::first ? 0 : at_ == FlipAt::middle ? bytes / 2 : bytes - 1;
            static_cast<unsigned char*>(result)[i] ^= 1;
            flips++;
        };
    }
    ~FlipOnCore() { stress_step_hooks.before_check = nullptr; }
    FlipOnCore(const FlipOnCore&) = delete;
    FlipOnCore& operator=(const FlipOnCore&) = delete;

    int calls = 0;
    int flips = 0;
    StepHookCall last;

private:
    uint64_t core_;
    FlipAt at_;
};

}  // namespace kvp::test
