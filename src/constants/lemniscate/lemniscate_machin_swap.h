// The lemniscate constant as the sum of two ArcSinlemn terms in swap mode, by
// Gauss's or Sebah's formula, with the figures its owner reserves memory and
// far memory from. Its run keeps the first term's value ("T0") in a
// checkpoint, so a resumed run evaluates only the second term and the sum.
#pragma once

#include <cstdint>

#include "numbers/swap_context.h"
#include "series/planning/swap_series_evaluators.h"

namespace kvp {

class CheckpointManager;
class ConsoleStatus;

namespace Functions {

// c1 ArcSinlemn(x1/y1) + c2 ArcSinlemn(x2/y2); the first term's value is
// held while the second series runs.
class Lemniscate_Machin_SwapFloatO {
public:
    FusedArcSinlemnS first;
    FusedArcSinlemnS second;
    uint64_t words;
    uint64_t scratch_bytes;
    uint64_t peak_bytes;
    uint64_t operand_bytes;

    Lemniscate_Machin_SwapFloatO(const SwapContext& context, uint64_t x1, uint64_t y1, int64_t c1, uint64_t x2,
                                 uint64_t y2, int64_t c2, uint64_t target);
    virtual ~Lemniscate_Machin_SwapFloatO() = default;
    Lemniscate_Machin_SwapFloatO(const Lemniscate_Machin_SwapFloatO&) = delete;
    Lemniscate_Machin_SwapFloatO& operator=(const Lemniscate_Machin_SwapFloatO&) = delete;

    // The sum to the target as a new far number: each term announced by its
    // line, the sum as the step "Accumulate...", then a blank line.
    SwapFloatO<uint64_t> run(const SwapContext& context, CheckpointManager& checkpoints, ConsoleStatus* sink) const;
};

// 8 ArcSinlemn(1/2) + 4 ArcSinlemn(7/23).
class Lemniscate_Gauss_SwapFloatO final : public Lemniscate_Machin_SwapFloatO {
public:
    Lemniscate_Gauss_SwapFloatO(const SwapContext& context, uint64_t target);
};

// 8 ArcSinlemn(2/3) - 4 ArcSinlemn(7/137).
class Lemniscate_Sebah_SwapFloatO final : public Lemniscate_Machin_SwapFloatO {
public:
    Lemniscate_Sebah_SwapFloatO(const SwapContext& context, uint64_t target);
};

}  // namespace Functions
}  // namespace kvp
