// The floating-point FFT's transform sizes: b * 2^k points of `bits` bits
// each, in strictly increasing capacity (points * bits), the choice of one of
// them for a product size (FftParams), and the block transforms the Hybrid NTT
// takes by exact capacity (FftParams::set_exact).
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

inline constexpr std::size_t fft_block_rows_count = 260;

// The Hybrid NTT's block transforms, which it takes by exact capacity: from
// 128 points of 10 bits (1,280 bits) to 2^22 points of 12 bits (50,331,648
// bits). Its fixed block of 128 points of 9 bits is not a row.
extern const std::array<FftLengthRow, fft_block_rows_count> fft_block_length_table;

// The size parameters of one FFT: `length` = b * 2^k real points of `bits`
// bits, holding `capacity` = bits * length bits; M = length / 2 complex points.
struct FftParams {
    int32_t b = 0;
    int32_t k = 0;
    int32_t bits = 0;
    uint64_t length = 0;
    uint64_t capacity = 0;

    // The parameters of `row`.
    static FftParams of(const FftLengthRow& row);
    // The first row after the table's first whose capacity reaches `bits`
    // (callers take the first row themselves for 2048 bits or fewer); returns
    // its capacity. None: LimitExceededException with `bits` and limit 0.
    static uint64_t lookup(FftParams& out, uint64_t bits);
    // The FFT of a product of `bits` bits: the 128 points of 16 bits up to
    // 2048 bits, else lookup's row.
    static FftParams choose(uint64_t bits);
    // The block transform whose capacity is exactly `bits`: the fixed 128
    // points of 9 bits for 1,152 bits, else a row of fft_block_length_table.
    // Another size raises InvalidParametersException "Invalid Parameters";
    // one past the last row LimitExceededException with `bits` and limit 0.
    static FftParams set_exact(uint64_t bits);
};

// Four complex values, lanes 0 to 3: the unit a spectrum and the pass tables
// are made of.
struct alignas(32) FftBlock {
    double re[4];
    double im[4];
};

}  // namespace kvp
