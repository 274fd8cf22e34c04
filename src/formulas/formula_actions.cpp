/*
 * Evaluates an integer leaf and supplies the steps that formula evaluators share: progress titles,
 * workspace and exponent checks, checkpoint frames and far-memory copies. A swap-mode run opens a
 * FormulaFrame first, passes its operands through keep_child or keep_children so that an
 * interrupted run can pick them up again, and then works on the references the frame hands back.
 * Those references belong to the frame and must not outlive it. scale_own_far builds on
 * far_exact_copy when a value has no spare word for a carry.
 */
#include "formulas/formula_actions.h"

#include "core/exceptions.h"
#include "core/raise.h"
#include "constants/series/swap_frames.h"
#include "farmemory/far_memory.h"
#include "numbers/number_views.h"
#include "numbers/swap_float.h"
#include "platform/memory/aligned_buffer.h"

namespace kvp {

// One word is reported whatever the value, since the size of the leaf is fixed before it runs.
FormulaB_Integer::FormulaB_Integer(int64_t value) : value(value) {
    result_words = 1;
    workspace_bytes = 0;
}

void FormulaB_Integer::run(bool&, const ComputeContext&, ConsoleStatus*, const VariableTableB&, BigFloat64& out,
                           const AlignedBufferC&) const {
    // Writing starts at the front of the buffer, wherever words pointed before. A zero returns
    // ahead of the capacity check because it stores no word.
    out.words = out.buffer;
    if (value == 0) {
        out.set_zero();
        return;
    }
    if (out.capacity < 1) throw_buffer_too_small("FormulaB_Integer::run()", out.capacity, 1);
    // The magnitude as unsigned, so that -2^63 has one.
    out.words[0] = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    out.length = 1;
    out.exponent = 0;
    // Sign 1 stands for zero or above and 0 for below: -5 becomes the word 5 with sign 0.
    out.sign = value < 0 ? 0 : 1;
}

FormulaStep::FormulaStep(const ComputeContext& parameters, ConsoleStatus* progress, const std::string& name,
                         const char* label, char label_color)
    : step_(parameters, progress, name, name + "...") {
    // The label hangs on the step's own node, so step_ is declared before label_: it is built
    // first and destroyed last.
    if (label != nullptr) label_.emplace(step_.node(), ColorString{label_color, label});
}

FormulaStep::FormulaStep(EventLog* log, ConsoleStatus* progress, const std::string& name, const char* label,
                         char label_color)
    : step_(log, progress, name, name + "...") {
    if (label != nullptr) label_.emplace(step_.node(), ColorString{label_color, label});
}

void check_formula_workspace(const char* name, const AlignedBufferC& workspace, uint64_t needed) {
    if (workspace.bytes < needed) throw_buffer_too_small(name, workspace.bytes, needed);
}

namespace {
void check_exponent(int64_t exponent, const char* check_name) {
    // The limit itself passes on both sides. The two throws differ in the bound they report, which
    // tells the reader whether the exponent ran off upwards or downwards.
    if (exponent > formula_exponent_limit) throw ExponentOverflowException(check_name, exponent, formula_exponent_limit);
    if (exponent < -formula_exponent_limit) {
        throw ExponentOverflowException(check_name, exponent, -formula_exponent_limit);
    }
}
}  // namespace

void check_formula_exponent(const BigFloat64& x, const char* check_name) { check_exponent(x.exponent, check_name); }

void check_formula_exponent(const SwapFloat<uint64_t>& x, const char* check_name) { check_exponent(x.exp, check_name); }

FormulaFrame::FormulaFrame(CheckpointManager& checkpoints, const SwapContext& context, const char* name,
                           uint64_t last_step)
    : context_(context), name_(name), frame_(checkpoints.function_begin(name, last_step)) {
    // If the check below throws, frame_ is already a complete member, so unwinding closes the
    // frame. name_ keeps the pointer without copying the text, so the name must live as long as
    // this object.
    resumed_ = frame_->get_step();
    // A manager that does not check the stored step itself.
    if (resumed_ > last_step) {
        throw CheckpointObjectException(name, "Step Out of Range: " + std::to_string(resumed_) + " (last step " +
                                                  std::to_string(last_step) + ").");
    }
}

uint64_t FormulaFrame::index(uint64_t i, uint64_t first, uint64_t end) {
    // process_sL may replace value with the stored index, hence the check after it and the return
    // of value, not i. With first = 1 and end = 3, a stored 3 is refused as outside operands 1 to
    // 2.
    int64_t value = static_cast<int64_t>(i);
    frame_->process_sL("Index:", value);
    if (value < static_cast<int64_t>(first) || value >= static_cast<int64_t>(end)) {
        throw CheckpointObjectException(name_, "Index Out of Range: " + std::to_string(value) + " (operands " +
                                                   std::to_string(first) + " to " + std::to_string(end - 1) +
                                                   "). The checkpoint does not belong to this formula.");
    }
    return static_cast<uint64_t>(value);
}

// A formula's values may be exact and hold fewer words than its precision:
// they carry no figure.
SwapFloatO<uint64_t>& FormulaFrame::keep(const char* key, uint64_t index, SwapFloatO<uint64_t>& x) {
    return keep_swap_float(*frame_, context_, key, index, x, ObjectFigure::none());
}

SwapFloatO<uint64_t>& FormulaFrame::carry(SwapFloatO<uint64_t>* kept) {
    return checkpoint_swap_float(*frame_, *context_.far_allocator, kept, ObjectFigure::none());
}

SwapFloatO<uint64_t>* keep_child(FormulaFrame& frame, uint64_t step, const char* key, const FormulaEvaluatorS& child,
                                 bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                                 ConsoleStatus* progress, const VariableTableS& scope) {
    if (frame.resumed() > step) return nullptr;
    SwapFloatO<uint64_t> value;
    // The child runs at resumed step 0 alone, so `step` has to be the frame's first. When resumed
    // at `step`, value stays empty and keep() fills it from the checkpoint.
    if (frame.resumed() == 0) value = child.run(separated, context, checkpoints, progress, scope);
    frame.begin(step);
    SwapFloatO<uint64_t>& kept = frame.keep(key, 0, value);
    frame.commit();
    return &kept;
}

KeptOperands keep_children(FormulaFrame& frame, const char* first_key, const FormulaEvaluatorS& first,
                           const char* second_key, const FormulaEvaluatorS& second, bool& separated,
                           const SwapContext& context, CheckpointManager& checkpoints, ConsoleStatus* progress,
                           const VariableTableS& scope) {
    SwapFloatO<uint64_t>* kept = keep_child(frame, 1, first_key, first, separated, context, checkpoints, progress, scope);
    SwapFloatO<uint64_t> value;
    // Resumed at 0, both children run; at 1, the first is loaded and the second runs; at 2, kept
    // is null and both are loaded below. The frame must not stand beyond step 2 here, as the test
    // is for exactly 2.
    if (frame.resumed() != 2) value = second.run(separated, context, checkpoints, progress, scope);
    frame.begin(2);
    // The first operand comes before the second both when writing and when replaying, so the
    // stored order stays the same.
    SwapFloatO<uint64_t>& a = frame.carry(kept);
    SwapFloatO<uint64_t>& b = frame.keep(second_key, 0, value);
    frame.commit();
    return {a, b};
}

void scale_own_far(const SwapContext& context, StatusNode* node, SwapFloatO<uint64_t>& x, uint64_t m) {
    if (m == 1 || x.L == 0) return;
    if (m == 0) {
        x = SwapFloatO<uint64_t>();
        return;
    }
    // A value with L = 10 and AL = 10 has no place for a carry, so it moves to storage of 11 words
    // first. p = 0 keeps all its words.
    if (x.AL < x.L + 1) x = far_exact_copy(context, nullptr, x, 0, 1);
    x.mul_udw(context, node, m);
}

SwapFloatO<uint64_t> far_exact_copy(const SwapContext& context, StatusNode* status, const SwapFloat<uint64_t>& x,
                                    uint64_t p, uint64_t spare) {
    if (x.L == 0) return SwapFloatO<uint64_t>();
    // With L = 150 and p = 100, the top 102 words are kept and 48 dropped. Words are stored lowest
    // first, so the copy starts 48 words into the source, and the exponent grows by 48 to keep the
    // value in place.
    const uint64_t n = p != 0 ? std::min(x.L, p + 2) : x.L;
    const uint64_t dropped = x.L - n;
    std::unique_ptr<PersistentMemory> storage = context.far_allocator->create((n + spare) * sizeof(uint64_t));
    {
        StatusScope scope(status);
        StatusIteration* iteration = scope.push_iteration(ColorString{' ', ""}, n, 0, 'G');
        swap_copy_words<uint64_t>(iteration, scan_context(context), FarLocation{storage.get(), 0},
                                  FarLocation{x.data, x.T + dropped * sizeof(uint64_t)}, n);
    }
    SwapFloatO<uint64_t> copy(storage, n + spare, n, x.exp + static_cast<int64_t>(dropped));
    copy.sign = x.sign;
    return copy;
}

}  // namespace kvp
