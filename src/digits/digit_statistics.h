// The statistics a computation's output stage gathers about the digits it
// wrote, one record per radix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "digits/stats/hashed_digits.h"

namespace kvp {

struct DigitStatistics {
    // The last digits written and the offset they start at.
    uint64_t last_offset = 0;
    std::string last_digits;
    // How often each digit value occurred, in digit order (10 or 16 counts).
    std::vector<uint64_t> counts;
    // The digits taken as a number modulo 2^61-1.
    uint64_t residue = 0;

    // Digits past the shown ones that are checked by hash only (decimal).
    std::optional<HashedDigits> hidden;
};

}  // namespace kvp
