// The formula function "EulerGamma": the Euler-Mascheroni constant by
// Brent-McMillan with the exponent the target calls for, in its refined form
// (series A, B and C, planned one exponent lower) or its original one, under
// its heading "EulerGamma - Brent-McMillan (refined): (n = 2^k)"; in memory,
// and in swap mode over the built-in constant's swap objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "constants/gamma/brent_mcmillan.h"
#include "constants/gamma/brent_mcmillan_swap.h"
#include "constants/series/node_evaluators.h"

namespace kvp {

class EulerGammaNodeEvaluatorB final : public FormulaEvaluatorB {
public:
    // Exactly one is set.
    std::unique_ptr<BrentMcMillan_Refined_BigFloatR> refined;
    std::unique_ptr<BrentMcMillan_BigFloatR> original;

    EulerGammaNodeEvaluatorB(bool refined, uint64_t words, uint64_t tds);
    ~EulerGammaNodeEvaluatorB() override;

    // "EulerGamma - Brent-McMillan (refined): (n = 2^13)" or
    // "EulerGamma - Brent-McMillan: (n = 2^14)".
    std::string heading() const;
    void run(bool& separated, const ComputeContext& context, ConsoleStatus* sink, const VariableTableB& scope,
             BigFloat64& D, const AlignedBufferC& workspace) const override;
};

// "EulerGamma - Brent-McMillan (refined): (n = 2^k)" or without " (refined)".
std::string euler_gamma_node_heading(bool refined, uint32_t k);

class EulerGammaNodeEvaluatorS final : public FormulaEvaluatorS {
public:
    // Exactly one is set.
    std::unique_ptr<Functions::BrentMcMillan_Refined_SwapFloatO> refined;
    std::unique_ptr<Functions::BrentMcMillan_SwapFloatO> original;

    EulerGammaNodeEvaluatorS(const SwapContext& context, bool refined, uint64_t words);
    ~EulerGammaNodeEvaluatorS() override;

    std::string heading() const;
    SwapFloatO<uint64_t> run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                             ConsoleStatus* progress, const VariableTableS& scope) const override;
};

}  // namespace kvp
