#include "constants/series/constant_node_evaluators.h"

#include <utility>

#include "numbers/compute_context.h"

namespace kvp {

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
    result_words = evaluator->evaluator().result_words;
    workspace_bytes = evaluator->evaluator().scratch_bytes;
}

template <class Fused>
void TermNodeEvaluatorB<Fused>::run(bool& separated, const ComputeContext& context, ConsoleStatus* sink,
                                    const VariableTableB&, BigFloat64& D, const AlignedBufferC& workspace) const {
    print_evaluator_heading(separated, context, sink, heading_);
    evaluator->evaluator().run(context, sink, D, workspace);
    separated = false;
}

template class TermNodeEvaluatorB<FusedArcSinlemnB>;
template class TermNodeEvaluatorB<FusedArcCothB>;

ArcSinlemnNodeEvaluatorB::ArcSinlemnNodeEvaluatorB(int32_t power, uint64_t x, uint64_t y, int64_t coefficient,
                                                   uint64_t words, uint64_t tds)
    : TermNodeEvaluatorB(coefficient, std::make_unique<FusedArcSinlemnB>(x, y, coefficient, power, words, tds),
                         term_node_heading(coefficient, "ArcSinlemn", std::to_string(x) + "/" + std::to_string(y))) {}

ArcCothNodeEvaluatorB::ArcCothNodeEvaluatorB(int32_t power, uint64_t x, int64_t coefficient, uint64_t words,
                                             uint64_t tds)
    : TermNodeEvaluatorB(coefficient, std::make_unique<FusedArcCothB>(x, coefficient, power, words, tds),
                         term_node_heading(coefficient, "ArcCoth", std::to_string(x))) {}

}  // namespace kvp
