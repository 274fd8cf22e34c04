// e by the Taylor series of exp(1) or exp(-1) in memory: the evaluator,
// which fixes the direction of the result, with the figures its owner
// reserves memory from. Its run sums the series through the Hyperdescent
// runner; e from the plain series then has 2 added to e - 2.
#pragma once

#include <cstdint>

#include "series/planning/e_series.h"
#include "series/planning/series_runners.h"

namespace kvp {

class ConsoleStatus;
struct AlignedBufferC;

// e (power 1) or 1/e (power -1) from the plain or the alternating series.
// The sum is e - 2 (plain) or 1/e (alternating), so the record delivers P/Q
// when the series alternates exactly when the power is negative and Q/P
// otherwise; e from the plain series is finished by adding 2 (run, with the
// constants). The reciprocal of the plain series is not offered. Never
// copied or moved: the record points at the series.
class e_Taylor_BigFloatR {
public:
    uint64_t length;
    uint64_t tds;
    bool negative_power;
    Series_eTaylor series;
    SeriesMemoryPlan record;

    // InvalidParametersException "e_Taylor_BigFloatR()": "Inversion not
    // supported for non-alternating series." (plain series, power -1), then
    // "Power must be 1 or -1.".
    e_Taylor_BigFloatR(bool alternating, int32_t power, uint64_t length, uint64_t tds);
    e_Taylor_BigFloatR(const e_Taylor_BigFloatR&) = delete;
    e_Taylor_BigFloatR& operator=(const e_Taylor_BigFloatR&) = delete;

    // The destination's capacity and the workspace of a run.
    uint64_t result_words() const { return record.words; }
    uint64_t scratch_bytes() const { return record.bytes; }

    // D = the value to `length` words: the series run, then 2 added to e - 2.
    void run(const ComputeContext& context, ConsoleStatus* sink, BigFloat64& D, const AlignedBufferC& workspace) const;
};

}  // namespace kvp
