/*
 * Computes one ArcSinlemn or ArcCoth term of a formula by delegating to a fused series object that
 * the evaluator owns. Construction builds that object and the heading text, then copies the
 * series' size figures into the base-class fields, so a caller can reserve memory before running
 * anything. run prints the heading and lets the series produce the value, into the caller's
 * destination in memory or as a returned far number in swap mode.
 */
#include "constants/series/constant_node_evaluators.h"

#include <utility>

#include "numbers/compute_context.h"
#include "swap/swap_float_o.h"

namespace kvp {

// A coefficient of 1 adds no prefix and -1 only a sign; other values are written out, zero
// included. So c = -1 with "ArcCoth" and "5" gives "- ArcCoth( 5 ):", and c = -4 gives "-4
// ArcCoth( 5 ):".
std::string term_node_heading(int64_t c, const char* function, const std::string& arguments) {
    std::string heading;
    if (c == -1) {
        heading = "- ";
    } else if (c != 1) {
        heading = std::to_string(c) + " ";
    }
    return heading + function + "( " + arguments + " ):";
}

template <class Fused>
TermNodeEvaluatorB<Fused>::TermNodeEvaluatorB(int64_t coefficient_in, std::unique_ptr<Fused> evaluator_in,
                                              std::string heading)
    : coefficient(coefficient_in), evaluator(std::move(evaluator_in)), heading_(std::move(heading)) {
    // Read through the member, because evaluator_in is null once it has been moved from.
    result_words = evaluator->evaluator().result_words;
    workspace_bytes = evaluator->evaluator().scratch_bytes;
}

// The variable table is ignored: the term's arguments were fixed at construction. D and the
// workspace must meet the two figures copied there.
template <class Fused>
void TermNodeEvaluatorB<Fused>::run(bool& separated, const ComputeContext& context, ConsoleStatus* sink,
                                    const VariableTableB&, BigFloat64& D, const AlignedBufferC& workspace) const {
    print_evaluator_heading(separated, context, sink, heading_);
    evaluator->evaluator().run(context, sink, D, workspace);
    separated = false;
}

// The template bodies are visible only here and the header declares these instantiations extern,
// so another fused type needs its own line in both places.
template class TermNodeEvaluatorB<FusedArcSinlemnB>;
template class TermNodeEvaluatorB<FusedArcCothB>;

// The coefficient goes both into the series, which multiplies by it, and into the heading, which
// only shows it; the two must agree.
ArcSinlemnNodeEvaluatorB::ArcSinlemnNodeEvaluatorB(int32_t power, uint64_t x, uint64_t y, int64_t coefficient,
                                                   uint64_t words, uint64_t tds)
    : TermNodeEvaluatorB(coefficient, std::make_unique<FusedArcSinlemnB>(x, y, coefficient, power, words, tds),
                         term_node_heading(coefficient, "ArcSinlemn", std::to_string(x) + "/" + std::to_string(y))) {}

ArcCothNodeEvaluatorB::ArcCothNodeEvaluatorB(int32_t power, uint64_t x, int64_t coefficient, uint64_t words,
                                             uint64_t tds)
    : TermNodeEvaluatorB(coefficient, std::make_unique<FusedArcCothB>(x, coefficient, power, words, tds),
                         term_node_heading(coefficient, "ArcCoth", std::to_string(x))) {}

void take_swap_figures(FormulaEvaluatorS& e, uint64_t words, uint64_t scratch_bytes, uint64_t peak_bytes,
                       uint64_t operand_bytes) {
    e.result_words = words;
    e.memory_bytes = scratch_bytes;
    e.far_peak_bytes = peak_bytes;
    e.far_held_bytes = operand_bytes;
}

// The word count comes from swap_series_words, not from the precision asked for, so the result
// size follows the series' own plan.
void take_swap_figures(FormulaEvaluatorS& e, const PsrEvaluatorS& series) {
    take_swap_figures(e, swap_series_words(series), series.scratch_bytes, series.peak_bytes, series.operand_bytes);
}

template <class Fused>
TermNodeEvaluatorS<Fused>::TermNodeEvaluatorS(int64_t coefficient_in, std::unique_ptr<Fused> evaluator_in,
                                              std::string heading)
    : coefficient(coefficient_in), evaluator(std::move(evaluator_in)), heading_(std::move(heading)) {
    take_swap_figures(*this, evaluator->evaluator());
}

template <class Fused>
SwapFloatO<uint64_t> TermNodeEvaluatorS<Fused>::run(bool& separated, const SwapContext& context,
                                                    CheckpointManager& checkpoints, ConsoleStatus* progress,
                                                    const VariableTableS&) const {
    print_evaluator_heading(separated, context.event_log, progress, heading_);
    // Cleared before the series runs, since its far number is returned directly.
    separated = false;
    return evaluator->evaluator().run(context, checkpoints, progress);
}

template class TermNodeEvaluatorS<FusedArcSinlemnS>;
template class TermNodeEvaluatorS<FusedArcCothS>;

ArcSinlemnNodeEvaluatorS::ArcSinlemnNodeEvaluatorS(const SwapContext& context, int32_t power, uint64_t x, uint64_t y,
                                                   int64_t coefficient, uint64_t words)
    : TermNodeEvaluatorS(coefficient, std::make_unique<FusedArcSinlemnS>(context, x, y, coefficient, power, words),
                         term_node_heading(coefficient, "ArcSinlemn", std::to_string(x) + "/" + std::to_string(y))) {}

ArcCothNodeEvaluatorS::ArcCothNodeEvaluatorS(const SwapContext& context, int32_t power, uint64_t x,
                                             int64_t coefficient, uint64_t words)
    : TermNodeEvaluatorS(coefficient, std::make_unique<FusedArcCothS>(context, x, coefficient, power, words),
                         term_node_heading(coefficient, "ArcCoth", std::to_string(x))) {}

}  // namespace kvp
