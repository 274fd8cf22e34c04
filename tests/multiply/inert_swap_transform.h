// A far-memory transform that only carries figures: every operation fails the
// test. Fakes of far algorithms whose products never run a transform build it.
#pragma once

#include <gtest/gtest.h>

#include "multiply/swap_transform.h"

namespace kvp::test {

// Lets a far-memory multiplier be built, asked for its tag and sizes, and destroyed, while its
// transform operations stay off limits. A derived fake sets the size fields it inherits in its
// constructor, and a planner under test reads them. Each transform entry point records a gtest
// failure and returns with its arguments untouched, so a planner that starts real work fails the
// test without crashing it.
class InertSwapTransform : public SwapTransform {
public:
    const char* tag() const override { return "INERT"; }
    uint32_t pass_count() const override { return 0; }
    void forward(StatusNode*, const SwapScanContext&, FarMemory&, uint64_t, uint64_t, FarMemory&,
                 uint64_t) const override {
        ADD_FAILURE() << "an inert transform ran";
    }
    void fsqr(StatusNode*, const SwapScanContext&, FarMemory&, uint64_t, FarMemory&, uint64_t) const override {
        ADD_FAILURE() << "an inert transform ran";
    }
    void fmul(StatusNode*, const SwapScanContext&, FarMemory&, uint64_t, FarMemory&, uint64_t) const override {
        ADD_FAILURE() << "an inert transform ran";
    }
    void inverse(StatusNode*, const SwapScanContext&, FarMemory&, uint64_t, uint64_t, FarMemory&, uint64_t,
                 uint64_t) const override {
        ADD_FAILURE() << "an inert transform ran";
    }
    // Compares identity, not figures: two separate objects with equal sizes still count as
    // different, and an object matches only itself.
    bool same_parameters(const SwapTransform& other) const override { return &other == this; }
    void forward_cyclic(StatusNode*, const SwapScanContext&, FarMemory&, uint64_t, uint64_t, FarMemory&,
                        uint64_t) const override {
        ADD_FAILURE() << "an inert transform ran";
    }
    uint32_t inverse_cyclic(StatusNode*, const SwapScanContext&, FarMemory&, uint64_t, FarMemory&,
                            uint64_t) const override {
        ADD_FAILURE() << "an inert transform ran";
        // ADD_FAILURE is non-fatal and execution goes on after it, so a value must still be
        // returned.
        return 0;
    }
    void forward_negacyclic(StatusNode*, const SwapScanContext&, FarMemory&, uint64_t, uint64_t, FarMemory&,
                            uint64_t) const override {
        ADD_FAILURE() << "an inert transform ran";
    }
    uint32_t inverse_negacyclic(StatusNode*, const SwapScanContext&, FarMemory&, uint64_t, FarMemory&,
                                uint64_t) const override {
        ADD_FAILURE() << "an inert transform ran";
        return 0;
    }
};

}  // namespace kvp::test
