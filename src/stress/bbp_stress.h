// The "BBP Digit Extraction" component: hexadecimal digits of Pi computed at
// a few positions by digit extraction and compared with the known digits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "stress/stress_runner.h"
#include "stress/stress_settings.h"

namespace kvp {

class BbpStressComponent final : public StressComponent {
public:
    explicit BbpStressComponent(bool enabled);
    // The work needs no memory block: fit keeps 0 bytes.
    void fit(uint64_t budget) override;
    std::unique_ptr<StressRunner> make_runner(void* block, uint64_t core) const override;
};

// Eight hexadecimal digits (upper case) of the fraction of Pi starting
// `position` digits after the point.
std::string pi_hex_digits(uint64_t position);

class BbpStressRunner final : public StressRunner {
public:
    // Extracts the first 32 fraction digits in four groups and compares them
    // with the published ones: {passed, terms summed, 0}.
    StressResult run() override;
};

}  // namespace kvp
