#include "constants/pi/pi_evaluator.h"
#include "constants/pi/pi_series.h"

namespace kvp {

namespace {

std::unique_ptr<Pi_Series_BigFloatR> planned_series(bool chudnovsky, bool reciprocal, uint64_t words, uint64_t tds) {
    if (chudnovsky) return std::make_unique<FusedPiChudnovskyB>(reciprocal, words, tds, false);
    return std::make_unique<FusedPiRamanujanB>(reciprocal, words, tds, false);
}

}  // namespace

PiEvaluatorB::PiEvaluatorB(bool chudnovsky_in, int32_t power, uint64_t words, uint64_t tds)
    : chudnovsky(chudnovsky_in), pi(planned_series(chudnovsky_in, power == -1, words, tds)) {
    result_words = pi->result_words;
    workspace_bytes = pi->scratch_bytes;
}

void PiEvaluatorB::run(bool& separated, const ComputeContext& context, ConsoleStatus* sink, const VariableTableB&,
                       BigFloat64& D, const AlignedBufferC& workspace) const {
    print_evaluator_heading(separated, context, sink,
                            chudnovsky ? "Pi - Chudnovsky (1988):" : "Pi - Ramanujan (1910):");
    pi->run(context, sink, D, workspace);
    separated = false;
}

}  // namespace kvp
