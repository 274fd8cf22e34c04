/*
 * Adapts HybridNTT to the algorithm interface, turning lengths in words of W into bits before
 * sizing or building.
 */
#include "transforms/fft/hybrid_ntt_algorithm.h"

#include <new>

#include "core/sizes.h"
#include "multiply/table_sizers.h"
#include "transforms/fft/hybrid_ntt.h"
#include "transforms/fft/hybrid_ntt_lengths.h"

namespace kvp {

template <typename Base>
void HybridNttAlgorithmOf<Base>::prepare_tables(MulSizer& sizer, uint64_t bits) const {
    // The covering row need not have the largest element: {4, 96} has 12 words, the next row {5,
    // 32} only 8. Hence the maximum over the rows is reserved.
    sizer.fft.reserve(hybrid_ntt_max_element_bits(bits));
}

template <typename W>
uint64_t HybridNttAlgorithm<W>::memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                                             uint64_t tasks) const {
    return hybrid_ntt_memory(spectrum_bytes, work_bytes, words_to_bits<W>(length), tasks);
}

template <typename W>
SizedMultiplier* HybridNttAlgorithm<W>::build(void* buffer, uint64_t length, uint64_t tasks) const {
    // Constructed in the caller's buffer, so it must not be released with delete.
    return new (buffer) HybridNTT(words_to_bits<W>(length), tasks);
}

template <typename W>
const HybridNttAlgorithm<W>& hybrid_ntt_algorithm() {
    static const HybridNttAlgorithm<W> algorithm;
    return algorithm;
}

// The member definitions are visible only here, so another base or word type needs its own line to
// link.
template class HybridNttAlgorithmOf<TransformAlgorithm<uint32_t>>;
template class HybridNttAlgorithmOf<TransformAlgorithm<uint64_t>>;
template class HybridNttAlgorithmOf<SwapAlgorithm<uint32_t>>;
template class HybridNttAlgorithmOf<SwapAlgorithm<uint64_t>>;
template class HybridNttAlgorithm<uint32_t>;
template class HybridNttAlgorithm<uint64_t>;
template const HybridNttAlgorithm<uint32_t>& hybrid_ntt_algorithm<uint32_t>();
template const HybridNttAlgorithm<uint64_t>& hybrid_ntt_algorithm<uint64_t>();

}  // namespace kvp
