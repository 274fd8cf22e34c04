// e by the Taylor series of exp(1) or exp(-1) in swap mode: the evaluator
// over the far-memory Hyperdescent record, which fixes the direction of the
// result as the in-memory one does (e_taylor.h), with the figures its owner
// reserves memory and far memory from. Its run sums the series through the
// record's runner (resumable after the series' finishing); e from the plain
// series then has 2 added to e - 2.
#pragma once

#include <cstdint>

#include "numbers/swap_context.h"
#include "series/planning/e_series.h"
#include "series/planning/series_runners.h"

namespace kvp {

class CheckpointManager;
class ConsoleStatus;
template <typename W>
class SwapFloatO;

// Never copied or moved: the record points at the series.
class e_Taylor_SwapFloatO {
public:
    uint64_t length;
    bool negative_power;
    Series_eTaylor series;
    SwapSeriesMemoryPlan record;

    // InvalidParametersException "e_Taylor_SwapFloatO()": "Inversion not
    // supported for non-alternating series." (plain series, power -1), then
    // "Power must be 1 or -1.".
    e_Taylor_SwapFloatO(const SwapContext& context, bool alternating, int32_t power, uint64_t length);
    e_Taylor_SwapFloatO(const e_Taylor_SwapFloatO&) = delete;
    e_Taylor_SwapFloatO& operator=(const e_Taylor_SwapFloatO&) = delete;

    // The four figures: the value's words (its far division's), working
    // memory, the far bytes at the worst moment and of the numbers held.
    uint64_t words() const { return record.division.result_words; }
    uint64_t scratch_bytes() const { return record.ram; }
    uint64_t peak_bytes() const { return record.far; }
    uint64_t operand_bytes() const { return record.fr; }

    // The value to `length` words as a new far number: the series run, then
    // 2 added to e - 2 at the units word (its failure releases the value).
    SwapFloatO<uint64_t> run(const SwapContext& context, CheckpointManager& checkpoints, ConsoleStatus* sink) const;
};

}  // namespace kvp
