// The Hybrid NTT's in-memory algorithm objects ("HNT"): they build HybridNTT
// multipliers and multiply through them (the far-memory ones are in
// hybrid_ntt_swap.h). Registered but in no default table.
#pragma once

#include <cstdint>

#include "multiply/mul_algorithm.h"
#include "transforms/pending_algorithm.h"

namespace kvp {

// Largest product: 32767 * 2^28 bits.
inline constexpr uint64_t hybrid_ntt_max_bits = uint64_t(32767) << 28;

// What the in-memory and the far objects share: the texts and the limit,
// and the tables, the FFT's block tables of every element size a product of
// the length can meet. Base: TransformAlgorithm<W> or SwapAlgorithm<W>.
template <typename Base>
class HybridNttAlgorithmOf : public Base {
public:
    HybridNttAlgorithmOf() : Base(hybrid_ntt_max_bits, "HNT", "Hybrid NTT", "HNTs", "original") {}
    // Reserves the FFT blocks of the largest element a product of `bits` bits
    // can meet (LimitExceededException beyond the blocks, the sizer as it was).
    void prepare_tables(MulSizer& sizer, uint64_t bits) const override;
};

template <typename W>
class HybridNttAlgorithm final : public HybridNttAlgorithmOf<TransformAlgorithm<W>> {
public:
    // hybrid_ntt_memory of length * bits(W) on `tasks` tasks.
    uint64_t memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                          uint64_t tasks) const override;
    // A HybridNTT for length * bits(W) bits on `tasks` tasks
    // (LimitExceededException beyond the row tables).
    SizedMultiplier* build(void* buffer, uint64_t length, uint64_t tasks) const override;
};

// The process-wide objects, made on first use.
template <typename W>
const HybridNttAlgorithm<W>& hybrid_ntt_algorithm();

}  // namespace kvp
