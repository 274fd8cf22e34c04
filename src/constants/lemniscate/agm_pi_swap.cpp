/*
 * Evaluates 2 Pi / AGM(1, sqrt(2)) over far numbers so that an interrupted run can go on. Control
 * falls through from the stored step: a fresh run forms 2 Pi, step 1 keeps it and forms the mean,
 * step 2 keeps both and divides. The constructor plans the same operations beforehand and takes
 * its figures from the largest of them.
 */
#include "constants/lemniscate/agm_pi_swap.h"

#include <algorithm>
#include <memory>

#include "checkpoint/checkpoint_manager.h"
#include "constants/series/node_evaluators.h"
#include "constants/series/swap_frames.h"
#include "functions/newton/progress_step.h"

namespace kvp {

namespace {

constexpr uint64_t agm_pi_last_step = 2;

}  // namespace

// Each step's far layout with 2 Pi (its top target + 2 words and four spare)
// held beside it; the AGM holds two means of that size besides its roots.
AgmPiFormulaS::AgmPiFormulaS(const SwapContext& context, uint64_t target_in)
    : target(target_in),
      pi(context, false, target_in, false),
      invsqrt(context, target_in),
      agm(context, target_in),
      division(context, target_in) {
    SwapInvsqrtLayout<uint64_t> root;
    plan_swap_memory<uint64_t>(root, context, target);
    SwapInvsqrtLayout<uint64_t> mean_root;
    plan_swap_invsqrt_float_memory<uint64_t>(mean_root, context, target + 2);
    SwapDivisionLayout<uint64_t> quotient;
    plan_swap_newton_memory<uint64_t>(quotient, context, target);
    // The bytes of one held number: for a target of 1000 words, 8 * 1006 = 8048.
    const uint64_t held = 8 * (target + 6);
    words = quotient.result_words;
    scratch_bytes = std::max({pi.scratch_bytes, root.ram, mean_root.ram, quotient.ram});
    // In order: Pi's own series; Pi beside its double while that is formed; 2 Pi beside the
    // inverse root; 2 Pi and the AGM's two means beside a root at target + 2 words; 2 Pi beside
    // the division.
    peak_bytes = std::max({pi.peak_bytes, 8 * pi.words() + held, held + root.far, 3 * held + mean_root.far,
                           held + quotient.far});
    operand_bytes = std::max({pi.operand_bytes, 8 * pi.words() + held, 3 * held});
}

SwapFloatO<uint64_t> AgmPiFormulaS::run(bool& fresh, const SwapContext& context, CheckpointManager& checkpoints,
                                        ConsoleStatus* sink) const {
    const std::unique_ptr<StackFrame> frame = checkpoints.function_begin("AgmPiFormulaS::run()", agm_pi_last_step);
    const uint64_t resumed = frame->get_step();
    SwapFloatO<uint64_t> twice_pi;
    SwapFloatO<uint64_t> mean;
    // Stays null when the run resumes at step 2, since the block that sets it is skipped.
    SwapFloatO<uint64_t>* pi2 = nullptr;
    if (resumed == 0) {
        print_evaluator_heading(fresh, context.event_log, sink, "Pi - Chudnovsky (1988):");
        fresh = false;
        const SwapFloatO<uint64_t> value = pi.evaluator().run(context, checkpoints, sink);
        twice_pi = SwapFloatO<uint64_t>::set_mul_uW(context, nullptr, value, 2, target);
    }
    if (resumed <= 1) {
        frame->begin_step(1);
        // On a resume at step 1 twice_pi is still empty, and the number comes from the frame's
        // record instead.
        pi2 = &keep_swap_float(*frame, context, "Pi2", 0, twice_pi);
        // Committed before the root and the AGM start, so an interruption there does not cost the
        // Pi series again.
        frame->commit_checkpoint();
        {
            // The block ends the root's life before the AGM starts, which needs far memory for
            // roots of its own.
            const SwapFloatO<uint64_t> root = InvSqrt_SwapFloatO<uint64_t>::progress(invsqrt, context, sink, 2, target);
            mean = SwapFloatO<uint64_t>::set_mul_uW(context, nullptr, root, 2, target);
        }
        const ProgressStep step(context.event_log, sink, "AGM(1,x)", "AGM(1,x)...");
        agm.run(context, checkpoints, step.node(), mean, target);
    }
    frame->begin_step(2);
    // On a resume at step 2 neither 2 Pi nor the mean was formed in this run, so both operands
    // come from the frame. The order, 2 Pi first and the mean at index 1, must stay the same for
    // both paths.
    SwapFloatO<uint64_t>& D = checkpoint_swap_float(*frame, *context.far_allocator, resumed == 2 ? nullptr : pi2);
    SwapFloatO<uint64_t>& X = keep_swap_float(*frame, context, "AGM", 1, mean);
    frame->commit_checkpoint();
    fresh = false;
    return division.large(context, sink, D, X);
}

}  // namespace kvp
