// The kernels check no ranges in release builds: a residue of p or more
// going in gives wrong words without a sign. Debug builds call this on
// every kernel's inputs and outputs, so such a caller stops at once.
#pragma once

#include <cstdint>

#include "core/assertion.h"

namespace kvp::ntt64_kernels {

inline constexpr const char range_fault_text[] = "64-bit NTT kernel: residue out of range";

// Stops the program with the assertion when a word is `bound` or more.
inline void check_below(const uint64_t* words, uint32_t count, uint64_t bound) {
    for (uint32_t i = 0; i < count; i++) {
        if (words[i] >= bound) assertion_failure(invalid_function_parameters_text, range_fault_text, "");
    }
}

}  // namespace kvp::ntt64_kernels
