// Logarithms of integers by Machin-like formulas in swap mode: the ArcCoth
// term added onto a far running sum, and the formula evaluator
// Log_Machin_SwapFloatO with the figures its owner reserves memory and far
// memory from (the first term is the result's start, each further one is
// evaluated beside the running sum and added). The terms' signs travel in
// their series' coefficients.
//
// Log_Machin_SwapFloatO's run is a checkpoint step machine: before each
// further term it stores the term's index ("Term:") and the running sum
// ("T"), so a resumed run restarts at that term.
#pragma once

#include <cstdint>
#include <memory>

#include "constants/log/log_machin.h"
#include "numbers/swap_context.h"
#include "series/planning/swap_series_evaluators.h"

namespace kvp {

class CheckpointManager;
class ConsoleStatus;

namespace Functions {

// c ArcCoth(x) added onto a running sum of target + 2 words. Its own
// `words` hides its evaluator part's (evaluator()).
class ArcCothAdd_Taylor_SwapFloatO final : public FusedArcCothS {
public:
    uint64_t words;      // target + 2
    uint64_t term_peak;  // the term's series, or the sum and the term side by side

    ArcCothAdd_Taylor_SwapFloatO(const SwapContext& context, uint64_t x, int64_t c, uint64_t target);

    // The far bytes a checkpoint holds while the term's series runs beside
    // a running sum of `held` words.
    uint64_t operand_bytes_beside(uint64_t held) const { return evaluator().operand_bytes + 8 * held; }

    // T + c ArcCoth(x) to the target as a new far number, after the term
    // line on the sink and in the log; the addition as the step
    // "Accumulate...". No blank line and no checkpoint of its own.
    SwapFloatO<uint64_t> run(const SwapContext& context, CheckpointManager& checkpoints, ConsoleStatus* sink,
                             const SwapFloat<uint64_t>& T) const;
};

using ArcCothEvaluatorArrayS = TermArray<ArcCothAdd_Taylor_SwapFloatO>;

class Log_Machin_SwapFloatO {
public:
    std::unique_ptr<FusedArcCothS> first;
    ArcCothEvaluatorArrayS terms;  // the further pairs, in formula order
    uint64_t words = 0;
    uint64_t scratch_bytes = 0;
    uint64_t peak_bytes = 0;
    uint64_t operand_bytes = 0;

    static Log_Machin_SwapFloatO from_formula(const SwapContext& context, const LogMachinFormula& formula,
                                              uint64_t target);
    // log n by its primary or secondary formula derived for the target; a
    // derivation failure is AlgorithmFailedException
    // ("Log_Machin_SwapFloatO()", its text).
    Log_Machin_SwapFloatO(const SwapContext& context, uint64_t n, bool primary, uint64_t target);

    Log_Machin_SwapFloatO(const Log_Machin_SwapFloatO&) = delete;
    Log_Machin_SwapFloatO& operator=(const Log_Machin_SwapFloatO&) = delete;

    // The formula's sum to the target as a new far number: each term's line,
    // its run and a blank line. A stored term index the formula does not
    // have: InvalidParametersException ("Log_Machin_SwapFloatO::run()",
    // "Unknown checkpoint term.").
    SwapFloatO<uint64_t> run(const SwapContext& context, CheckpointManager& checkpoints, ConsoleStatus* sink) const;

private:
    Log_Machin_SwapFloatO(const SwapContext& context, const LogMachinFormula& formula, uint64_t target);
};

}  // namespace Functions
}  // namespace kvp
