// Pi from its series in swap mode. The product of the series' value and the
// root is formed whole and checked against its factors by residues: a far
// product has no other witness, and the value is the run's result.
#include "constants/pi/pi_series_swap.h"

#include <algorithm>
#include <memory>

#include "checkpoint/checkpoint_manager.h"
#include "constants/series/swap_frames.h"
#include "core/exceptions.h"
#include "functions/newton/progress_step.h"
#include "multiply/product_memory.h"
#include "numbers/residue.h"

namespace kvp {

PiSeriesSwapHooks& pi_series_swap_hooks() {
    static PiSeriesSwapHooks hooks;
    return hooks;
}

namespace Functions {

namespace {

constexpr uint64_t pi_last_step = 2;

// The residue of x's words, shown as `label` on the node at once.
uint64_t shown_residue(const SwapContext& context, StatusNode* node, const char* label, const SwapFloat<uint64_t>& x) {
    StatusScope scope(node);
    scope.push_text(ColorString{'w', label});
    return x.hash(context, node);
}

// C = A B exactly, read from the words alone: C's words times
// B^(exp C - exp A - exp B) against the product of A's and B's.
void verify_product(const SwapContext& context, ConsoleStatus* sink, const SwapFloat<uint64_t>& A,
                    const SwapFloat<uint64_t>& B, const SwapFloat<uint64_t>& C) {
    const ProgressStep step(context.event_log, sink, "Verify Large Multiply", "Verifying Large Multiply...");
    uint64_t ab = shown_residue(context, step.node(), "Hashing A: ", A);
    residue_mul(ab, shown_residue(context, step.node(), "Hashing B: ", B));
    uint64_t c = shown_residue(context, step.node(), "Hashing C: ", C);
    residue_mul(c, word_shift_factor<uint64_t>(C.exp - A.exp - B.exp));
    if (residue_canonical(ab) != residue_canonical(c)) {
        throw AlgorithmFailedException("Pi_Series_SwapFloatO::run()", "Checksum Mismatch. Multiplication Failed.");
    }
}

}  // namespace

// Three phases hold far memory in turn: the series; the root beside the
// series' value; the whole product beside both.
Pi_Series_SwapFloatO::Pi_Series_SwapFloatO(const SwapContext& context, const Series& series, int32_t power,
                                           int64_t coefP, int64_t coefQ, uint64_t coefD, uint64_t radical_in,
                                           uint64_t target, bool reduced_in)
    : reduced(reduced_in),
      psr(context, series, power, coefP, coefQ, coefD, target, reduced_in),
      radical(radical_in),
      invsqrt(context, target) {
    plan_swap_memory<uint64_t>(root_layout, context, target);
    uint64_t product_far = 0, product_memory = 0;
    swap_product_inplace_sizes<uint64_t>(product_far, product_memory, 2 * target + 6, context.far,
                                         context.task_count(), reduced);
    const uint64_t series_words = swap_series_words(psr);
    scratch_bytes = std::max({psr.scratch_bytes, root_layout.ram, product_memory});
    peak_bytes = std::max({psr.peak_bytes, root_layout.far + 8 * series_words,
                           16 * (target + 1) + product_far + 8 * series_words + 8 * (target + 4)});
    operand_bytes = std::max(psr.operand_bytes, 8 * (series_words + target + 4));
}

SwapFloatO<uint64_t> Pi_Series_SwapFloatO::run(const SwapContext& context, CheckpointManager& checkpoints,
                                               ConsoleStatus* sink) const {
    const std::unique_ptr<StackFrame> frame =
        checkpoints.function_begin("Functions::Pi_Series_SwapFloatO::run()", pi_last_step);
    const uint64_t resumed = frame->get_step();
    // The series' quotient and the root are both cut to the series' words.
    const ObjectFigure cut = ObjectFigure::precision(psr.words);
    SwapFloatO<uint64_t> value;
    SwapFloatO<uint64_t> root;
    SwapFloatO<uint64_t>* series = nullptr;
    if (resumed == 0) value = psr.run(context, checkpoints, sink);
    if (resumed <= 1) {
        frame->begin_step(1);
        series = &keep_swap_float(*frame, context, "Series", 0, value, cut);
        frame->commit_checkpoint();
        root = InvSqrt_SwapFloatO<uint64_t>::progress(invsqrt, context, sink, radical, psr.words);
    }
    frame->begin_step(2);
    SwapFloatO<uint64_t>& A =
        checkpoint_swap_float(*frame, *context.far_allocator, resumed == 2 ? nullptr : series, cut);
    SwapFloatO<uint64_t>& B = keep_swap_float(*frame, context, "InvSqrt", 1, root, cut);
    frame->commit_checkpoint();

    SwapFloatO<uint64_t> product;
    {
        const ProgressStep step(context.event_log, sink, "Large Multiply", "Large Multiply...");
        StatusScope status(step.node());
        status.push_text(ColorString{'w', "Multiplying: "});
        product = SwapFloatO<uint64_t>::set_mul(context, step.node(), A, B, 0, reduced);
    }
    if (pi_series_swap_hooks().product) pi_series_swap_hooks().product(product);
    verify_product(context, sink, A, B, product);
    return product;
}

}  // namespace Functions
}  // namespace kvp
