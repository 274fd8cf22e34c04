/*
 * Sizes and builds floating-point FFT multipliers for 32-bit and 64-bit words. Lengths arrive in
 * words and are turned into bits before the size table or the multiplier sees them.
 */
#include "transforms/fft/fft_algorithm.h"

#include <algorithm>
#include <new>

#include "core/raise.h"
#include "core/sizes.h"
#include "multiply/table_sizers.h"
#include "transforms/fft/fft_lengths.h"
#include "transforms/fft/float_fft.h"
#include "transforms/pending_algorithm.h"

namespace kvp {

uint64_t fft_memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t bits,
                          uint64_t* bits_per_point) {
    uint64_t spectrum = 0, work = 0, total = 0;
    for (const FftLengthRow& row : fft_length_table) {
        const uint64_t row_spectrum = round_up_64(8 * row.points());
        const uint64_t row_work = round_up_64(4 * row.points());
        spectrum = std::max(spectrum, row_spectrum);
        work = std::max(work, row_work);
        // The maximum is taken over whole rows, so the total also covers each smaller row passed
        // on the way. A row of 2048 points needs 8192 + 2 * 16384 = 40960 bytes.
        total = std::max(total, row_work + 2 * row_spectrum);
        // The outputs are written only here, so they keep their old values when no row is large
        // enough.
        if (row.capacity() >= bits) {
            spectrum_bytes = spectrum;
            work_bytes = work;
            if (bits_per_point != nullptr) *bits_per_point = row.bits;
            return total;
        }
    }
    throw_limit_exceeded(bits);
}

template <typename W>
FloatFftAlgorithm<W>::FloatFftAlgorithm()
    : TransformAlgorithm<W>(fft_max_bits, "FFT", "Floating-Point FFT", "FFTv3", "Short-Vector FMA") {}

template <typename W>
void FloatFftAlgorithm<W>::prepare_tables(MulSizer& sizer, uint64_t bits) const {
    raise_table_sizer(sizer.fft, bits);
}

template <typename W>
uint64_t FloatFftAlgorithm<W>::memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                                            uint64_t) const {
    return fft_memory_sizes(spectrum_bytes, work_bytes, words_to_bits<W>(length));
}

template <typename W>
SizedMultiplier* FloatFftAlgorithm<W>::build(void* buffer, uint64_t length, uint64_t) const {
    // Constructs in the caller's buffer, which must be large enough and aligned for a FloatFFT and
    // must outlive it.
    return new (buffer) FloatFFT(words_to_bits<W>(length));
}

template <typename W>
const FloatFftAlgorithm<W>& fft_algorithm() {
    static const FloatFftAlgorithm<W> algorithm;
    return algorithm;
}

// The template bodies are visible only in this source file, so another word type needs its own
// instantiations here.
template class FloatFftAlgorithm<uint32_t>;
template class FloatFftAlgorithm<uint64_t>;
template const FloatFftAlgorithm<uint32_t>& fft_algorithm<uint32_t>();
template const FloatFftAlgorithm<uint64_t>& fft_algorithm<uint64_t>();

}  // namespace kvp
