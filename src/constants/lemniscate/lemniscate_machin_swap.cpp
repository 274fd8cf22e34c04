/*
 * Adds two ArcSinlemn terms over far numbers, with one checkpoint between them. A fresh run
 * evaluates the first term and hands it to the frame as T0; the second term and the addition
 * follow, and a resumed run joins at that point. The constructor plans both series and counts the
 * first value on top of what the second series needs.
 */
#include "constants/lemniscate/lemniscate_machin_swap.h"

#include <algorithm>
#include <memory>

#include "checkpoint/checkpoint_manager.h"
#include "constants/lemniscate/lemniscate_machin.h"
#include "constants/series/swap_frames.h"
#include "constants/series/term_line.h"
#include "functions/newton/progress_step.h"
#include "series/planning/series_runners.h"

namespace kvp {
namespace Functions {

namespace {

// The single stored step is the one in which T0 is held.
constexpr uint64_t lemniscate_last_step = 1;

// The line is printed before the series starts, so it stands above the series' own output. A
// resumed run prints it for the second term alone.
SwapFloatO<uint64_t> announced_term(const FusedArcSinlemnS& term, const SwapContext& context,
                                    CheckpointManager& checkpoints, ConsoleStatus* sink) {
    print_term_line(context.event_log, sink, arcsinlemn_term_line(term.x, term.y, term.coefficient));
    return term.evaluator().run(context, checkpoints, sink);
}

}  // namespace

Lemniscate_Machin_SwapFloatO::Lemniscate_Machin_SwapFloatO(const SwapContext& context, uint64_t x1, uint64_t y1,
                                                           int64_t c1, uint64_t x2, uint64_t y2, int64_t c2,
                                                           uint64_t target)
    : first(context, x1, y1, c1, 1, target), second(context, x2, y2, c2, 1, target) {
    const PsrEvaluatorS& S1 = first.evaluator();
    const PsrEvaluatorS& S2 = second.evaluator();
    // The sum is formed at the second series' precision, so that series' size stands for the
    // result's.
    words = swap_series_words(S2);
    scratch_bytes = std::max(S1.scratch_bytes, S2.scratch_bytes);
    // The first value lies in far memory while the second series runs. With peaks of 100 and 90
    // and a first value of 20, the figure is max(100, 90 + 20) = 110. Working memory above has no
    // such addend.
    peak_bytes = std::max(S1.peak_bytes, S2.peak_bytes + 8 * swap_series_words(S1));
    operand_bytes = std::max(S1.operand_bytes, S2.operand_bytes + 8 * swap_series_words(S1));
}

SwapFloatO<uint64_t> Lemniscate_Machin_SwapFloatO::run(const SwapContext& context, CheckpointManager& checkpoints,
                                                       ConsoleStatus* sink) const {
    const std::unique_ptr<StackFrame> frame =
        checkpoints.function_begin("Functions::Lemniscate_Machin_SwapFloatO::run()", lemniscate_last_step);
    SwapFloatO<uint64_t> R;
    // When the run resumes at step 1, R stays empty here and T0 is taken from the frame's record.
    if (frame->get_step() == 0) {
        R = announced_term(first, context, checkpoints, sink);
        print_blank_line(sink);
    }
    frame->begin_step(1);
    SwapFloatO<uint64_t>& T0 =
        keep_swap_float(*frame, context, "T0", 0, R, ObjectFigure::precision(first.evaluator().words));
    // Must come after T0 is handed over and before the second series starts; an interruption in
    // that series then leaves the first term stored.
    frame->commit_checkpoint();
    // T0 refers to the number kept with the frame, so R is free to take the second term and then
    // the sum.
    R = announced_term(second, context, checkpoints, sink);
    {
        const ProgressStep step(context.event_log, sink, "Accumulate", "Accumulate...");
        const QuietStatus status(step.node(), ColorString{' ', "Adding: "});
        R = SwapFloatO<uint64_t>::add(context, step.node(), T0, R, second.evaluator().words);
    }
    print_blank_line(sink);
    return R;
}

Lemniscate_Gauss_SwapFloatO::Lemniscate_Gauss_SwapFloatO(const SwapContext& context, uint64_t target)
    : Lemniscate_Machin_SwapFloatO(context, 1, 2, 8, 7, 23, 4, target) {}

Lemniscate_Sebah_SwapFloatO::Lemniscate_Sebah_SwapFloatO(const SwapContext& context, uint64_t target)
    : Lemniscate_Machin_SwapFloatO(context, 2, 3, 8, 7, 137, -4, target) {}

}  // namespace Functions
}  // namespace kvp
