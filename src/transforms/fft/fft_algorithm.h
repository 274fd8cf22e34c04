// The floating-point FFT's algorithm objects ("FFT"), in memory only: they
// build FloatFFT multipliers and multiply through them.
#pragma once

#include <cstdint>

#include "multiply/mul_algorithm.h"

namespace kvp {

// Largest product: 2^23 points of 12 bits.
inline constexpr uint64_t fft_max_bits = 100663296;

// Memory figures of an FFT product of `bits` bits: walks fft_length_table
// from its first row up to the first row whose capacity reaches `bits`,
// keeping the largest spectrum (8 bytes per point), the largest work area
// (4 bytes per point), each rounded up to 64, and the largest work + 2 *
// spectrum; writes the first two, returns the third and, when asked, the
// stopping row's bits per point. No row large enough: LimitExceededException
// with empty texts, limit 0 and `bits` as the attempted value.
uint64_t fft_memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t bits,
                          uint64_t* bits_per_point = nullptr);

template <typename W>
class FloatFftAlgorithm final : public TransformAlgorithm<W> {
public:
    FloatFftAlgorithm();
    // Raises the FFT table sizer in the MulSizer to `bits` (never lowers it).
    void prepare_tables(MulSizer& sizer, uint64_t bits) const override;
    // fft_memory_sizes of length * bits(W).
    uint64_t memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                          uint64_t tasks) const override;
    // A FloatFFT for length * bits(W) bits: the fixed transform up to 2048
    // bits, else the first size row that holds them (LimitExceededException
    // beyond the last).
    SizedMultiplier* build(void* buffer, uint64_t length, uint64_t tasks) const override;
};

// The process-wide objects, made on first use.
template <typename W>
const FloatFftAlgorithm<W>& fft_algorithm();

}  // namespace kvp
