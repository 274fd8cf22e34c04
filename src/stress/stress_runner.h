// What a stress worker repeats: one checked iteration of a component's work
// over the memory block the component's instance was made in.
#pragma once

#include <cstdint>

namespace kvp {

// passed: the iteration's own check held; count: the work size the
// component reports for it (in its unit); extra: always 0 so far.
struct StressResult {
    bool passed = false;
    uint64_t count = 0;
    uint64_t extra = 0;
};

class StressRunner {
public:
    virtual ~StressRunner() = default;
    // One iteration; a wrong result is reported only through `passed`.
    virtual StressResult run() = 0;
};

}  // namespace kvp
