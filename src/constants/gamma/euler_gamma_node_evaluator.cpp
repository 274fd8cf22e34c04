/*
 * Adapts the two Brent-McMillan forms to the formula evaluators' interface, once in memory and
 * once in swap mode. Each constructor derives the exponent from the target words, builds one form
 * and takes over its size figures, so these are known before a run. The pointer that is set then
 * selects the form in heading() and run(), with no separate flag kept. A run prints the heading
 * first and leaves `separated` true for whatever prints next.
 */
#include "constants/gamma/euler_gamma_node_evaluator.h"

#include "constants/series/constant_node_evaluators.h"
#include "series/planning/series_estimator.h"
#include "swap/swap_float_o.h"

namespace kvp {

EulerGammaNodeEvaluatorB::EulerGammaNodeEvaluatorB(bool refined_form, uint64_t words, uint64_t tds) {
    // The exponent belongs to the original form; the refined one is planned one lower. Where it
    // comes out as 14, the original runs with n = 2^14 and the refined form with n = 2^13.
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

std::string euler_gamma_node_heading(bool refined, uint32_t k) {
    return std::string(refined ? "EulerGamma - Brent-McMillan (refined): (n = 2^" : "EulerGamma - Brent-McMillan: (n = 2^") +
           std::to_string(k) + ")";
}

std::string EulerGammaNodeEvaluatorB::heading() const {
    // A null `refined` is taken to mean that `original` is set, so the constructor must fill one
    // of the two. The k shown is the form's own, already lowered for the refined one.
    return refined ? euler_gamma_node_heading(true, refined->k) : euler_gamma_node_heading(false, original->k);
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

EulerGammaNodeEvaluatorS::EulerGammaNodeEvaluatorS(const SwapContext& context, bool refined_form, uint64_t words) {
    const uint32_t k = brent_mcmillan_exponent(words);
    // Both swap forms derive from BrentSwapFigures, so one pointer reads either. It points into
    // the object the member owns and is not needed past the constructor.
    const BrentSwapFigures* figures;
    if (refined_form) {
        refined = std::make_unique<Functions::BrentMcMillan_Refined_SwapFloatO>(context, k - 1, words);
        figures = refined.get();
    } else {
        original = std::make_unique<Functions::BrentMcMillan_SwapFloatO>(context, k, words);
        figures = original.get();
    }
    take_swap_figures(*this, figures->words, figures->scratch_bytes, figures->peak_bytes, figures->operand_bytes);
}

EulerGammaNodeEvaluatorS::~EulerGammaNodeEvaluatorS() {
    original.reset();
    refined.reset();
}

std::string EulerGammaNodeEvaluatorS::heading() const {
    return refined ? euler_gamma_node_heading(true, refined->k) : euler_gamma_node_heading(false, original->k);
}

// As in memory, the runs end with an empty line of their own.
SwapFloatO<uint64_t> EulerGammaNodeEvaluatorS::run(bool& separated, const SwapContext& context,
                                                   CheckpointManager& checkpoints, ConsoleStatus* progress,
                                                   const VariableTableS&) const {
    print_evaluator_heading(separated, context.event_log, progress, heading());
    // Cleared for the length of the run and set again after it returns; a run that throws leaves
    // it false.
    separated = false;
    SwapFloatO<uint64_t> value =
        refined ? refined->run(context, checkpoints, progress) : original->run(context, checkpoints, progress);
    separated = true;
    return value;
}

}  // namespace kvp
