// The formula function "Pi": a heading, then Pi (power 1) or 1/Pi (power -1)
// by the chosen series, always in the normal form; in memory, and in swap
// mode over the built-in constant's swap objects.
#pragma once

#include <cstdint>
#include <memory>

#include "constants/pi/pi_series.h"
#include "constants/pi/pi_series_swap.h"
#include "constants/series/node_evaluators.h"
#include "series/planning/series_evaluators.h"

namespace kvp {

// Chudnovsky's series when `chudnovsky`, else Ramanujan's.
class PiEvaluatorB final : public FormulaEvaluatorB {
public:
    bool chudnovsky;
    std::unique_ptr<Pi_Series_BigFloatR> pi;

    PiEvaluatorB(bool chudnovsky, int32_t power, uint64_t words, uint64_t tds);
    void run(bool& separated, const ComputeContext& context, ConsoleStatus* sink, const VariableTableB& scope,
             BigFloat64& D, const AlignedBufferC& workspace) const override;
};

class PiEvaluatorS final : public FormulaEvaluatorS {
public:
    bool chudnovsky;
    std::unique_ptr<Functions::Pi_Series_SwapFloatO> pi;

    PiEvaluatorS(const SwapContext& context, bool chudnovsky, int32_t power, uint64_t words);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

}  // namespace kvp
