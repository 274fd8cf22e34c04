#include "constants/e/e_evaluators.h"
#include "constants/e/e_taylor.h"

namespace kvp {

ENodeEvaluatorB::ENodeEvaluatorB(int32_t power, uint64_t words, uint64_t tds)
    : e(std::make_unique<e_Taylor_BigFloatR>(power == -1, power, words, tds)) {
    result_words = e->result_words();
    workspace_bytes = e->scratch_bytes();
}

void ENodeEvaluatorB::run(bool& separated, const ComputeContext& context, ConsoleStatus* sink, const VariableTableB&,
                          BigFloat64& D, const AlignedBufferC& workspace) const {
    print_evaluator_heading(separated, context, sink, e->series.alternating ? "e - exp(-1):" : "e - exp(1)");
    e->run(context, sink, D, workspace);
    separated = false;
}

SeriesETaylorNodeEvaluatorB::SeriesETaylorNodeEvaluatorB(bool alternating, int32_t power, int64_t coefP,
                                                         int64_t coefQ, uint64_t coefD, uint64_t words, uint64_t tds)
    : series(alternating, words) {
    plan_series_memory(record, series, power, static_cast<uint64_t>(coefP), static_cast<uint64_t>(coefQ), coefD, words,
                       tds);
    result_words = record.words;
    workspace_bytes = record.bytes;
}

void SeriesETaylorNodeEvaluatorB::run(bool& separated, const ComputeContext& context, ConsoleStatus* sink,
                                      const VariableTableB&, BigFloat64& D, const AlignedBufferC& workspace) const {
    record.run(context, sink, D, workspace);
    separated = false;
}

}  // namespace kvp
