/*
 * Adapts the two pi series to the constant evaluators, once in memory and once in swap mode. Each
 * constructor plans the chosen series and publishes its size figures, and run prints a heading and
 * hands the work to that plan. Neither run reads the variable table.
 */
#include "constants/pi/pi_evaluator.h"
#include "constants/pi/pi_series.h"
#include "constants/series/constant_node_evaluators.h"

namespace kvp {

namespace {

// The caller gets sole ownership of the plan; the choice of series is fixed from here on.
std::unique_ptr<Pi_Series_BigFloatR> planned_series(bool chudnovsky, bool reciprocal, uint64_t words, uint64_t tds) {
    if (chudnovsky) return std::make_unique<FusedPiChudnovskyB>(reciprocal, words, tds, false);
    return std::make_unique<FusedPiRamanujanB>(reciprocal, words, tds, false);
}

std::unique_ptr<Functions::Pi_Series_SwapFloatO> planned_swap_series(const SwapContext& context, bool chudnovsky,
                                                                     bool reciprocal, uint64_t words) {
    if (chudnovsky) return std::make_unique<FusedPiChudnovskyS>(context, reciprocal, words, false);
    return std::make_unique<FusedPiRamanujanS>(context, reciprocal, words, false);
}

const char* pi_node_heading(bool chudnovsky) {
    return chudnovsky ? "Pi - Chudnovsky (1988):" : "Pi - Ramanujan (1910):";
}

}  // namespace

// Only power -1 asks for the reciprocal; any other value plans the series with that flag off.
PiEvaluatorB::PiEvaluatorB(bool chudnovsky_in, int32_t power, uint64_t words, uint64_t tds)
    : chudnovsky(chudnovsky_in), pi(planned_series(chudnovsky_in, power == -1, words, tds)) {
    result_words = pi->result_words;
    // run passes its workspace on to the series, so this figure is the scratch size the plan asks
    // for.
    workspace_bytes = pi->scratch_bytes;
}

void PiEvaluatorB::run(bool& separated, const ComputeContext& context, ConsoleStatus* sink, const VariableTableB&,
                       BigFloat64& D, const AlignedBufferC& workspace) const {
    print_evaluator_heading(separated, context, sink, pi_node_heading(chudnovsky));
    pi->run(context, sink, D, workspace);
    separated = false;
}

PiEvaluatorS::PiEvaluatorS(const SwapContext& context, bool chudnovsky_in, int32_t power, uint64_t words)
    : chudnovsky(chudnovsky_in), pi(planned_swap_series(context, chudnovsky_in, power == -1, words)) {
    // Reads the finished plan, so it has to follow the initialisation of pi.
    take_swap_figures(*this, pi->words(), pi->scratch_bytes, pi->peak_bytes, pi->operand_bytes);
}

SwapFloatO<uint64_t> PiEvaluatorS::run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                                       ConsoleStatus* progress, const VariableTableS&) const {
    print_evaluator_heading(separated, context.event_log, progress, pi_node_heading(chudnovsky));
    // Cleared before the series starts, because its result is returned directly.
    separated = false;
    return pi->run(context, checkpoints, progress);
}

}  // namespace kvp
