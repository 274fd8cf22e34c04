// The Hybrid NTT's algorithm objects ("HNT"), in memory and in far memory.
// Registered but in no default table. The transform is not built yet: the
// objects raise "not available yet" for everything but their texts.
#pragma once

#include <cstdint>

#include "transforms/pending_algorithm.h"

namespace kvp {

// Largest product: 32767 * 2^28 bits.
inline constexpr uint64_t hybrid_ntt_max_bits = uint64_t(32767) << 28;

// Its tables are the FFT blocks' own and have no sizer in a MulSizer, so
// prepare_tables keeps the default (nothing).
template <typename W>
class HybridNttAlgorithm final : public PendingAlgorithm<W> {
public:
    HybridNttAlgorithm();
};

// The process-wide objects, made on first use.
template <typename W>
const HybridNttAlgorithm<W>& hybrid_ntt_algorithm();

}  // namespace kvp
