// A float whose words live in far memory, as an operand: the view part of the
// owning far-memory float.
#pragma once

#include <cstdint>

namespace kvp {

class FarMemory;

struct SwapFloat {
    FarMemory* far = nullptr;
    uint64_t offset = 0;    // byte offset of the lowest word in `far`
    uint64_t length = 0;    // words
    int64_t exponent = 0;   // in words
    uint8_t sign = 1;       // 1 = non-negative
};

}  // namespace kvp
