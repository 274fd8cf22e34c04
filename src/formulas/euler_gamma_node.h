// The formula function "EulerGamma": the Euler-Mascheroni constant by
// Brent-McMillan, {Algorithm : "brent-refined" (default) or
// "brent-original"}; it has no reciprocal, so no Power key.
#pragma once

#include <cstdint>
#include <memory>

#include "formulas/formula_node.h"

namespace kvp::Formulas {

class EulerGammaNode final : public FormulaNode {
public:
    bool refined = true;

    EulerGammaNode(FormulaNode* parent, const ConfigNode& value);
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override;
    std::unique_ptr<FormulaEvaluatorS> make_evaluator_s(const SwapContext& context, uint64_t n) const override;
};

}  // namespace kvp::Formulas
