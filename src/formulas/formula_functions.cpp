/*
 * Evaluates roots, arithmetic-geometric means, logarithms and the golden ratio as nodes of a
 * formula tree, in one family that works in a memory buffer from the caller and one that works on
 * swap storage. Constructors take ownership of the operand nodes and turn their size figures, with
 * those of a library plan, into the sizes this node needs, so operands must be built first. A run
 * evaluates the operands, then hands them to the planned library function. The separated flag
 * travels through the runs and tells the next heading whether a blank line already stands above
 * it. Swap runs with an operand also record their steps in checkpoint frames, so that an
 * interrupted computation can resume.
 */
#include "formulas/formula_functions.h"

#include <utility>

#include "checkpoint/checkpoint_manager.h"
#include "constants/series/swap_frames.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "formulas/load_variable_evaluators.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/system/status_nodes.h"
#include "series/planning/series_runners.h"

namespace kvp {

using formula_sizes::float_product_bytes;
using formula_sizes::float_product_far;
using formula_sizes::max3;
using formula_sizes::rw;
using std::max;

// Named: the files of a library share translation units.
namespace function_runs {

// Both golden ratio constructors throw with these two texts, so the memory and swap forms report a
// bad power alike.
constexpr const char* golden_ratio_function = "GoldenRatio_Newton_BigFloatR()";
constexpr const char* golden_ratio_message = "Power must be 1 or -1.";

// A negative radicand would otherwise be read as a huge word.
uint64_t radicand(const char* name, int64_t g) {
    // Zero passes the test and reaches the library function as it stands. The check happens at run
    // time, so building a node with a negative value does not throw.
    if (g < 0) throw ArithmeticException(name, "Square root of negative number.");
    return static_cast<uint64_t>(g);
}

// The AGM steps show their label at once, before the first iteration.
void show_label(const FormulaStep& step) {
    // A step may come without a node, and then there is nothing to update.
    if (step.node() != nullptr) step.node()->update(0);
}

// Below 2 no formula exists, and above 2^31 - 1 none is derived.
uint64_t log_argument(uint64_t value) {
    // Both ends are inclusive: 2 and 2147483647 are accepted, 1 and 2147483648 throw.
    if (value < 2) throw_invalid_parameters("Log(x)", "Argument is invalid: " + std::to_string(value));
    if (value > 2147483647) throw_invalid_parameters("Log(x)", "Argument is too large: " + std::to_string(value));
    return value;
}

// What the swap runs share.

// The logarithms' first step: the argument run on a fresh frame, a blank
// line after it unless separated, then the step marked, so that the
// logarithm resumes from its own frames (and the argument stays empty).
SwapFloatO<uint64_t> log_argument_marked(FormulaFrame& frame, const FormulaEvaluatorS& argument, bool& separated,
                                         const SwapContext& context, CheckpointManager& checkpoints,
                                         ConsoleStatus* progress, const VariableTableS& scope) {
    // On a resume this stays default-constructed; the caller passes it on empty and the logarithm
    // fills it from its own frames.
    SwapFloatO<uint64_t> value;
    if (frame.resumed() == 0) {
        value = argument.run(separated, context, checkpoints, progress, scope);
        if (!separated) print_blank_line(progress);
    }
    // The step is marked without keeping the value here. The mark has to come after the argument
    // has run and before the logarithm starts: earlier, a resume would skip an unfinished
    // argument; later, it would evaluate a finished one again.
    frame.begin(1);
    frame.mark();
    return value;
}

// Step 0 runs the operand, step 1 keeps it under "A" and commits; the
// function then runs on the kept value. A resume at step 1 takes the value
// from the checkpoint.
template <class Function>
SwapFloatO<uint64_t> on_kept_operand(const char* frame_name, const FormulaEvaluatorS& operand, bool& separated,
                                     const SwapContext& context, CheckpointManager& checkpoints,
                                     ConsoleStatus* progress, const VariableTableS& scope, Function&& function) {
    FormulaFrame frame(checkpoints, context, frame_name, 1);
    // The pointer is dereferenced untested because step 1 is the last step here, so there is no
    // later one to resume at. FormulaS_SqrtFloat::run has a second step and does test it.
    const SwapFloatO<uint64_t>& kept =
        *keep_child(frame, 1, "A", operand, separated, context, checkpoints, progress, scope);
    separated = false;
    // The function receives a reference to the kept value, so it must finish while the frame is
    // still alive; returning its result directly ensures that.
    return function(kept);
}

}  // namespace function_runs

// The plan counts scratch in bytes but its workspace in 64-bit words, hence the factor 8: 640
// scratch bytes and 100 workspace words make 640 + 800 = 1440 bytes.
FormulaB_InvsqrtWord::FormulaB_InvsqrtWord(int64_t g, uint64_t n, uint64_t tds) : g(g), p(n), plan(n, tds) {
    result_words = plan.result_words;
    workspace_bytes = plan.scratch_bytes + 8 * plan.workspace_words;
}

void FormulaB_InvsqrtWord::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                               const VariableTableB&, BigFloat64& out, const AlignedBufferC& workspace) const {
    const char* name = "FormulaB_InvsqrtWord::run()";
    check_formula_workspace(name, workspace, workspace_bytes);
    InvSqrt_BigFloatR<uint64_t>::spawn(plan, parameters, progress, out, function_runs::radicand(name, g), p, workspace);
    // The library function may have printed lines of its own, so the next heading must put its own
    // blank line first.
    separated = false;
}

FormulaB_SqrtWord::FormulaB_SqrtWord(int64_t g, uint64_t n, uint64_t tds) : g(g), p(n), plan(n, tds) {
    // One word more than the inverse root needs, because the multiplication by g in run can carry
    // into a new top word.
    result_words = plan.result_words + 1;
    workspace_bytes = plan.scratch_bytes + 8 * plan.workspace_words;
}

void FormulaB_SqrtWord::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                            const VariableTableB&, BigFloat64& out, const AlignedBufferC& workspace) const {
    const char* name = "FormulaB_SqrtWord::run()";
    check_formula_workspace(name, workspace, workspace_bytes);
    const uint64_t v = function_runs::radicand(name, g);
    // The root comes from v * (1 / sqrt(v)): for v = 9 the library yields 1/3 and the
    // multiplication below makes it 3. That multiplication works in place and needs no workspace.
    InvSqrt_BigFloatR<uint64_t>::spawn(plan, parameters, progress, out, v, p, workspace);
    out.mul_uW(parameters, v);
    separated = false;
}

// The operand's buffer is rounded up to a multiple of 8 words, so 13 words take 16, or 128 bytes.
// Sizes are read from c, since c_in is empty after the move.
FormulaB_InvsqrtFloat::FormulaB_InvsqrtFloat(FormulaBPtr c_in, uint64_t n, uint64_t tds)
    : c(std::move(c_in)), p(n), plan(n, tds), child_words(round_up_8(c->result_words)) {
    result_words = plan.result_words;
    // The operand stays at the front of the workspace throughout, so its bytes are added.
    // Evaluating it and taking the root happen one after the other in the remainder, so the larger
    // of the two is enough.
    workspace_bytes = max(plan.scratch_bytes + 8 * plan.workspace_words, c->workspace_bytes) + 8 * child_words;
}

void FormulaB_InvsqrtFloat::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                                const VariableTableB& scope, BigFloat64& out, const AlignedBufferC& workspace) const {
    check_formula_workspace("FormulaB_InvsqrtFloat::run()", workspace, workspace_bytes);
    // A working copy of the buffer's description: cut_number takes words off its front and leaves
    // space describing the rest. The operand must run in that rest, or it would overwrite its own
    // result.
    AlignedBufferC space = workspace;
    BigFloat64 X = cut_number(space, child_words);
    c->run(separated, parameters, progress, scope, X, space);
    plan.spawn(parameters, progress, out, X, p, space);
    separated = false;
}

FormulaB_SqrtFloat::FormulaB_SqrtFloat(FormulaBPtr c_in, uint64_t n, uint64_t tds)
    : c(std::move(c_in)), p(n), plan(n, tds), child_words(round_up_8(c->result_words)) {
    result_words = max(n + 2, plan.result_words);
    // Three phases share the space behind the operand: evaluating it, taking the inverse root, and
    // the final product. The largest decides, and the operand's own words come on top.
    workspace_bytes =
        max3(plan.scratch_bytes + 8 * plan.workspace_words, c->workspace_bytes, float_product_bytes(n, tds)) +
        8 * child_words;
}

void FormulaB_SqrtFloat::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                             const VariableTableB& scope, BigFloat64& out, const AlignedBufferC& workspace) const {
    check_formula_workspace("FormulaB_SqrtFloat::run()", workspace, workspace_bytes);
    AlignedBufferC space = workspace;
    BigFloat64 X = cut_number(space, child_words);
    c->run(separated, parameters, progress, scope, X, space);
    // X must survive this call unchanged, because it is a factor of the product that follows.
    plan.spawn(parameters, progress, out, X, p, space);
    {
        const FormulaStep step(parameters, progress, "Large Multiply");
        // x times 1 / sqrt(x) gives sqrt(x). out is both factor and target, and the product takes
        // its scratch from the space the root has finished with.
        out.set_mul(p, scratch_context(parameters, space), out, X);
    }
    separated = false;
}

FormulaB_InvNthRootFloat::FormulaB_InvNthRootFloat(uint64_t k, FormulaBPtr c_in, uint64_t n, uint64_t tds)
    : k(k), c(std::move(c_in)), p(n), plan(n, tds), child_words(round_up_8(c->result_words)) {
    result_words = plan.layout.result_words;
    // As for the inverse square root, the operand's words are added to the larger of the two
    // phases that follow each other. The degree k does not enter the plan, so the sizes are the
    // same for each degree.
    workspace_bytes = max(plan.layout.scratch_bytes + 8 * plan.block_words, c->workspace_bytes) + 8 * child_words;
}

void FormulaB_InvNthRootFloat::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                                   const VariableTableB& scope, BigFloat64& out,
                                   const AlignedBufferC& workspace) const {
    check_formula_workspace("FormulaB_InvNthRootFloat::run()", workspace, workspace_bytes);
    AlignedBufferC space = workspace;
    BigFloat64 X = cut_number(space, child_words);
    c->run(separated, parameters, progress, scope, X, space);
    // The degree is handed over here together with the operand, which still lies in front of the
    // space given as workspace.
    InvNthRoot_BigFloatR<uint64_t>::spawn(plan, parameters, progress, out, k, X, p, space);
    separated = false;
}

FormulaB_AGM2::FormulaB_AGM2(FormulaBPtr a_in, FormulaBPtr b_in, uint64_t n, uint64_t tds)
    : a(std::move(a_in)), b(std::move(b_in)), p(n), plan(n, tds) {
    const uint64_t X = plan.operand_words;
    ua = round_up_8(max(a->result_words, X));
    ub = round_up_8(max(b->result_words, X));
    // The first operand is evaluated straight into the output, where the mean later replaces it,
    // so the output must have room for whichever is longer.
    result_words = max(a->result_words, X);
    // The second operand's words are added to its own run and to the mean, but not to the first
    // operand's run, which is over before they are cut. With 600, 700 and 1000 bytes for b, the
    // mean and a, and ub = 16, the result is max(728, 828, 1000) = 1000.
    workspace_bytes = max3(b->workspace_bytes + 8 * ub, plan.workspace_bytes + 8 * ub, a->workspace_bytes);
}

void FormulaB_AGM2::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                        const VariableTableB& scope, BigFloat64& out, const AlignedBufferC& workspace) const {
    check_formula_workspace("FormulaB_AGM2::run()", workspace, workspace_bytes);
    // The first operand gets the whole workspace, so it has to run before B is cut from it; in the
    // other order it would overwrite B.
    a->run(separated, parameters, progress, scope, out, workspace);
    AlignedBufferC space = workspace;
    BigFloat64 B = cut_number(space, ub);
    b->run(separated, parameters, progress, scope, B, space);
    {
        const FormulaStep step(parameters, progress, "AGM(a,b)", "AGM: ", ' ');
        function_runs::show_label(step);
        // The mean starts from out and B and leaves its result in out.
        plan.run(parameters, step.node(), out, B, p, space);
    }
    separated = false;
}

FormulaB_AGM1::FormulaB_AGM1(FormulaBPtr x_in, uint64_t n, uint64_t tds) : x(std::move(x_in)), p(n), plan(n, tds) {
    result_words = max(x->result_words, plan.operand_words);
    // No operand is held in the workspace: x is evaluated in the output and the mean works on it
    // there, so the two needs are not added.
    workspace_bytes = max(plan.workspace_bytes, x->workspace_bytes);
}

void FormulaB_AGM1::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                        const VariableTableB& scope, BigFloat64& out, const AlignedBufferC& workspace) const {
    check_formula_workspace("FormulaB_AGM1::run()", workspace, workspace_bytes);
    x->run(separated, parameters, progress, scope, out, workspace);
    {
        const FormulaStep step(parameters, progress, "AGM(1,x)", "AGM: ", ' ');
        function_runs::show_label(step);
        plan.run(parameters, step.node(), out, p, workspace);
    }
    separated = false;
}

Log_AGM_BigFloatR::Log_AGM_BigFloatR(uint64_t p_in, uint64_t tds) : p(p_in), agm(p_in, tds), division(p_in, tds) {
    LogAgmLayout layout;
    plan_log_agm_memory(layout, p_in, tds);
    // T serves as an operand of the mean, so it is widened where the mean's plan asks for more
    // words than the logarithm's layout gives.
    t_words = max(layout.c_words, round_up_8(agm.operand_words));
    u_words = layout.u_words;
    result_words = max(layout.result_words, division.result_words);
    // The last two figures cover the phases in which T is held: beside the division and beside the
    // mean. The layout's own figure competes with them, and the largest is reserved.
    scratch_bytes = std::max({layout.scratch_bytes,
                              8 * t_words + 8 * division.workspace_words + division.scratch_bytes,
                              8 * t_words + agm.workspace_bytes});
}

// Replaces x by its logarithm. For large x, pi * x / AGM(1, 2x) approaches log(8x): with x = 1000,
// AGM(1, 2000) is about 349.56 and the quotient 8.987, which is log(8000). The argument is
// therefore scaled first, and m * log(2) is subtracted at the end to undo the scaling.
void Log_AGM_BigFloatR::run(const Log_AGM_BigFloatR& plan, const ComputeContext& parameters,
                            ConsoleStatus* progress, BigFloat64& x, uint64_t q, const BigFloat64& pi,
                            const BigFloat64& log2, const AlignedBufferC& workspace) {
    const char* name = "Log_AGM_BigFloatR::run()";
    check_formula_workspace(name, workspace, plan.scratch_bytes);
    // Changes x itself and returns the multiple of log(2) to take off at the end, so it must come
    // before T is formed from x.
    const int64_t m = scale_log_agm_argument(name, x, q, plan.p);

    {
        AlignedBufferC space = workspace;
        // T lives in this block only. Once the quotient is in x its words are free, and the second
        // half cuts U and V from the start of the same workspace.
        BigFloat64 T = cut_number(space, plan.t_words);
        // T gets the doubled argument while x stays as it is, because x is still needed as the
        // dividend after the mean has replaced T.
        T.set_mul_uW(q, parameters, x, 2);
        {
            const FormulaStep step(parameters, progress, "AGM(1,x)", "AGM: ", ' ');
            function_runs::show_label(step);
            plan.agm.run(parameters, step.node(), T, q, space);
        }
        plan.division.spawn(parameters, progress, x, x, T, space);
    }

    AlignedBufferC space = workspace;
    BigFloat64 U = cut_number(space, plan.u_words);
    {
        const FormulaStep step(parameters, progress, "Large Multiply");
        // The product uses the space behind U as scratch. V is cut from that same space, so it may
        // be cut only after the product is done.
        U.set_mul(q, scratch_context(parameters, space), pi, x);
    }
    const FormulaStep step(parameters, progress, "Finishing Log(x)");
    BigFloat64 V = cut_number(space, plan.u_words);
    // The magnitude is formed in unsigned arithmetic, so that even the smallest int64_t has one
    // without overflow. For m = -3 the cast gives 2^64 - 3, and 0 minus that wraps to 3.
    const uint64_t magnitude = m < 0 ? 0 - static_cast<uint64_t>(m) : static_cast<uint64_t>(m);
    // The test keeps q - 1 from wrapping to a huge precision when q is 0.
    V.set_mul_uW(q > 0 ? q - 1 : 0, parameters, log2, magnitude);
    if (m < 0) V.negate();
    // For a negative m the sign of V was turned above, so this subtraction adds: m = -3 gives U +
    // 3 * log(2).
    x.set_sub(q, parameters, U, V);
}

FormulaB_Log_AGM::FormulaB_Log_AGM(FormulaBPtr c_in, std::string pi_name, std::string log2_name, uint64_t n,
                                   uint64_t tds)
    : c(std::move(c_in)), plan(n, tds), pi_name(std::move(pi_name)), log2_name(std::move(log2_name)) {
    // The argument is evaluated into the output and turned into its logarithm there, so both
    // figures are maxima and no separate operand buffer is counted.
    result_words = max(c->result_words, plan.result_words);
    workspace_bytes = max(c->workspace_bytes, plan.scratch_bytes);
}

void FormulaB_Log_AGM::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                           const VariableTableB& scope, BigFloat64& out, const AlignedBufferC& workspace) const {
    check_formula_workspace("FormulaB_Log_AGM::run()", workspace, workspace_bytes);
    c->run(separated, parameters, progress, scope, out, workspace);
    print_evaluator_heading(separated, parameters, progress, "Log(x) - AGM:");
    separated = false;
    // The constants are looked up by name in the scope after the argument has run, so pi and
    // log(2) must be defined there before this node is evaluated.
    const BigFloat64& pi = find_variable(scope, pi_name);
    const BigFloat64& log2 = find_variable(scope, log2_name);
    Log_AGM_BigFloatR::run(plan, parameters, progress, out, plan.p, pi, log2, workspace);
}

FormulaB_GoldenRatio::FormulaB_GoldenRatio(int64_t power, uint64_t n, uint64_t tds)
    : layout(std::make_unique<GoldenRatioLayout<InvsqrtLayout<uint64_t>>>()), p(n) {
    plan_newton_memory<uint64_t>(layout->newton, n, tds);
    // The sign is all that is remembered of the power; the test that follows admits 1 and -1, for
    // which that is enough.
    layout->negative = power < 0;
    if (power != 1 && power != -1) {
        layout.reset();
        throw_invalid_parameters(function_runs::golden_ratio_function, function_runs::golden_ratio_message);
    }
    plan = std::make_unique<InvsqrtWord_BigFloatR<uint64_t>>(n, tds);
    // The two spare words leave room for growth in the two single-word multiplications in run, by
    // 5 and by 2^63.
    result_words = round_up_8(plan->result_words + 2);
    workspace_bytes = plan->scratch_bytes + 8 * plan->workspace_words;
}

void FormulaB_GoldenRatio::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                               const VariableTableB&, BigFloat64& out, const AlignedBufferC& workspace) const {
    check_formula_workspace("FormulaB_GoldenRatio::run()", workspace, workspace_bytes);
    print_evaluator_heading(separated, parameters, progress, "GoldenRatio:");
    separated = false;
    // This yields 1 / sqrt(5); the multiplication by 5 below turns it into sqrt(5), about 2.236.
    InvSqrt_BigFloatR<uint64_t>::spawn(*plan, parameters, progress, out, 5, p, workspace);
    const FormulaStep step(parameters, progress, "Finishing");
    out.mul_uW(parameters, 5);
    // (sqrt 5 + 1) / 2; its reciprocal is the same less its integer part 1.
    out.add_ip(1, 0);
    // Halves the number without a division: lowering the exponent by one word divides by 2^64, and
    // multiplying by 2^63 leaves a factor of 1/2, so 3.236 becomes 1.618. A number without words
    // is skipped.
    if (out.length != 0) {
        out.exponent -= 1;
        out.mul_uW(parameters, uint64_t(1) << 63);
    }
    if (layout->negative) {
        // The exponent counts words, so top is the number of words above the point. If it is not
        // positive there is no integer part to remove.
        const int64_t top = out.exponent + static_cast<int64_t>(out.length);
        // Drops the integer words from the top: exponent -5 and length 6 give top = 1, and the
        // length becomes 5. With an exponent of 0 or more no fraction words exist and nothing is
        // left. Leading zero words are stripped afterwards, to keep the top word nonzero.
        if (top > 0) out.length = out.exponent < 0 ? static_cast<uint64_t>(-out.exponent) : 0;
        while (out.length != 0 && out.words[out.length - 1] == 0) out.length--;
        if (out.length == 0) out.set_zero();
    }
}

// The range check sits inside the call that derives the formula, so an argument out of range
// throws before any formula is looked for.
FormulaB_LogInt::FormulaB_LogInt(uint64_t value_in, uint64_t n, uint64_t tds)
    : value(value_in),
      plan(Log_Machin_BigFloatR::from_formula(derived_log_formula(function_runs::log_argument(value_in), true, n), n,
                                              tds)) {
    result_words = plan.result_words;
    workspace_bytes = plan.scratch_bytes;
}

void FormulaB_LogInt::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                          const VariableTableB&, BigFloat64& out, const AlignedBufferC& workspace) const {
    check_formula_workspace("FormulaB_LogInt::run()", workspace, workspace_bytes);
    print_evaluator_heading(separated, parameters, progress, "Log( " + std::to_string(value) + " ):");
    print_blank_line(progress);
    plan.run(parameters, progress, out, workspace);
    // Every term ends with its blank line.
    separated = true;
}

FormulaB_LogFloat::FormulaB_LogFloat(FormulaBPtr c_in, uint64_t n, uint64_t tds)
    : c(std::move(c_in)), plan(n, tds) {
    result_words = max(c->result_words, plan.result_words);
    // The argument's run is over before the logarithm starts, so both can use the same workspace
    // from its beginning.
    workspace_bytes = max(c->workspace_bytes, plan.scratch_bytes);
}

void FormulaB_LogFloat::run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress,
                            const VariableTableB& scope, BigFloat64& out, const AlignedBufferC& workspace) const {
    check_formula_workspace("FormulaB_LogFloat::run()", workspace, workspace_bytes);
    c->run(separated, parameters, progress, scope, out, workspace);
    print_evaluator_heading(separated, parameters, progress, "Log(x):");
    print_blank_line(progress);
    separated = false;
    // out enters holding the argument and leaves holding its logarithm.
    plan.run(parameters, progress, out, plan.p, workspace);
}

// ---- swap-mode actions ----

FormulaS_InvsqrtWord::FormulaS_InvsqrtWord(const SwapContext& context, int64_t g, uint64_t n)
    : g(g), layout(std::make_unique<SwapInvsqrtLayout<uint64_t>>()), plan(context, n) {
    // Swap nodes report RAM and swap storage separately. This one has no operand to hold, so
    // unlike the nodes with operands it sets no figure for held storage.
    plan_swap_memory<uint64_t>(*layout, context, n);
    result_words = n + 4;
    memory_bytes = layout->ram;
    far_peak_bytes = layout->far;
}

FormulaS_SqrtWord::FormulaS_SqrtWord(const SwapContext& context, int64_t g, uint64_t n)
    : g(g), layout(std::make_unique<SwapInvsqrtLayout<uint64_t>>()), plan(context, n) {
    plan_swap_memory<uint64_t>(*layout, context, n);
    // One word more than for the inverse root, for the carry of the multiplication by g in run.
    result_words = n + 5;
    memory_bytes = layout->ram;
    far_peak_bytes = layout->far;
}

FormulaS_InvsqrtFloat::FormulaS_InvsqrtFloat(const SwapContext& context, FormulaSPtr c_in, uint64_t n)
    : c(std::move(c_in)), layout(std::make_unique<SwapInvsqrtLayout<uint64_t>>()), plan(context, n) {
    plan_swap_invsqrt_float_memory<uint64_t>(*layout, context, n);
    result_words = n + 4;
    memory_bytes = max(layout->ram, c->memory_bytes);
    // The operand remains in swap storage while the root is computed, so its bytes are added to
    // the root's peak; its own peak falls in the earlier phase. An operand of 1000 words adds 8000
    // bytes.
    far_peak_bytes = max(layout->far + 8 * c->result_words, c->far_peak_bytes);
    far_held_bytes = max(8 * c->result_words, c->far_held_bytes);
}

FormulaS_SqrtFloat::FormulaS_SqrtFloat(const SwapContext& context, FormulaSPtr c_in, uint64_t n)
    : c(std::move(c_in)), layout(std::make_unique<SwapInvsqrtLayout<uint64_t>>()), plan(context, n) {
    plan_swap_invsqrt_float_memory<uint64_t>(*layout, context, n);
    const FarProductBytes p = float_product_far(context, n);
    result_words = n + 4;
    memory_bytes = max3(layout->ram, c->memory_bytes, p.memory);
    // The operand's words are added to the root and to the product, because it is a factor in
    // both, but not to its own evaluation.
    far_peak_bytes = max3(layout->far + 8 * c->result_words, p.far + 8 * c->result_words, c->far_peak_bytes);
    // At the second checkpoint the operand and the inverse root are kept together: with n = 1000
    // and an operand of 1000 words that is 8 * 2002 = 16016 bytes.
    far_held_bytes = max(8 * (n + 2 + c->result_words), c->far_held_bytes);
}

FormulaS_InvNthRootFloat::FormulaS_InvNthRootFloat(const SwapContext& context, uint64_t k, FormulaSPtr c_in,
                                                   uint64_t n)
    : k(k), c(std::move(c_in)), layout(std::make_unique<SwapNthRootLayout<uint64_t>>()), plan(n) {
    plan_swap_nth_root_memory<uint64_t>(*layout, context, n);
    result_words = n + 2;
    memory_bytes = max(layout->ram, c->memory_bytes);
    far_peak_bytes = max(layout->far + 8 * c->result_words, c->far_peak_bytes);
    far_held_bytes = c->far_held_bytes;
}

FormulaS_AGM2::FormulaS_AGM2(const SwapContext& context, FormulaSPtr a_in, FormulaSPtr b_in, uint64_t n)
    : a(std::move(a_in)), b(std::move(b_in)), p(n), plan(context, n) {
    plan_swap_agm_memory<uint64_t>(layout, context, a->result_words, b->result_words, n);
    const uint64_t both = 8 * (a->result_words + b->result_words);
    result_words = layout.words;
    memory_bytes = max3(a->memory_bytes, b->memory_bytes, layout.ram);
    // The first operand is already stored while the second runs, and both are stored while the
    // mean runs. With 100 and 50 words, 800 bytes are added to the second operand's peak and 1200
    // to the mean's.
    far_peak_bytes = max3(a->far_peak_bytes, b->far_peak_bytes + 8 * a->result_words, layout.far + both);
    far_held_bytes = max3(a->far_held_bytes, b->far_held_bytes + 8 * a->result_words, layout.number_far + both);
}

FormulaS_AGM1::FormulaS_AGM1(const SwapContext& context, FormulaSPtr x_in, uint64_t n)
    : x(std::move(x_in)), p(n), plan(context, n) {
    // The operand's length goes into the layout, and the mean takes the operand over, so its bytes
    // are not added again as they are for two operands.
    plan_swap_agm1_memory<uint64_t>(layout, context, x->result_words, n);
    result_words = layout.agm.words;
    memory_bytes = max(x->memory_bytes, layout.agm.ram);
    far_peak_bytes = max(x->far_peak_bytes, layout.agm.far);
    far_held_bytes = max(x->far_held_bytes, layout.agm.number_far);
}

FormulaS_Log_AGM::FormulaS_Log_AGM(const SwapContext& context, FormulaSPtr c_in, std::string pi_name,
                                   std::string log2_name, uint64_t n)
    : c(std::move(c_in)), pi_name(std::move(pi_name)), log2_name(std::move(log2_name)), plan(context, n) {
    plan_swap_log_agm_memory(layout, context, c->result_words, n);
    // One number holds first the argument and then the logarithm, so the longer of the two counts.
    result_words = max(c->result_words, layout.m);
    memory_bytes = max(c->memory_bytes, layout.ram);
    far_peak_bytes = max(c->far_peak_bytes, layout.far);
    far_held_bytes = max(c->far_held_bytes, layout.number_far);
}

FormulaS_GoldenRatio::FormulaS_GoldenRatio(const SwapContext& context, int64_t p, uint64_t n)
    : layout(std::make_unique<GoldenRatioLayout<SwapInvsqrtLayout<uint64_t>>>()), plan(context, n, p < 0) {
    // The swap form plans the same Newton iteration for the inverse root as FormulaS_InvsqrtWord;
    // the wish for the reciprocal goes into the plan through p < 0.
    plan_swap_memory<uint64_t>(layout->newton, context, n);
    layout->negative = p < 0;
    if (p != 1 && p != -1) {
        layout.reset();
        throw_invalid_parameters(function_runs::golden_ratio_function, function_runs::golden_ratio_message);
    }
    result_words = n + 6;
    memory_bytes = layout->newton.ram;
    far_peak_bytes = layout->newton.far;
}

// Its four figures are the logarithm's own: the formula's terms run one
// after the other, each beside the running sum.
FormulaS_LogInt::FormulaS_LogInt(const SwapContext& context, uint64_t value_in, uint64_t n)
    : value(function_runs::log_argument(value_in)), plan(context, value_in, true, n) {
    result_words = plan.words;
    memory_bytes = plan.scratch_bytes;
    far_peak_bytes = plan.peak_bytes;
    far_held_bytes = plan.operand_bytes;
}

// The argument is consumed by the logarithm: the two never overlap.
FormulaS_LogFloat::FormulaS_LogFloat(const SwapContext& context, FormulaSPtr c_in, uint64_t n)
    : c(std::move(c_in)), plan(context, c->result_words, n) {
    result_words = max(c->result_words, plan.words);
    memory_bytes = max(c->memory_bytes, plan.scratch_bytes);
    far_peak_bytes = max(c->far_peak_bytes, plan.peak_bytes);
    far_held_bytes = max(c->far_held_bytes, plan.operand_bytes);
}

// ---- swap-mode runs ----
//
// Those with an operand of their own keep it in a checkpoint frame before the
// function runs, so a resumed run never evaluates the operand again; those
// whose library function keeps its own frames only mark their step and let
// that function resume itself.

SwapFloatO<uint64_t> FormulaS_InvsqrtWord::run(bool& separated, const SwapContext& context, CheckpointManager&,
                                               ConsoleStatus* progress, const VariableTableS&) const {
    // The checkpoint manager is not used here, so this node records no step of its own.
    const uint64_t n = function_runs::radicand("FormulaS_InvsqrtWord::run()", g);
    separated = false;
    return InvSqrt_SwapFloatO<uint64_t>::progress(plan, context, progress, n, plan.p);
}

SwapFloatO<uint64_t> FormulaS_SqrtWord::run(bool& separated, const SwapContext& context, CheckpointManager&,
                                            ConsoleStatus* progress, const VariableTableS&) const {
    const uint64_t n = function_runs::radicand("FormulaS_SqrtWord::run()", g);
    separated = false;
    SwapFloatO<uint64_t> root = InvSqrt_SwapFloatO<uint64_t>::progress(plan, context, progress, n, plan.p);
    const FormulaStep step(context.event_log, progress, "Small Multiply", "Multiplying: ");
    // Multiplies the stored inverse root by the radicand in place, so no second number of that
    // size is created by this node.
    scale_own_far(context, step.node(), root, n);
    return root;
}

SwapFloatO<uint64_t> FormulaS_InvsqrtFloat::run(bool& separated, const SwapContext& context,
                                                CheckpointManager& checkpoints, ConsoleStatus* progress,
                                                const VariableTableS& scope) const {
    // The lambda captures by reference, which is sound because on_kept_operand calls it before
    // returning.
    return function_runs::on_kept_operand(
        "Formulas::FormulaS_InvsqrtFloat::run()", *c, separated, context, checkpoints, progress, scope,
        [&](const SwapFloatO<uint64_t>& x) { return plan.large(context, progress, x, plan.p); });
}

SwapFloatO<uint64_t> FormulaS_InvNthRootFloat::run(bool& separated, const SwapContext& context,
                                                   CheckpointManager& checkpoints, ConsoleStatus* progress,
                                                   const VariableTableS& scope) const {
    return function_runs::on_kept_operand(
        "Formulas::FormulaS_InvNthRootFloat::run()", *c, separated, context, checkpoints, progress, scope,
        [&](const SwapFloatO<uint64_t>& x) {
            return InvNthRoot_SwapFloatO<uint64_t>::progress(plan, context, progress, k, x, plan.p_max);
        });
}

// x (kept under "A") times its inverse square root (kept under "T").
SwapFloatO<uint64_t> FormulaS_SqrtFloat::run(bool& separated, const SwapContext& context,
                                             CheckpointManager& checkpoints, ConsoleStatus* progress,
                                             const VariableTableS& scope) const {
    FormulaFrame frame(checkpoints, context, "Formulas::FormulaS_SqrtFloat::run()", 2);
    // The pointer is null when the run resumes at step 2: the operand is then not evaluated, root
    // stays empty, and both factors come from the checkpoint instead.
    SwapFloatO<uint64_t>* kept = keep_child(frame, 1, "A", *c, separated, context, checkpoints, progress, scope);
    SwapFloatO<uint64_t> root;
    if (kept != nullptr) root = plan.large(context, progress, *kept, plan.p);
    frame.begin(2);
    // The operand is carried into step 2 and the root stored beside it before the commit. From
    // then on a resume has both factors and repeats just the product.
    const SwapFloatO<uint64_t>& X = frame.carry(kept);
    const SwapFloatO<uint64_t>& Y = frame.keep("T", 0, root);
    frame.commit();
    separated = false;
    const FormulaStep step(context.event_log, progress, "Large Multiply", "Multiplying:  ");
    return SwapFloatO<uint64_t>::set_mul(context, step.node(), X, Y, plan.p);
}

SwapFloatO<uint64_t> FormulaS_AGM1::run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                                        ConsoleStatus* progress, const VariableTableS& scope) const {
    FormulaFrame frame(checkpoints, context, "Formulas::FormulaS_AGM1::run()", 1);
    SwapFloatO<uint64_t> result;
    // On a resume x is not evaluated; result goes into the mean empty and is restored from the
    // mean's own frames.
    if (frame.resumed() == 0) result = x->run(separated, context, checkpoints, progress, scope);
    frame.begin(1);
    // The mark comes before the mean starts, so a run interrupted inside the mean does not return
    // to evaluating x.
    frame.mark();
    {
        const FormulaStep step(context.event_log, progress, "AGM(1,x)", "AGM: ", ' ');
        function_runs::show_label(step);
        plan.run(context, checkpoints, step.node(), result, p);
    }
    separated = false;
    return result;
}

// a is kept under "A" while b runs, then both ("A", "B") while the AGM runs
// with frames of its own.
SwapFloatO<uint64_t> FormulaS_AGM2::run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                                        ConsoleStatus* progress, const VariableTableS& scope) const {
    FormulaFrame frame(checkpoints, context, "Formulas::FormulaS_AGM2::run()", 2);
    const KeptOperands kept = keep_children(frame, "A", *a, "B", *b, separated, context, checkpoints, progress, scope);
    // A and B refer to operands held through kept and the frame, so both must outlive the mean,
    // which delivers its result as a separate number.
    const SwapFloatO<uint64_t>& A = kept.first;
    const SwapFloatO<uint64_t>& B = kept.second;
    SwapFloatO<uint64_t> result;
    {
        const FormulaStep step(context.event_log, progress, "AGM(a,b)", "AGM: ", ' ');
        function_runs::show_label(step);
        result = plan.run(context, checkpoints, step.node(), A, B, p);
    }
    separated = false;
    return result;
}

SwapFloatO<uint64_t> FormulaS_LogFloat::run(bool& separated, const SwapContext& context,
                                            CheckpointManager& checkpoints, ConsoleStatus* progress,
                                            const VariableTableS& scope) const {
    FormulaFrame frame(checkpoints, context, "Formulas::FormulaS_LogFloat::run()", 1);
    SwapFloatO<uint64_t> result =
        function_runs::log_argument_marked(frame, *c, separated, context, checkpoints, progress, scope);
    // The flag is passed as true because log_argument_marked has already seen to the blank line;
    // passing separated could print a second one.
    print_evaluator_heading(true, context.event_log, progress, "Log(x):");
    print_blank_line(progress);
    // result holds the argument on a fresh run and is empty on a resume; in both cases it ends up
    // holding the logarithm.
    plan.run(context, checkpoints, progress, result, plan.p);
    separated = false;
    return result;
}

SwapFloatO<uint64_t> FormulaS_Log_AGM::run(bool& separated, const SwapContext& context,
                                           CheckpointManager& checkpoints, ConsoleStatus* progress,
                                           const VariableTableS& scope) const {
    FormulaFrame frame(checkpoints, context, "Formulas::FormulaS_Log_AGM::run()", 1);
    SwapFloatO<uint64_t> result =
        function_runs::log_argument_marked(frame, *c, separated, context, checkpoints, progress, scope);
    print_evaluator_heading(true, context.event_log, progress, "Log(x) - AGM:");
    // The lookup takes place on a resume too, so pi and log(2) must be back in the scope before
    // this node runs again.
    const SwapFloatO<uint64_t>& pi = find_variable_s(scope, pi_name);
    const SwapFloatO<uint64_t>& log2 = find_variable_s(scope, log2_name);
    plan.run(context, checkpoints, progress, result, pi, log2, plan.p);
    separated = false;
    return result;
}

// The formula's terms each end with a blank line.
SwapFloatO<uint64_t> FormulaS_LogInt::run(bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                                          ConsoleStatus* progress, const VariableTableS&) const {
    print_evaluator_heading(separated, context.event_log, progress, "Log( " + std::to_string(value) + " ):");
    print_blank_line(progress);
    // The checkpoint manager goes straight to the logarithm's plan, and this node opens no frame
    // because it has no operand whose evaluation could be saved.
    SwapFloatO<uint64_t> result = plan.run(context, checkpoints, progress);
    separated = true;
    return result;
}

SwapFloatO<uint64_t> FormulaS_GoldenRatio::run(bool& separated, const SwapContext& context, CheckpointManager&,
                                               ConsoleStatus* progress, const VariableTableS&) const {
    print_evaluator_heading(separated, context.event_log, progress, "GoldenRatio:");
    separated = false;
    // The precision and the choice between the ratio and its reciprocal were fixed in the plan at
    // construction, so neither is passed here.
    return plan.run(context, progress);
}

}  // namespace kvp
