// A value repeated in the four 64-bit lanes of a 256-bit vector, aligned so
// that the kernels load it whole.
#pragma once

#include <bit>
#include <cstdint>

namespace kvp {

struct alignas(32) Broadcast64 {
    uint64_t lanes[4];

    void fill(uint64_t bits) { lanes[0] = lanes[1] = lanes[2] = lanes[3] = bits; }
    double as_double() const { return std::bit_cast<double>(lanes[0]); }
    // For vector loads only; reading through it lane by lane would alias.
    const double* doubles() const { return reinterpret_cast<const double*>(lanes); }
};

static_assert(sizeof(Broadcast64) == 32);

}  // namespace kvp
