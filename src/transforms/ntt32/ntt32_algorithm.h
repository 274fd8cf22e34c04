// The 32-bit NTT's algorithm objects ("N32"), in memory only.
// The transform itself is not built yet: the objects size the module's tables
// and raise "not available yet" for everything else.
#pragma once

#include <cstdint>

#include "transforms/pending_algorithm.h"

namespace kvp {

// Largest product: 9 * 2^28 bits.
inline constexpr uint64_t ntt32_max_bits = uint64_t(9) << 28;

template <typename W>
class Ntt32Algorithm final : public PendingAlgorithm<W> {
public:
    Ntt32Algorithm();
    // Raises the module's sizer in the MulSizer to `bits` (never lowers it).
    void prepare_tables(MulSizer& sizer, uint64_t bits) const override;
};

// The process-wide objects, made on first use.
template <typename W>
const Ntt32Algorithm<W>& ntt32_algorithm();

}  // namespace kvp
