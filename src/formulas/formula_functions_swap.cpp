// The swap-mode runs of the function actions. Those with an operand of their
// own keep it in a checkpoint frame before the function runs, so a resumed
// run never evaluates the operand again; those whose library function keeps
// its own frames only mark their step and let that function resume itself.
#include <memory>
#include <utility>

#include "checkpoint/checkpoint_manager.h"
#include "constants/series/swap_frames.h"
#include "core/exceptions.h"
#include "formulas/formula_functions.h"
#include "formulas/load_variable_evaluators.h"
#include "platform/system/status_nodes.h"
#include "series/planning/series_runners.h"

namespace kvp {

// Named: the files of a library share translation units.
namespace function_swap_runs {

using Frame = std::unique_ptr<StackFrame>;

// A negative radicand would otherwise be read as a huge word.
uint64_t swap_radicand(const char* name, int64_t g) {
    // Zero passes the test and goes on to the library function as 0. Without the test, -4 would
    // turn into 18446744073709551612 in the cast below.
    if (g < 0) throw ArithmeticException(name, "Square root of negative number.");
    return static_cast<uint64_t>(g);
}

// The AGM steps show their label at once, before the first iteration.
void show_swap_label(const FormulaStep& step) {
    // A step may carry no status node, in which case there is no label to show.
    if (step.node() != nullptr) step.node()->update(0);
}

// x times the word w with all of x's words: in place when its storage has
// room for the carry word, else in new storage.
SwapFloatO<uint64_t> times_word(const SwapContext& context, StatusNode* node, SwapFloatO<uint64_t> x, uint64_t w) {
    // T is added as it stands while AL and L are scaled by 8, so the comparison is in bytes. With
    // L = 100 and T = 0 the in-place branch needs AL of at least 101, the extra word being for the
    // carry; with AL = 100 new storage is taken.
    if (x.AL * sizeof(uint64_t) >= x.T + (x.L + 1) * sizeof(uint64_t)) {
        x.mul_udw(context, node, w);
        return x;
    }
    // The last argument asks for as many words as x has, so this branch gives up no precision
    // against the in-place one.
    return SwapFloatO<uint64_t>::set_mul_uW(context, node, x, w, x.L);
}

// Step 0 runs the operand, step 1 keeps it under "A" and commits; the
// function then runs on the kept value. A resume at step 1 takes the value
// from the checkpoint.
template <class Function>
SwapFloatO<uint64_t> on_kept_operand(const char* frame_name, const FormulaEvaluatorS& operand, bool& separated,
                                     const SwapContext& context, CheckpointManager& checkpoints,
                                     ConsoleStatus* progress, const VariableTableS& scope, Function&& function) {
    // The 1 equals the highest step begun below; the runs with two kept values pass 2 in the same
    // way.
    const Frame frame = checkpoints.function_begin(frame_name, 1);
    SwapFloatO<uint64_t> value;
    // The step has to be read before begin_step(1) moves it on. On a resumed run value stays
    // empty, and keep_swap_float below supplies the operand from the checkpoint instead.
    if (frame->get_step() == 0) value = operand.run(separated, context, checkpoints, progress, scope);
    frame->begin_step(1);
    const SwapFloatO<uint64_t>& kept = keep_swap_float(*frame, context, "A", 0, value);
    // The commit comes before the function starts, so an interruption during the long part costs
    // the function's work but not the operand's.
    frame->commit_checkpoint();
    separated = false;
    // The result is built before the locals are destroyed, so the frame and value both outlive the
    // call that reads kept.
    return function(kept);
}

}  // namespace function_swap_runs

SwapFloatO<uint64_t> FormulaS_InvsqrtWord::run(bool& separated, const SwapContext& context, CheckpointManager&,
                                               ConsoleStatus* progress, const VariableTableS&) const {
    // The radicand is tested before anything is printed or the flag is changed, so a refused value
    // leaves separated as the caller set it.
    const uint64_t n = function_swap_runs::swap_radicand("FormulaS_InvsqrtWord::run()", g);
    // separated tells the next action whether a blank line already ends the output. It is cleared
    // here because the progress line that follows leaves none.
    separated = false;
    return InvSqrt_SwapFloatO<uint64_t>::progress(plan, context, progress, n, plan.p);
}

SwapFloatO<uint64_t> FormulaS_SqrtWord::run(bool& separated, const SwapContext& context, CheckpointManager&,
                                            ConsoleStatus* progress, const VariableTableS&) const {
    const uint64_t n = function_swap_runs::swap_radicand("FormulaS_SqrtWord::run()", g);
    separated = false;
    // The library gives n^(-1/2) and the multiplication by n turns it into the square root: for n
    // = 4, 0.5 times 4 is 2. No frame is opened here, so this action itself records nothing
    // between the two parts.
    SwapFloatO<uint64_t> root = InvSqrt_SwapFloatO<uint64_t>::progress(plan, context, progress, n, plan.p);
    const FormulaStep step(context.event_log, progress, "Small Multiply", "Multiplying: ");
    // Moving root hands over its storage, which lets times_word multiply in place when there is
    // room instead of holding two numbers.
    return function_swap_runs::times_word(context, step.node(), std::move(root), n);
}

SwapFloatO<uint64_t> FormulaS_InvsqrtFloat::run(bool& separated, const SwapContext& context,
                                                CheckpointManager& checkpoints, ConsoleStatus* progress,
                                                const VariableTableS& scope) const {
    // The lambda captures by reference, which holds because on_kept_operand calls it before
    // returning and does not store it.
    return function_swap_runs::on_kept_operand(
        "Formulas::FormulaS_InvsqrtFloat::run()", *c, separated, context, checkpoints, progress, scope,
        [&](const SwapFloatO<uint64_t>& x) { return plan.large(context, progress, x, plan.p); });
}

SwapFloatO<uint64_t> FormulaS_InvNthRootFloat::run(bool& separated, const SwapContext& context,
                                                   CheckpointManager& checkpoints, ConsoleStatus* progress,
                                                   const VariableTableS& scope) const {
    return function_swap_runs::on_kept_operand(
        "Formulas::FormulaS_InvNthRootFloat::run()", *c, separated, context, checkpoints, progress, scope,
        [&](const SwapFloatO<uint64_t>& x) {
            // The root's degree k is passed again at run time beside the plan, so it must be the k
            // the plan was made for.
            return InvNthRoot_SwapFloatO<uint64_t>::progress(plan, context, progress, k, x, plan.p_max);
        });
}

// x (kept under "A") times its inverse square root (kept under "T").
SwapFloatO<uint64_t> FormulaS_SqrtFloat::run(bool& separated, const SwapContext& context,
                                             CheckpointManager& checkpoints, ConsoleStatus* progress,
                                             const VariableTableS& scope) const {
    const function_swap_runs::Frame frame = checkpoints.function_begin("Formulas::FormulaS_SqrtFloat::run()", 2);
    // Read once, before any begin_step, because the choices below depend on where this run started
    // and not on the step it has reached. From 0 everything runs; from 1 the operand comes from
    // "A" and the root is computed again; from 2 both come from the checkpoint and only the
    // product is left.
    const uint64_t resumed = frame->get_step();
    SwapFloatO<uint64_t> x;
    SwapFloatO<uint64_t> root;
    SwapFloatO<uint64_t>* kept = nullptr;
    if (resumed == 0) x = c->run(separated, context, checkpoints, progress, scope);
    if (resumed <= 1) {
        frame->begin_step(1);
        // On a resume at step 1 x is empty and the operand is restored under "A"; either way kept
        // points at the usable value from here on.
        kept = &keep_swap_float(*frame, context, "A", 0, x);
        frame->commit_checkpoint();
        root = plan.large(context, progress, *kept, plan.p);
    }
    frame->begin_step(2);
    // Step 2 has to hold the operand again beside the root. A run that came through step 1 passes
    // the value it already has; a run resumed at step 2 skipped that block and passes null, so the
    // value is read back. The operand goes first and the root second on both paths, so a resumed
    // run meets them in the order they were stored.
    const SwapFloatO<uint64_t>& X =
        checkpoint_swap_float(*frame, *context.far_allocator, resumed == 2 ? nullptr : kept);
    const SwapFloatO<uint64_t>& Y = keep_swap_float(*frame, context, "T", 0, root);
    frame->commit_checkpoint();
    separated = false;
    const FormulaStep step(context.event_log, progress, "Large Multiply", "Multiplying:  ");
    // Both factors are only read, and the product goes to new storage, so X and Y stay intact in
    // the frame until the multiplication is done.
    return SwapFloatO<uint64_t>::set_mul(context, step.node(), X, Y, plan.p);
}

SwapFloatO<uint64_t> FormulaS_AGM1::run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                                        ConsoleStatus* progress, const VariableTableS& scope) const {
    const function_swap_runs::Frame frame = checkpoints.function_begin("Formulas::FormulaS_AGM1::run()", 1);
    SwapFloatO<uint64_t> result;
    if (frame->get_step() == 0) result = x->run(separated, context, checkpoints, progress, scope);
    frame->begin_step(1);
    // No value is put in the frame here, unlike in on_kept_operand: the step alone is recorded, so
    // that a resumed run skips the operand.
    frame->update_checkpoint();
    {
        const FormulaStep step(context.event_log, progress, "AGM(1,x)", "AGM: ", ' ');
        function_swap_runs::show_swap_label(step);
        // result is operand and destination at once. On a resume at step 1 it arrives empty, and
        // the AGM continues from its own frames.
        plan.run(context, checkpoints, step.node(), result, p);
    }
    separated = false;
    return result;
}

// a is kept under "A" while b runs, then both ("A", "B") while the AGM runs
// with frames of its own.
SwapFloatO<uint64_t> FormulaS_AGM2::run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                                        ConsoleStatus* progress, const VariableTableS& scope) const {
    const function_swap_runs::Frame frame = checkpoints.function_begin("Formulas::FormulaS_AGM2::run()", 2);
    const uint64_t resumed = frame->get_step();
    SwapFloatO<uint64_t> first;
    SwapFloatO<uint64_t> second;
    SwapFloatO<uint64_t>* kept = nullptr;
    if (resumed == 0) first = a->run(separated, context, checkpoints, progress, scope);
    if (resumed <= 1) {
        frame->begin_step(1);
        kept = &keep_swap_float(*frame, context, "A", 0, first);
        frame->commit_checkpoint();
        // b runs with this frame still open and a already committed, so an interruption inside b
        // does not cost a again. It also receives separated as a left it, which keeps the blank
        // lines between the two outputs right.
        second = b->run(separated, context, checkpoints, progress, scope);
    }
    frame->begin_step(2);
    // Same pattern as in FormulaS_SqrtFloat: null only when step 1 was skipped, so that a is read
    // back ahead of b.
    const SwapFloatO<uint64_t>& A =
        checkpoint_swap_float(*frame, *context.far_allocator, resumed == 2 ? nullptr : kept);
    const SwapFloatO<uint64_t>& B = keep_swap_float(*frame, context, "B", 0, second);
    frame->commit_checkpoint();
    SwapFloatO<uint64_t> result;
    {
        const FormulaStep step(context.event_log, progress, "AGM(a,b)", "AGM: ", ' ');
        function_swap_runs::show_swap_label(step);
        // A and B are only read and the mean comes back as a new number, whereas the one-operand
        // AGM overwrites its argument.
        result = plan.run(context, checkpoints, step.node(), A, B, p);
    }
    separated = false;
    return result;
}

SwapFloatO<uint64_t> FormulaS_LogFloat::run(bool& separated, const SwapContext& context,
                                            CheckpointManager& checkpoints, ConsoleStatus* progress,
                                            const VariableTableS& scope) const {
    const function_swap_runs::Frame frame = checkpoints.function_begin("Formulas::FormulaS_LogFloat::run()", 1);
    SwapFloatO<uint64_t> result;
    if (frame->get_step() == 0) {
        result = c->run(separated, context, checkpoints, progress, scope);
        // The heading below is printed with its flag fixed at true, so the blank line it counts on
        // is supplied here when the operand left none. A resumed run printed no operand and goes
        // straight to the heading.
        if (!separated) print_blank_line(progress);
    }
    frame->begin_step(1);
    frame->update_checkpoint();
    print_evaluator_heading(true, context.event_log, progress, "Log(x):");
    print_blank_line(progress);
    // result goes in as x and comes out as log x; a resumed run passes it empty and relies on the
    // plan's own frames.
    plan.run(context, checkpoints, progress, result, plan.p);
    separated = false;
    return result;
}

SwapFloatO<uint64_t> FormulaS_Log_AGM::run(bool& separated, const SwapContext& context,
                                           CheckpointManager& checkpoints, ConsoleStatus* progress,
                                           const VariableTableS& scope) const {
    const function_swap_runs::Frame frame = checkpoints.function_begin("Formulas::FormulaS_Log_AGM::run()", 1);
    SwapFloatO<uint64_t> result;
    if (frame->get_step() == 0) {
        result = c->run(separated, context, checkpoints, progress, scope);
        if (!separated) print_blank_line(progress);
    }
    frame->begin_step(1);
    frame->update_checkpoint();
    print_evaluator_heading(true, context.event_log, progress, "Log(x) - AGM:");
    // Both constants are looked up by name when the logarithm runs, after the operand, so an
    // enclosing scope must have stored them by then. They are borrowed by reference and stay the
    // scope's property; a resumed run looks them up again.
    const SwapFloatO<uint64_t>& pi = find_variable_s(scope, pi_name);
    const SwapFloatO<uint64_t>& log2 = find_variable_s(scope, log2_name);
    plan.run(context, checkpoints, progress, result, pi, log2, plan.p);
    separated = false;
    return result;
}

// The formula's terms each end with a blank line.
SwapFloatO<uint64_t> FormulaS_LogInt::run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                                          ConsoleStatus* progress, const VariableTableS&) const {
    // With no operand to evaluate there is no step to mark: the caller's separated goes straight
    // to the heading, and resuming is left wholly to the plan.
    print_evaluator_heading(separated, context.event_log, progress, "Log( " + std::to_string(value) + " ):");
    print_blank_line(progress);
    SwapFloatO<uint64_t> result = plan.run(context, checkpoints, progress);
    // Unlike the other runs this one leaves true, since the last term has already printed the
    // blank line that the next action would otherwise add.
    separated = true;
    return result;
}

SwapFloatO<uint64_t> FormulaS_GoldenRatio::run(bool& separated, const SwapContext& context, CheckpointManager&,
                                               ConsoleStatus* progress, const VariableTableS&) const {
    // The power was settled when the action was built, so the heading is the same for the ratio
    // and its reciprocal.
    print_evaluator_heading(separated, context.event_log, progress, "GoldenRatio:");
    separated = false;
    return plan.run(context, progress);
}

}  // namespace kvp
