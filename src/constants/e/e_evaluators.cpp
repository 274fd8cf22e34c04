/*
 * Adapts the e series objects to the interface of formula evaluators. Construction plans the sum
 * and publishes the result size and memory figures, from which the caller provides for a later
 * run. In memory the value goes into the caller's destination, while in swap mode it is returned
 * as a new far number.
 */
#include "constants/e/e_evaluators.h"
#include "constants/e/e_taylor.h"
#include "constants/series/constant_node_evaluators.h"
#include "swap/swap_float_o.h"

namespace kvp {

namespace {

const char* e_node_heading(bool alternating) { return alternating ? "e - exp(-1):" : "e - exp(1)"; }

}  // namespace

// Power -1 selects the alternating series, so the inversion of the plain series is never asked for
// here. Powers other than 1 and -1 are refused by the constructor of e.
ENodeEvaluatorB::ENodeEvaluatorB(int32_t power, uint64_t words, uint64_t tds)
    : e(std::make_unique<e_Taylor_BigFloatR>(power == -1, power, words, tds)) {
    result_words = e->result_words();
    workspace_bytes = e->scratch_bytes();
}

void ENodeEvaluatorB::run(bool& separated, const ComputeContext& context, ConsoleStatus* sink, const VariableTableB&,
                          BigFloat64& D, const AlignedBufferC& workspace) const {
    print_evaluator_heading(separated, context, sink, e_node_heading(e->series.alternating));
    e->run(context, sink, D, workspace);
    separated = false;
}

ENodeEvaluatorS::ENodeEvaluatorS(const SwapContext& context, int32_t power, uint64_t words)
    : e(std::make_unique<e_Taylor_SwapFloatO>(context, power == -1, power, words)) {
    take_swap_figures(*this, e->words(), e->scratch_bytes(), e->peak_bytes(), e->operand_bytes());
}

SwapFloatO<uint64_t> ENodeEvaluatorS::run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                                          ConsoleStatus* progress, const VariableTableS&) const {
    print_evaluator_heading(separated, context.event_log, progress, e_node_heading(e->series.alternating));
    // Cleared before the sum, since the value is returned directly from the call.
    separated = false;
    return e->run(context, checkpoints, progress);
}

SeriesETaylorNodeEvaluatorB::SeriesETaylorNodeEvaluatorB(bool alternating, int32_t power, int64_t coefP,
                                                         int64_t coefQ, uint64_t coefD, uint64_t words, uint64_t tds)
    : series(alternating, words) {
    // The casts keep the bits of the signed coefficients, so -1 is passed on as 2^64 - 1. The
    // series is already built here, as the record will point at it.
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
