// Byte counts rounded to whole 64-byte cache lines: every scratch, spectrum
// and table figure of the arithmetic is one.
#pragma once

#include <cstdint>

namespace kvp {

constexpr uint64_t round_up_64(uint64_t bytes) { return (bytes + 63) & ~uint64_t(63); }

}  // namespace kvp
