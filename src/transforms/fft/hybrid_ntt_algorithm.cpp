#include "transforms/fft/hybrid_ntt_algorithm.h"

#include <new>

#include "core/raise.h"
#include "multiply/table_sizers.h"
#include "transforms/fft/hybrid_ntt.h"
#include "transforms/fft/hybrid_ntt_lengths.h"

namespace kvp {

namespace {

// Bits of `length` words of W; a length whose bits do not fit 64 bits is
// beyond every row anyway.
template <typename W>
uint64_t length_bits(uint64_t length) {
    constexpr uint64_t word_bits = sizeof(W) * 8;
    if (length > UINT64_MAX / word_bits) throw_limit_exceeded(UINT64_MAX);
    return length * word_bits;
}

}  // namespace

template <typename W>
HybridNttAlgorithm<W>::HybridNttAlgorithm()
    : TransformAlgorithm<W>(hybrid_ntt_max_bits, "HNT", "Hybrid NTT", "HNTs", "original") {}

template <typename W>
void HybridNttAlgorithm<W>::prepare_tables(MulSizer& sizer, uint64_t bits) const {
    sizer.fft.reserve(hybrid_ntt_max_element_bits(bits));
}

template <typename W>
uint64_t HybridNttAlgorithm<W>::memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                                             uint64_t tasks) const {
    return hybrid_ntt_memory(spectrum_bytes, work_bytes, length_bits<W>(length), tasks);
}

template <typename W>
SizedMultiplier* HybridNttAlgorithm<W>::build(void* buffer, uint64_t length, uint64_t tasks) const {
    return new (buffer) HybridNTT(length_bits<W>(length), tasks);
}

template <typename W>
const HybridNttAlgorithm<W>& hybrid_ntt_algorithm() {
    static const HybridNttAlgorithm<W> algorithm;
    return algorithm;
}

template class HybridNttAlgorithm<uint32_t>;
template class HybridNttAlgorithm<uint64_t>;
template const HybridNttAlgorithm<uint32_t>& hybrid_ntt_algorithm<uint32_t>();
template const HybridNttAlgorithm<uint64_t>& hybrid_ntt_algorithm<uint64_t>();

}  // namespace kvp
