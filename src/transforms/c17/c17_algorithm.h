// The Code 17 transform's algorithm objects ("C17") in memory and in far memory.
// The transform itself is not built yet: the objects size the module's tables
// and raise "not available yet" for everything else.
#pragma once

#include <cstdint>

#include "transforms/pending_algorithm.h"

namespace kvp {

// Largest product: 75 * 2^42 bits.
inline constexpr uint64_t c17_max_bits = uint64_t(75) << 42;

template <typename W>
class C17Algorithm final : public PendingAlgorithm<W> {
public:
    C17Algorithm();
    // Raises the module's sizer in the MulSizer to `bits` (never lowers it).
    void prepare_tables(MulSizer& sizer, uint64_t bits) const override;
};

template <typename W>
class C17SwapAlgorithm final : public PendingSwapAlgorithm<W> {
public:
    C17SwapAlgorithm();
    void prepare_tables(MulSizer& sizer, uint64_t bits) const override;
};

// The process-wide objects, made on first use.
template <typename W>
const C17Algorithm<W>& c17_algorithm();
template <typename W>
const C17SwapAlgorithm<W>& c17_swap_algorithm();

}  // namespace kvp
