// The storage row of a frequency in the number-theoretic transforms'
// decimation-in-frequency order, shared by their twiddle records.
#pragma once

#include <cstdint>

namespace kvp {

// x with its low `bits` bits in reverse order.
inline uint32_t ntt_bit_reverse(uint32_t x, uint32_t bits) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < bits; ++i) r |= ((x >> i) & 1) << (bits - 1 - i);
    return r;
}

}  // namespace kvp
