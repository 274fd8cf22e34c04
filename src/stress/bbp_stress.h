// The "BBP Digit Extraction" component: the same long run of BBP terms summed
// twice with the double-precision mode and the two sums compared word for
// word.
#pragma once

#include <cstdint>
#include <memory>

#include "stress/bbp/bbp_summer.h"
#include "stress/stress_runner.h"
#include "stress/stress_settings.h"

namespace kvp {

class BbpStressComponent final : public StressComponent {
public:
    explicit BbpStressComponent(bool enabled);
    // The work needs no memory block: fit keeps size and bytes 0.
    void fit(uint64_t budget) override;
    // The block is not used.
    std::unique_ptr<StressRunner> make_runner(void* block, uint64_t core) const override;
};

// What one step sums: terms 2^(400000000002 - 4k) / (8k + 1) for k in
// [36000000000, 36100000000), every exponent positive and every divisor
// below 2^49, into fractions of six words.
struct BbpStressWork {
    uint64_t start = 36000000000;
    uint64_t end = 36100000000;
    BBPv2::Term term{8, 1, -4, 400000000002};
    uint64_t fraction_words = 6;
};

class BbpStressRunner final : public StressRunner {
public:
    uint64_t core;
    BbpStressWork work;

    explicit BbpStressRunner(uint64_t core, BbpStressWork work = {}) : core(core), work(work) {}

    // Both sums, the hook on the second, then {passed = equal, twice the
    // number of terms, 0}.
    StressResult run() override;
};

}  // namespace kvp
