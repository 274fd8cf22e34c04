#include "formulas/euler_gamma_node.h"

#include <string>

#include "config/object.h"
#include "constants/gamma/euler_gamma_node_evaluator.h"
#include "core/raise.h"

namespace kvp::Formulas {

EulerGammaNode::EulerGammaNode(FormulaNode* parent, const ConfigNode& value) : FormulaNode(parent) {
    const Object& object = value.expect_object("EulerGamma");
    object.check_keys("EulerGamma", {"Algorithm"});
    static const std::string brent_refined = "brent-refined";
    const std::string& name = object.get_string_or("Algorithm", brent_refined);
    if (name != "brent-refined" && name != "brent-original") {
        throw_invalid_parameters("EulerGamma", "Algorithm must be \"brent-refined\" or \"brent-original\".");
    }
    refined = name == "brent-refined";
}

std::unique_ptr<FormulaEvaluatorB> EulerGammaNode::make_evaluator_b(uint64_t n, uint64_t tds) const {
    return std::make_unique<EulerGammaNodeEvaluatorB>(refined, n, tds);
}

std::unique_ptr<FormulaEvaluatorS> EulerGammaNode::make_evaluator_s(const SwapContext& context, uint64_t n) const {
    return std::make_unique<EulerGammaNodeEvaluatorS>(context, refined, n);
}

}  // namespace kvp::Formulas
