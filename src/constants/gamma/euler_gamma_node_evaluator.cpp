#include "constants/gamma/euler_gamma_node_evaluator.h"

#include "series/planning/series_estimator.h"

namespace kvp {

EulerGammaNodeEvaluatorB::EulerGammaNodeEvaluatorB(bool refined_form, uint64_t words, uint64_t tds) {
    const uint32_t k = brent_mcmillan_exponent(words);
    if (refined_form) {
        refined = std::make_unique<BrentMcMillan_Refined_BigFloatR>(k - 1, words, tds);
        result_words = refined->result_words;
        workspace_bytes = refined->scratch_bytes;
    } else {
        original = std::make_unique<BrentMcMillan_BigFloatR>(k, words, tds);
        result_words = original->result_words;
        workspace_bytes = original->scratch_bytes;
    }
}

// The plain form first, then the refined one.
EulerGammaNodeEvaluatorB::~EulerGammaNodeEvaluatorB() {
    original.reset();
    refined.reset();
}

std::string EulerGammaNodeEvaluatorB::heading() const {
    if (refined) return "EulerGamma - Brent-McMillan (refined): (n = 2^" + std::to_string(refined->k) + ")";
    return "EulerGamma - Brent-McMillan: (n = 2^" + std::to_string(original->k) + ")";
}

// The sums end with an empty line of their own.
void EulerGammaNodeEvaluatorB::run(bool& separated, const ComputeContext& context, ConsoleStatus* sink,
                                   const VariableTableB&, BigFloat64& D, const AlignedBufferC& workspace) const {
    print_evaluator_heading(separated, context, sink, heading());
    if (refined) {
        refined->run(context, sink, D, workspace);
    } else {
        original->run(context, sink, D, workspace);
    }
    separated = true;
}

}  // namespace kvp
