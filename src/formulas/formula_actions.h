// Formula actions: what a custom formula's node tree turns into before it is
// evaluated at a target precision.
//
// Every node builds one action after its children have built theirs, and the
// action owns its children's actions. An action works out its memory figures
// when it is constructed, from its children's figures and from the Newton
// layouts, and keeps the layout it will run with; the root's figures are what
// the custom constant reports and allocates. In-memory actions (FormulaB_*)
// work on in-memory floats, swap-mode actions (FormulaS_*) on far-memory
// floats. All work on 64-bit words; n is the target precision in words.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_manager.h"
#include "constants/series/node_evaluators.h"
#include "functions/newton/progress_step.h"
#include "functions/newton/division.h"
#include "functions/newton/invsqrt.h"
#include "functions/newton/reciprocal.h"
#include "functions/roots/agm.h"
#include "functions/roots/nth_root.h"
#include "functions/roots/power.h"
#include "core/sizes.h"
#include "multiply/product_memory.h"

namespace kvp {

using FormulaBPtr = std::unique_ptr<FormulaEvaluatorB>;
using FormulaSPtr = std::unique_ptr<FormulaEvaluatorS>;

// An integer leaf: one word and a sign, or zero. Prints nothing.
class FormulaB_Integer final : public FormulaEvaluatorB {
public:
    int64_t value;
    explicit FormulaB_Integer(int64_t value);
    void run(bool& separated, const ComputeContext& parameters, ConsoleStatus* progress, const VariableTableB& scope,
             BigFloat64& out, const AlignedBufferC& workspace) const override;
};

// Sizes the actions' figures share.
namespace formula_sizes {
// Bytes of x words in whole 64-byte lines.
inline uint64_t rw(uint64_t x) { return 8 * round_up_8(x); }
inline uint64_t max3(uint64_t a, uint64_t b, uint64_t c) { return std::max(std::max(a, b), c); }
// Scratch of a product of two (n + 3)-word floats.
inline uint64_t float_product_bytes(uint64_t n, uint64_t tds) { return product_memory_bytes<uint64_t>(2 * n + 6, tds); }
inline FarProductBytes float_product_far(const SwapContext& context, uint64_t n) {
    return swap_product_inplace_bytes<uint64_t>(2 * n + 6, context.far, context.task_count());
}
}  // namespace formula_sizes

// The protocol every formula step follows: its event-log name, a progress
// step titled with the name and "...", an optional labelled line in its
// colour; the elapsed time when it ends, also by an exception.
class FormulaStep {
public:
    FormulaStep(const ComputeContext& parameters, ConsoleStatus* progress, const std::string& name,
                const char* label = nullptr, char label_color = 'w');
    // The swap-mode form: the swap context's event log.
    FormulaStep(EventLog* log, ConsoleStatus* progress, const std::string& name, const char* label = nullptr,
                char label_color = 'w');
    FormulaStep(const FormulaStep&) = delete;
    FormulaStep& operator=(const FormulaStep&) = delete;

    // The step's status node, for the library function's progress; null
    // without a progress sink.
    StatusNode* node() const { return step_.node(); }

private:
    ProgressStep step_;
    std::optional<QuietStatus> label_;
};

// A workspace below `needed` bytes is refused (BufferTooSmallException
// naming the evaluator) before anything runs or prints.
void check_formula_workspace(const char* name, const AlignedBufferC& workspace, uint64_t needed);

// The exponent of a step's result must lie within +-(2^61 - 1) words:
// ExponentOverflowException (check_name, exponent, the bound crossed).
inline constexpr int64_t formula_exponent_limit = (int64_t(1) << 61) - 1;
void check_formula_exponent(const BigFloat64& x, const char* check_name);
void check_formula_exponent(const SwapFloat<uint64_t>& x, const char* check_name);

// The checkpoint frame of one resumable swap-mode run, named after the run
// ("Formulas::FormulaS_Multiply::run()"). `last_step` is the last step this
// evaluator's shape can write: a stored step beyond it is refused when the
// frame opens. The frame closes with this object, also by an exception.
class FormulaFrame {
public:
    FormulaFrame(CheckpointManager& checkpoints, const SwapContext& context, const char* name, uint64_t last_step);
    FormulaFrame(const FormulaFrame&) = delete;
    FormulaFrame& operator=(const FormulaFrame&) = delete;

    // The step a resumed frame stands at: 0 on a fresh run.
    uint64_t resumed() const { return resumed_; }
    const char* name() const { return name_; }

    void begin(uint64_t step) { frame_->begin_step(step); }
    void commit() { frame_->commit_checkpoint(); }
    // The step recorded without a value of this frame's own (running), or the
    // end of this frame's loading (resuming): the library function called
    // next keeps its state in frames of its own.
    void mark() { frame_->update_checkpoint(); }
    // i under "Index:"; while replaying, the stored index, which must lie in
    // [first, end): a checkpoint that names an operand the node does not have
    // raises StringException (the frame's name, "Index Out of Range: ...").
    uint64_t index(uint64_t i, uint64_t first, uint64_t end);
    // x handed to the frame under `key` (x is left empty), or while replaying
    // the stored value; the frame's object from now on.
    SwapFloatO<uint64_t>& keep(const char* key, uint64_t index, SwapFloatO<uint64_t>& x);
    // A value kept by an earlier step of this frame, carried into this
    // checkpoint; null: the stored one, loaded (after a resume).
    SwapFloatO<uint64_t>& carry(SwapFloatO<uint64_t>* kept);

private:
    const SwapContext& context_;
    const char* name_;
    std::unique_ptr<StackFrame> frame_;
    uint64_t resumed_;
};

// The usual first step of a resumable evaluator: the child's value kept
// under `key` as step `step` and committed. The child runs only on a fresh
// frame; one resumed at `step` loads the stored value instead, and one
// resumed past `step` returns null (its later steps hold what it needs).
SwapFloatO<uint64_t>* keep_child(FormulaFrame& frame, uint64_t step, const char* key, const FormulaEvaluatorS& child,
                                 bool& separated, const SwapContext& context, CheckpointManager& checkpoints,
                                 ConsoleStatus* progress, const VariableTableS& scope);

// Two operands of one step: the first child kept under `first_key` (step 1)
// while the second runs, then both, the second under `second_key` (step 2),
// committed. A resume at step 2 runs neither.
struct KeptOperands {
    SwapFloatO<uint64_t>& first;
    SwapFloatO<uint64_t>& second;
};
KeptOperands keep_children(FormulaFrame& frame, const char* first_key, const FormulaEvaluatorS& first,
                           const char* second_key, const FormulaEvaluatorS& second, bool& separated,
                           const SwapContext& context, CheckpointManager& checkpoints, ConsoleStatus* progress,
                           const VariableTableS& scope);

// x *= m for a value of our own (never a checkpoint's, whose file would
// change under it), every word kept: in place when its storage has room for
// the carry word, else in a copy with exactly that room; m = 0 gives zero.
void scale_own_far(const SwapContext& context, StatusNode* node, SwapFloatO<uint64_t>& x, uint64_t m);

// A new far float holding x's top min(x.L, p + 2) words (all of them for
// p = 0) in storage of exactly those words plus `spare`; a zero x gives a
// zero without storage.
SwapFloatO<uint64_t> far_exact_copy(const SwapContext& context, StatusNode* status, const SwapFloat<uint64_t>& x,
                                    uint64_t p, uint64_t spare);

}  // namespace kvp
