/*
 * Evaluates 2 Pi / AGM(1, sqrt(2)) in memory. Pi is summed into D with the whole workspace at its
 * disposal and doubled there; then the mean takes the front of the workspace, and the inverse
 * root, the AGM and the division follow one another in the space behind it. The constructor sizes
 * the workspace as the largest of these phases, so a changed order in run() needs changed sizes.
 */
#include "constants/lemniscate/agm_pi_formula.h"

#include <algorithm>

#include "core/raise.h"
#include "core/sizes.h"
#include "functions/newton/progress_step.h"
#include "functions/roots/root_drivers.h"
#include "platform/memory/aligned_buffer.h"
#include "series/planning/series_runners.h"

namespace kvp {

// Doubling either operand may carry into one more word.
AgmPiFormulaB::AgmPiFormulaB(uint64_t words_in, uint64_t tds)
    : words(words_in),
      pi(true, 1, words_in, tds),
      invsqrt(words_in, tds),
      agm(words_in, tds),
      division(words_in, tds) {
    mean_words = round_up_8(std::max(invsqrt.result_words + 1, agm.operand_words));
    quotient_words = round_up_8(division.result_words);
    result_words = std::max({pi.result_words + 1, words + 2});
    const uint64_t root_bytes = 8 * invsqrt.workspace_words + invsqrt.scratch_bytes;
    const uint64_t quotient_bytes = 8 * quotient_words + 8 * division.workspace_words + division.scratch_bytes;
    // Pi's need stands alone because its run ends before the mean is cut; the other three phases
    // each have the mean beside them.
    workspace_bytes = std::max(pi.workspace_bytes,
                             8 * mean_words + std::max({root_bytes, agm.workspace_bytes, quotient_bytes}));
}

void AgmPiFormulaB::run(bool& separated, const ComputeContext& context, ConsoleStatus* sink,
                        const VariableTableB& scope, BigFloat64& D, const AlignedBufferC& workspace) const {
    if (workspace.bytes < workspace_bytes) {
        throw_buffer_too_small("AgmPiFormulaB::run()", workspace.bytes, workspace_bytes);
    }
    pi.run(separated, context, sink, scope, D, workspace);
    D.mul_uW(context, 2);

    // A copy of the handle: each cut_number moves `rest` past the block it hands out, while
    // `workspace` keeps its start.
    AlignedBufferC rest = workspace;
    BigFloat64 X = cut_number(rest, mean_words);
    InvSqrt_BigFloatR<uint64_t>::spawn(invsqrt, context, sink, X, 2, words, rest);
    // 2 times 1/sqrt(2) is sqrt(2), which the AGM then replaces in the same block.
    X.mul_uW(context, 2);
    {
        const ProgressStep step(context, sink, "AGM(1,x)", "AGM(1,x)...");
        agm.run(context, step.node(), X, words, rest);
    }

    BigFloat64 Q = cut_number(rest, quotient_words);
    division.spawn(context, sink, Q, D, X, rest);
    D.set_BigFloat(words, context, Q);
    separated = false;
}

}  // namespace kvp
