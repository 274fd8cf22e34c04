// Pi from a Pi series in memory: the series' value times the inverse square
// root of the radical, with the figures its owner reserves memory from, and
// the fused series-and-evaluator objects of Chudnovsky's and Ramanujan's
// series.
#pragma once

#include <cstdint>

#include "functions/newton/invsqrt.h"
#include "series/planning/series_evaluators.h"

namespace kvp {

class ConsoleStatus;
struct AlignedBufferC;

// A PSR_SeriesB of a Pi series times the inverse square root of `radical`.
class Pi_Series_BigFloatR {
public:
    PsrEvaluatorB psr;
    uint64_t radical;
    InvsqrtWord_BigFloatR<uint64_t> invsqrt;  // of the radical, at the target
    bool reduced;                             // plan for half the target; final product in the destination
    uint64_t result_words;
    uint64_t scratch_bytes;
    uint64_t invsqrt_words;  // held from the root until the final product
    uint64_t product_bytes;  // the final product's

    // `series` is the Pi series of the same fused object.
    Pi_Series_BigFloatR(const Series& series, int32_t power, int64_t coefP, int64_t coefQ, uint64_t coefD,
                        uint64_t radical, uint64_t target, uint64_t tds, bool reduced);
    virtual ~Pi_Series_BigFloatR() = default;
    Pi_Series_BigFloatR(const Pi_Series_BigFloatR&) = delete;
    Pi_Series_BigFloatR& operator=(const Pi_Series_BigFloatR&) = delete;

    // D = the row's value to the target: the series' value, then times the
    // root as the step "Large Multiply...". The workspace must hold
    // scratch_bytes (checked first, "Pi_Series_BigFloatR::run()"), D
    // result_words.
    void run(const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& D,
             const AlignedBufferC& workspace) const;
};

using FusedPiChudnovskyB = FusedSeriesB<Series_PiChudnovsky, Pi_Series_BigFloatR>;
using FusedPiRamanujanB = FusedSeriesB<Series_PiRamanujan, Pi_Series_BigFloatR>;

extern template class FusedSeriesB<Series_PiChudnovsky, Pi_Series_BigFloatR>;
extern template class FusedSeriesB<Series_PiRamanujan, Pi_Series_BigFloatR>;

}  // namespace kvp
