#include "constants/zeta3/zeta3_catalan_evaluators.h"

#include <utility>

namespace kvp {

namespace {

template <class Chosen, class Other>
std::unique_ptr<PsrEvaluatorB> planned(bool choice, int32_t power, uint64_t words, uint64_t tds) {
    if (choice) return std::make_unique<Chosen>(power, words, tds);
    return std::make_unique<Other>(power, words, tds);
}

}  // namespace

ChosenSeriesEvaluatorB::ChosenSeriesEvaluatorB(bool choice_in, std::unique_ptr<PsrEvaluatorB> series_in,
                                               const char* chosen, const char* other)
    : choice(choice_in), series(std::move(series_in)), heading_(choice_in ? chosen : other) {
    result_words = series->result_words;
    workspace_bytes = series->scratch_bytes;
}

void ChosenSeriesEvaluatorB::run(bool& separated, const ComputeContext& context, ConsoleStatus* sink,
                                 const VariableTableB&, BigFloat64& D, const AlignedBufferC& workspace) const {
    print_evaluator_heading(separated, context, sink, heading_);
    series->run(context, sink, D, workspace);
    separated = false;
}

Zeta3EvaluatorB::Zeta3EvaluatorB(bool wedeniwski, int32_t power, uint64_t words, uint64_t tds)
    : ChosenSeriesEvaluatorB(wedeniwski,
                             planned<FusedZeta3WedeniwskiB, FusedZeta3AZ1B>(wedeniwski, power, words, tds),
                             "Zeta(3) - Wedeniwski (1998):", "Zeta(3) - Amdeberhan-Zeilberger (1997):") {}

CatalanEvaluatorB::CatalanEvaluatorB(bool short_form, int32_t power, uint64_t words, uint64_t tds)
    : ChosenSeriesEvaluatorB(
          short_form,
          planned<FusedCatalanPilehroodShortB, FusedCatalanPilehroodLongB>(short_form, power, words, tds),
          "Catalan - Pilehrood (2010-short):", "Catalan - Pilehrood (2010-long):") {}

}  // namespace kvp
