#include "constants/zeta3/zeta3_catalan_evaluators.h"

namespace kvp {

namespace {

template <class Fused>
std::unique_ptr<PsrEvaluatorB> planned(int32_t power, uint64_t words, uint64_t tds) {
    return std::make_unique<Fused>(power, words, tds);
}

// The heading, the series, the flag.
void run_series(const char* heading, const PsrEvaluatorB& series, bool& fresh, const ComputeContext& context,
                ConsoleStatus* sink, BigFloat64& D, const AlignedBufferC& workspace) {
    print_evaluator_heading(fresh, context, sink, heading);
    series.run(context, sink, D, workspace);
    fresh = false;
}

}  // namespace

Zeta3EvaluatorB::Zeta3EvaluatorB(bool wedeniwski_in, int32_t power, uint64_t words, uint64_t tds)
    : wedeniwski(wedeniwski_in),
      series(wedeniwski_in ? planned<FusedZeta3WedeniwskiB>(power, words, tds)
                           : planned<FusedZeta3AZ1B>(power, words, tds)) {
    result_words = series->result_words;
    scratch_bytes = series->scratch_bytes;
}

void Zeta3EvaluatorB::run(bool& fresh, const ComputeContext& context, ConsoleStatus* sink, EvaluationState&,
                          BigFloat64& D, const AlignedBufferC& workspace) const {
    run_series(wedeniwski ? "Zeta(3) - Wedeniwski (1998):" : "Zeta(3) - Amdeberhan-Zeilberger (1997):", *series,
               fresh, context, sink, D, workspace);
}

CatalanEvaluatorB::CatalanEvaluatorB(bool short_form_in, int32_t power, uint64_t words, uint64_t tds)
    : short_form(short_form_in),
      series(short_form_in ? planned<FusedCatalanPilehroodShortB>(power, words, tds)
                           : planned<FusedCatalanPilehroodLongB>(power, words, tds)) {
    result_words = series->result_words;
    scratch_bytes = series->scratch_bytes;
}

void CatalanEvaluatorB::run(bool& fresh, const ComputeContext& context, ConsoleStatus* sink, EvaluationState&,
                            BigFloat64& D, const AlignedBufferC& workspace) const {
    run_series(short_form ? "Catalan - Pilehrood (2010-short):" : "Catalan - Pilehrood (2010-long):", *series, fresh,
               context, sink, D, workspace);
}

}  // namespace kvp
