#include "transforms/fft/hybrid_ntt_algorithm.h"

namespace kvp {

template <typename W>
HybridNttAlgorithm<W>::HybridNttAlgorithm()
    : PendingAlgorithm<W>(hybrid_ntt_max_bits, "HNT", "Hybrid NTT", "HNTs", "original") {}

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
