// The Taylor series of e: the sum of 1/k! (exp(1)) or (-1)^k/k! (exp(-1))
// from k = 2 on, a series of the Hyperdescent form whose products over n
// terms are n!, and its in-memory evaluator, which fixes the direction of
// the result.
#pragma once

#include <cstdint>

#include "numbers/double_double.h"
#include "series/series.h"
#include "series/series_plans.h"

namespace kvp {

class Series_eTaylor final : public SizedSeries<Series> {
public:
    // Set for exp(-1): the terms alternate in sign.
    bool alternating;

    // terms = m + 1 for the first m with ln(m!) >= length words + 1 nat.
    Series_eTaylor(bool alternating, uint64_t length);

    // ln(n!) by Stirling's formula without its 1/(12(n + 1)) term.
    double log_size(double n) const override;
    DoubleDouble log_size_dd(const DoubleDouble& n) const override;
    double log_range(double a, double b) const override;
    DoubleDouble log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const override;
    DoubleDouble log_range_size(uint64_t a, uint64_t b) const override;

    using Series::BSR_E;
    // eTaylor_BSR_E of the series' kind.
    void BSR_E(BSR_Context& context, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q, uint64_t a,
               uint64_t b) const override;
};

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

    // D = the value to `length` words: the series run, then 2 added to e - 2
    // (constants/e).
    void run(const ComputeContext& context, ConsoleStatus* sink, BigFloat64& D, const AlignedBufferC& workspace) const;
};

}  // namespace kvp
