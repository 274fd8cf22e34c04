// The 64-bit NTT's algorithm objects ("N64") in memory and in far memory.
// The transform itself is not built yet: the objects size the module's tables
// and raise "not available yet" for everything else.
#pragma once

#include <cstdint>

#include "transforms/pending_algorithm.h"

namespace kvp {

// Largest product: 7 * 2^59 bits.
inline constexpr uint64_t ntt64_max_bits = uint64_t(7) << 59;

template <typename W>
class Ntt64Algorithm final : public PendingAlgorithm<W> {
public:
    Ntt64Algorithm();
    // Raises the module's sizer in the MulSizer to `bits` (never lowers it).
    void prepare_tables(MulSizer& sizer, uint64_t bits) const override;
};

template <typename W>
class Ntt64SwapAlgorithm final : public PendingSwapAlgorithm<W> {
public:
    Ntt64SwapAlgorithm();
    void prepare_tables(MulSizer& sizer, uint64_t bits) const override;
};

// The process-wide objects, made on first use.
template <typename W>
const Ntt64Algorithm<W>& ntt64_algorithm();
template <typename W>
const Ntt64SwapAlgorithm<W>& ntt64_swap_algorithm();

}  // namespace kvp
