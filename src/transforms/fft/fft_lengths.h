// The floating-point FFT's transform sizes: b * 2^k points of `bits` bits
// each, in strictly increasing capacity (points * bits).
#pragma once

#include <array>
#include <cstdint>

namespace kvp {

struct FftLengthRow {
    uint8_t b;     // 1, 3 or 5
    uint8_t k;
    uint8_t bits;  // bits per point

    constexpr uint64_t points() const { return uint64_t(b) << k; }
    constexpr uint64_t capacity() const { return points() * bits; }
};

inline constexpr std::size_t fft_length_rows_count = 95;

// From 128 points of 16 bits to 2^23 points of 12 bits (100,663,296 bits).
extern const std::array<FftLengthRow, fft_length_rows_count> fft_length_table;

}  // namespace kvp
