// Pi from a Pi series in swap mode: the series' value times the inverse
// square root of the radical, both far numbers, with the figures its owner
// reserves memory and far memory from, and the fused objects of
// Chudnovsky's and Ramanujan's series.
//
// Its run is a checkpoint step machine: step 1 keeps the series' value
// ("Series") while the root is computed, step 2 both ("Series",
// "InvSqrt") while they are multiplied; the product is then checked by its
// residues modulo 2^61-1 against those of its factors.
#pragma once

#include <cstdint>
#include <functional>

#include "functions/newton/invsqrt.h"
#include "numbers/swap_context.h"
#include "series/planning/swap_series_evaluators.h"
#include "swap/swap_invsqrt.h"

namespace kvp {

class CheckpointManager;
class ConsoleStatus;

// Called on the product before its check; tests corrupt it there. Empty in
// the program.
struct PiSeriesSwapHooks {
    std::function<void(SwapFloatO<uint64_t>& product)> product;
};
PiSeriesSwapHooks& pi_series_swap_hooks();

namespace Functions {

// A PSR_SeriesS of a Pi series times the inverse square root of `radical`.
class Pi_Series_SwapFloatO {
public:
    bool reduced;  // the series planned for half the target; the product by the alternative multiply
    PsrEvaluatorS psr;
    uint64_t radical;
    SwapInvsqrtLayout<uint64_t> root_layout;  // of the radical's root, at the target
    InvsqrtWord_SwapFloatO<uint64_t> invsqrt;
    uint64_t scratch_bytes;
    uint64_t peak_bytes;
    uint64_t operand_bytes;

    // `series` is the Pi series of the same fused object. Product sizes
    // beyond every far table row in the reduced form:
    // LimitExceededException "AlgorithmTableS::iPsize()".
    Pi_Series_SwapFloatO(const SwapContext& context, const Series& series, int32_t power, int64_t coefP,
                         int64_t coefQ, uint64_t coefD, uint64_t radical, uint64_t target, bool reduced);
    virtual ~Pi_Series_SwapFloatO() = default;
    Pi_Series_SwapFloatO(const Pi_Series_SwapFloatO&) = delete;
    Pi_Series_SwapFloatO& operator=(const Pi_Series_SwapFloatO&) = delete;

    // What its holders report as its words: the whole product's, 2 target + 2.
    uint64_t words() const { return 2 * psr.words + 2; }

    // The row's value as a new far number: the series, "InvSqrt(<radical>)...",
    // "Large Multiply..." and "Verifying Large Multiply...". Residues that do
    // not agree: AlgorithmFailedException ("Pi_Series_SwapFloatO::run()",
    // "Checksum Mismatch. Multiplication Failed."), no value returned.
    SwapFloatO<uint64_t> run(const SwapContext& context, CheckpointManager& checkpoints, ConsoleStatus* sink) const;
};

}  // namespace Functions

using FusedPiChudnovskyS = FusedSeriesS<Series_PiChudnovsky, Functions::Pi_Series_SwapFloatO>;
using FusedPiRamanujanS = FusedSeriesS<Series_PiRamanujan, Functions::Pi_Series_SwapFloatO>;

}  // namespace kvp
