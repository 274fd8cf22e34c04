// The Vector Transform's algorithm objects ("VST") in memory and in far memory.
// The transform itself is not built yet: the objects size the module's tables
// and raise "not available yet" for everything else.
#pragma once

#include <cstdint>

#include "transforms/pending_algorithm.h"

namespace kvp {

// Largest product: 81 * 2^42 bits.
inline constexpr uint64_t vst_max_bits = uint64_t(81) << 42;

template <typename W>
class VstAlgorithm final : public PendingAlgorithm<W> {
public:
    VstAlgorithm();
    // Raises the module's sizer in the MulSizer to `bits` (never lowers it).
    void prepare_tables(MulSizer& sizer, uint64_t bits) const override;
};

template <typename W>
class VstSwapAlgorithm final : public PendingSwapAlgorithm<W> {
public:
    VstSwapAlgorithm();
    void prepare_tables(MulSizer& sizer, uint64_t bits) const override;
};

// The process-wide objects, made on first use.
template <typename W>
const VstAlgorithm<W>& vst_algorithm();
template <typename W>
const VstSwapAlgorithm<W>& vst_swap_algorithm();

}  // namespace kvp
