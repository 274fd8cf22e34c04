// The formula functions "E" (e or 1/e, with a heading) and "SeriesETaylor"
// (the series with the user's coefficients, without one); "E" also in swap
// mode, over the built-in constant's swap object.
#pragma once

#include <cstdint>
#include <memory>

#include "constants/e/e_taylor.h"
#include "constants/e/e_taylor_swap.h"
#include "constants/series/node_evaluators.h"
#include "series/planning/e_series.h"

namespace kvp {

// Power -1 sums the alternating series directly.
class ENodeEvaluatorB final : public FormulaEvaluatorB {
public:
    std::unique_ptr<e_Taylor_BigFloatR> e;

    ENodeEvaluatorB(int32_t power, uint64_t words, uint64_t tds);
    void run(bool& separated, const ComputeContext& context, ConsoleStatus* sink, const VariableTableB& scope,
             BigFloat64& D, const AlignedBufferC& workspace) const override;
};

// The swap twin, under the same heading.
class ENodeEvaluatorS final : public FormulaEvaluatorS {
public:
    std::unique_ptr<e_Taylor_SwapFloatO> e;

    ENodeEvaluatorS(const SwapContext& context, int32_t power, uint64_t words);
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

// Never copied or moved: the record points at the series.
class SeriesETaylorNodeEvaluatorB final : public FormulaEvaluatorB {
public:
    Series_eTaylor series;
    SeriesMemoryPlan record;

    SeriesETaylorNodeEvaluatorB(bool alternating, int32_t power, int64_t coefP, int64_t coefQ, uint64_t coefD,
                                uint64_t words, uint64_t tds);
    void run(bool& separated, const ComputeContext& context, ConsoleStatus* sink, const VariableTableB& scope,
             BigFloat64& D, const AlignedBufferC& workspace) const override;
};

}  // namespace kvp
