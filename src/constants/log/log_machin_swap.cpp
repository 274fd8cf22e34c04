// The first term of a formula is the running sum's start; every further one
// is summed into a far number of its own and folded in by one signed
// addition.
#include "constants/log/log_machin_swap.h"

#include <algorithm>

#include "checkpoint/checkpoint_manager.h"
#include "constants/series/swap_frames.h"
#include "constants/series/term_line.h"
#include "core/raise.h"
#include "functions/newton/progress_step.h"
#include "series/planning/series_runners.h"

namespace kvp {
namespace Functions {

namespace {

// One step number serves every further term; the index stored under "Term:" tells them apart, so
// the formula's length does not matter here.
constexpr uint64_t log_machin_last_step = 1;

}  // namespace

ArcCothAdd_Taylor_SwapFloatO::ArcCothAdd_Taylor_SwapFloatO(const SwapContext& context, uint64_t x_in, int64_t c,
                                                           uint64_t target)
    : FusedArcCothS(context, x_in, c, 1, target), words(target + 2) {
    // The two stages are the addition, with the new sum beside the term's value, and the term's
    // own series. The running sum passed in as T is not counted; the owner adds it.
    term_peak = std::max(8 * (words + swap_series_words(evaluator())), evaluator().peak_bytes);
}

// T is only read and the sum comes back as a new number, so the caller's checkpointed sum stays
// intact until this term is complete.
SwapFloatO<uint64_t> ArcCothAdd_Taylor_SwapFloatO::run(const SwapContext& context, CheckpointManager& checkpoints,
                                                       ConsoleStatus* sink, const SwapFloat<uint64_t>& T) const {
    print_term_line(context.event_log, sink, arccoth_term_line(x, coefficient));
    SwapFloatO<uint64_t> V = evaluator().run(context, checkpoints, sink);
    const ProgressStep step(context.event_log, sink, "Accumulate", "Accumulate...");
    const QuietStatus status(step.node(), ColorString{' ', "Adding: "});
    return SwapFloatO<uint64_t>::add(context, step.node(), T, V, evaluator().words);
}

Log_Machin_SwapFloatO Log_Machin_SwapFloatO::from_formula(const SwapContext& context, const LogMachinFormula& formula,
                                                          uint64_t target) {
    return Log_Machin_SwapFloatO(context, formula, target);
}

Log_Machin_SwapFloatO::Log_Machin_SwapFloatO(const SwapContext& context, uint64_t n, bool primary, uint64_t target)
    : Log_Machin_SwapFloatO(context, derived_log_formula(n, primary, target, "Log_Machin_SwapFloatO()"), target) {}

// The running sum of the terms so far is held while the next term's series
// runs.
Log_Machin_SwapFloatO::Log_Machin_SwapFloatO(const SwapContext& context, const LogMachinFormula& formula,
                                             uint64_t target) {
    // This has to precede both pairs[0] and formula.count - 1, which would wrap round for an empty
    // formula.
    if (formula.count == 0 || formula.count > LogMachinFormula::max_pairs) throw_unreachable();
    const LogMachinFormula::Pair& head = formula.pairs[0];
    first = std::make_unique<FusedArcCothS>(context, head.x, head.coefficient, 1, target);
    const PsrEvaluatorS& S0 = first->evaluator();
    words = swap_series_words(S0);
    scratch_bytes = S0.scratch_bytes;
    peak_bytes = S0.peak_bytes;
    operand_bytes = S0.operand_bytes;
    // prev follows the length of the running sum: the first term's series words at the start, then
    // target + 2 after each addition.
    uint64_t prev = words;
    terms.reset(formula.count - 1);
    for (uint64_t i = 1; i < formula.count; i++) {
        const ArcCothAdd_Taylor_SwapFloatO& term =
            terms.emplace_back(context, formula.pairs[i].x, formula.pairs[i].coefficient, target);
        const PsrEvaluatorS& S = term.evaluator();
        words = std::max(words, term.words);
        scratch_bytes = std::max(scratch_bytes, S.scratch_bytes);
        // words already includes this term here, so 8 * words bounds the running sum held while
        // the term runs.
        peak_bytes = std::max(peak_bytes, term.term_peak + 8 * words);
        // The last figure is the old sum together with this term's words: for a target of 1000 and
        // a first value of 1003 words, 8 * (1003 + 1002) = 16040 bytes.
        operand_bytes = std::max({operand_bytes, term.operand_bytes_beside(prev), 8 * (prev + term.words)});
        prev = term.words;
    }
}

SwapFloatO<uint64_t> Log_Machin_SwapFloatO::run(const SwapContext& context, CheckpointManager& checkpoints,
                                                ConsoleStatus* sink) const {
    const std::unique_ptr<StackFrame> frame =
        checkpoints.function_begin("Functions::Log_Machin_SwapFloatO::run()", log_machin_last_step);
    SwapFloatO<uint64_t> R;
    int64_t i = 1;
    // A run resumed in step 1 skips the first term, as its value is already part of the stored
    // sum. A formula of one pair returns here without opening a step.
    if (frame->get_step() == 0) {
        print_term_line(context.event_log, sink, arccoth_term_line(first->x, first->coefficient));
        R = first->evaluator().run(context, checkpoints, sink);
        print_blank_line(sink);
        if (terms.size() == 0) return R;
    }
    for (;;) {
        frame->begin_step(1);
        // A fresh pass stores i, while a resumed one gets the stored index back in its place. That
        // is why the range check stands after this line and before i is used as an index.
        frame->process_sL("Term:", i);
        // The running sum: the first term's value, then each term's sum.
        if (i < 1 || static_cast<uint64_t>(i) > terms.size()) {
            throw CheckpointObjectException("Log_Machin_SwapFloatO::run()", "Unknown checkpoint term.");
        }
        // i counts from 1, so term i is terms[i - 1] and the sum entering it was made by the term
        // before, terms[i - 2]. For i = 3 that is terms[1]; for i = 1 it is the first term, which
        // lives outside the array.
        const uint64_t sum_words =
            i == 1 ? first->evaluator().words : terms[static_cast<uint64_t>(i) - 2].evaluator().words;
        // On a resumed run R is still empty and the sum comes from the checkpoint. The commit
        // below precedes the term's series, so an interruption repeats at most this one term.
        SwapFloatO<uint64_t>& T = keep_swap_float(*frame, context, "T", 0, R, ObjectFigure::precision(sum_words));
        frame->commit_checkpoint();
        R = terms[static_cast<uint64_t>(i) - 1].run(context, checkpoints, sink, T);
        print_blank_line(sink);
        // With three further terms, i = 3 runs terms[2], then becomes 4 and ends the loop; the
        // last sum is returned without another checkpoint.
        if (static_cast<uint64_t>(++i) > terms.size()) return R;
    }
}

}  // namespace Functions
}  // namespace kvp
