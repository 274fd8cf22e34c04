// One recursion, one leaf and one part run for every form: the forms differ
// only by their in-memory block, its buffer layout and their tables of
// names and keys (SwapLeafPlan below, swap_blocks.h).
#include "series/bsr/swap_blocks.h"

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>

#include "core/exceptions.h"
#include "core/raise.h"
#include "numbers/number_views.h"
#include "numbers/swap_context.h"
#include "platform/system/status_nodes.h"
#include "series/bsr/bsr_block.h"
#include "series/bsr/view_copies.h"
#include "series/bsr_context.h"
#include "series/bsr_verify.h"
#include "series/series.h"
#include "series/series_plans.h"

namespace kvp {

// The context keeps pointers to both arguments, so the swap context and the checkpoint manager
// must outlive every use of it.
BSR_ContextS swap_series_context(const SwapContext& swap, CheckpointManager& checkpoints) {
    BSR_ContextS context;
    context.tasks = swap.task_count();
    context.parallelizer = swap.parallelizer;
    context.memory = swap.buffer;
    context.memory_bytes = swap.memory_bytes;
    context.far_allocator = swap.far_allocator;
    context.swap = &swap;
    context.tables = swap.tables;
    context.checkpoints = &checkpoints;
    context.log = swap.event_log;
    return context;
}

namespace BinarySplitting {

// Guards a resume: the steps are chosen by comparisons such as step <= 1, so an unknown larger
// number would otherwise pass for the last step.
void check_swap_step(const char* function, uint64_t step, uint64_t last_step) {
    if (step > last_step) throw CheckpointObjectException(function, "Unknown checkpoint step.");
}

namespace swap_block_detail {

constexpr SeriesForm kHyper = SeriesForm::Hyperdescent;
constexpr SeriesForm kPair = SeriesForm::BrentMcMillanAB;
// Index past which the pair's split is bisected in double-double.
constexpr uint64_t kDoubleSplitLast = (uint64_t(1) << 48) - 1;

template <SeriesForm F>
constexpr int kResults = BsrShape<F>::results;
template <SeriesForm F>
constexpr int kViews = BsrShape<F>::views;

// The in-memory block of a range as the leaf plans it: its record, the
// scratch bytes and the words of every view (results, then scratch views).
template <SeriesForm F>
struct SwapLeafPlan {
    using Record = std::conditional_t<F == kPair, BrentMcMillanBlockSizing, BsrBlockPlan<F>>;

    std::unique_ptr<Record> record;
    uint64_t scratch_bytes = 0;
    std::array<uint64_t, kViews<F>> words{};

    // levels goes through to the in-memory plan. swap_block_leaf builds a plan with 0 first and
    // tries block.levels() when that one does not fit.
    SwapLeafPlan(const BsrSwapBlockPlan<F>& block, uint64_t tasks, uint64_t a, uint64_t b, uint32_t levels) {
        if constexpr (F == kPair) {
            // The pair's sizing needs the concrete series type. The cast to a reference throws
            // std::bad_cast if the block holds some other series.
            const auto& pair = dynamic_cast<const Series_BrentMcMillanAB&>(*block.series);
            record = std::make_unique<Record>(pair, a, b, block.precision(), tasks, block.oversubscribe(), levels);
            scratch_bytes = record->work_bytes;
            // The order must match the form's views: P and Q with half_stack_words, R, then S with
            // a size of its own, and last the three scratch views.
            words = {record->half_stack_words, record->half_stack_words, record->stack_words, record->stack_words2,
                     record->stack_words,      record->stack_words,      record->stack_words};
        } else {
            if constexpr (F == kHyper) {
                // Hyperdescent blocks have no precision to pass on, unlike the other forms.
                record = std::make_unique<Record>(*block.series, a, b, tasks, block.oversubscribe(), levels);
            } else {
                record = std::make_unique<Record>(*block.series, a, b, block.precision(), tasks,
                                                  block.oversubscribe(), levels);
            }
            scratch_bytes = record->bytes;
            words.fill(record->words);
        }
    }

    // Bytes for the scratch and all views together: 4096 bytes of scratch and three views of 100
    // words need 4096 + 2400 = 6496.
    uint64_t need() const {
        uint64_t bytes = scratch_bytes;
        for (uint64_t w : words) bytes += 8 * w;
        return bytes;
    }
};

// Exact results of [a, b) in the views, checked against their residues.
template <SeriesForm F>
void run_exact(const SwapLeafPlan<F>& plan, const BSR_Context& context, StatusNode* progress,
               std::array<BigFloat64, kViews<F>>& views, uint64_t a, uint64_t b) {
    // The exact numbers are laid over the same memory as the views, and all results of the form
    // are checked before any is copied back.
    std::array<ExactFloat64, kViews<F>> exact;
    BsrViews<F, ExactFloat64> pointers;
    for (int i = 0; i < kViews<F>; i++) {
        exact[i] = exact_over(views[i]);
        pointers[i] = &exact[i];
    }
    run_plan(*plan.record, context, progress, pointers);
    before_series_check(a, b, pointers.data(), kResults<F>);
    const ExactFloat64* checked[kResults<F>];
    for (int i = 0; i < kResults<F>; i++) checked[i] = &exact[i];
    kqb_Verify_BSR<uint64_t, kResults<F>>(a, b, checked, *context.parallelizer, context.tasks);
    for (int i = 0; i < kResults<F>; i++) copy_back(views[i], exact[i]);
}

// What the plan gives a block's far results: exact over their ranges (which
// the frames hold), and so of no more words than the block takes, or cut to
// its precision where that is less.
template <SeriesForm F>
ObjectFigure block_results_figure(const BsrSwapBlockPlan<F>& block) {
    // Taken from the whole block and not from a sub-range, so one bound serves at every depth of
    // the recursion. With max_size 500 and precision 800 it is 800 words plus the spare ones.
    uint64_t words = block.max_size();
    if constexpr (F != kHyper) words = std::max(words, block.precision());
    return ObjectFigure::at_most(words + ObjectFigure::spare_words);
}

// The recursion's body: no entry checks.
template <SeriesForm F>
void recurse(const BsrSwapBlockPlan<F>& block, const BSR_ContextS& context, StatusNode* progress,
             const SwapResults<F>& out, uint32_t depth, uint64_t a, uint64_t b) {
    // A range that fits in memory is finished here and opens no checkpoint frame; the frames below
    // belong to ranges that are split.
    if (swap_block_leaf<F>(block, context, progress, out, a, b)) return;
    constexpr SwapFormNames names = swap_form_names<F>();
    const uint64_t m = swap_split_point<F>(block, a, b);
    const std::unique_ptr<StackFrame> frame = context.checkpoints->function_begin(names.level, 2);
    // The saved step tells where to go on: 0 runs both halves, 1 finds the left half done and runs
    // the right one, 2 goes straight to the merge.
    const uint64_t step = frame->get_step();
    check_swap_step(names.level, step, 2);
    // Kept numbers are named by key and depth. Counting from depth + 1 leaves depth 0 to
    // swap_part_run, which keeps its block's results under the same left keys.
    const uint32_t d = depth + 1;
    auto record_range = [&] {
        frame->assert_sL("Index a:", static_cast<int64_t>(a));
        frame->assert_sL("Index m:", static_cast<int64_t>(m));
        frame->assert_sL("Index b:", static_cast<int64_t>(b));
    };

    // The left results as the frame keeps them; none when resuming at step 2.
    std::array<SwapFloat64O*, kResults<F>> left{};
    const ObjectFigure figure = block_results_figure(block);
    // The items "0" and "1" stack up with the recursion, so the progress line spells out the path:
    // "01" is the right half of the left half.
    if (step == 0) {
        StatusScope half(progress);
        half.push_text(ColorString{'G', "0"});
        recurse<F>(block, context, progress, out, d, a, m);
    }
    if (step <= 1) {
        frame->begin_step(1);
        record_range();
        // Both halves write into out. The left results must therefore be with the frame before the
        // right half runs, or it would overwrite them.
        for (int i = 0; i < kResults<F>; i++) {
            left[i] = &swap_keep(*frame, context, swap_left_keys[i], d, *out[i], figure);
        }
        // Committed after all results are kept, so the checkpoint covers the complete set. An
        // interruption in the right half then does not cost the left one.
        frame->commit_checkpoint();
        StatusScope half(progress);
        half.push_text(ColorString{'G', "1"});
        recurse<F>(block, context, progress, out, d, m, b);
    }
    frame->begin_step(2);
    record_range();
    SwapInputs<F> l, r;
    // After a run through step 1, left holds the kept numbers; on a resume at step 2 its pointers
    // are still null, and the frame has to supply the left results.
    for (int i = 0; i < kResults<F>; i++) {
        l[i] = &checkpoint_swap_float(*frame, *context.far_allocator, left[i], figure);
    }
    // The right results go under keys of their own, because left and right are kept at the same
    // depth. Once they are kept, out is free to take the merged result.
    for (int i = 0; i < kResults<F>; i++) r[i] = &swap_keep(*frame, context, swap_right_keys[i], d, *out[i], figure);
    frame->commit_checkpoint();
    // Hyperdescent merges without a precision and passes 0; the other forms pass the block's
    // precision for both arguments.
    const uint64_t p = F == kHyper ? 0 : block.precision();
    merge_swap<F>(context, progress, out, l, r, p, p);
}

// The results a part's block fills: the driver's numbers, and a temporary
// for the one the running result lacks (CommonP2B3 R, BrentMcMillanAB P).
template <SeriesForm F>
SwapResults<F> part_results(const SwapRunning<F>& out, SwapFloat64O& extra) {
    // The order is the block's own, not the driver's: for the pair, running Q, R, S become places
    // 1 to 3 and extra takes P at place 0. The array holds pointers, so out and extra must outlive
    // it.
    if constexpr (F == SeriesForm::BinaryBBP) {
        return {out[0], out[1]};
    } else if constexpr (F == SeriesForm::CommonP2B3) {
        return {out[0], out[1], &extra};
    } else {
        return {&extra, out[0], out[1], out[2]};
    }
}

}  // namespace swap_block_detail

template <SeriesForm F>
bool swap_block_leaf(const BsrSwapBlockPlan<F>& block, const BSR_ContextS& context, StatusNode* progress,
                     const SwapResults<F>& out, uint64_t a, uint64_t b) {
    using namespace swap_block_detail;
    constexpr SwapFormNames names = swap_form_names<F>();
    // Returns true with the results in out, or false with out untouched when the range has to be
    // split. Planning with 0 levels comes first, and the block's own level count is tried only if
    // that needs too much memory.
    auto plan = std::make_unique<SwapLeafPlan<F>>(block, context.tasks, a, b, 0);
    if (context.memory_bytes < plan->need()) {
        plan = std::make_unique<SwapLeafPlan<F>>(block, context.tasks, a, b, block.levels());
        if (context.memory_bytes < plan->need()) {
            // Below the block's minimum, splitting is not attempted and the shortage is reported
            // at once.
            if (context.memory_bytes < block.min_memory()) {
                throw BufferTooSmallException(names.leaf, context.memory_bytes, block.min_memory());
            }
            // A range of 99 terms or fewer is an error, not a reason to split, so false is
            // returned for 100 terms or more. swap_split_point relies on this to find an index
            // strictly inside the range.
            if (b - a <= 99) throw_invalid_parameters(names.leaf, "Unable to fit even 100 terms in memory.");
            return false;
        }
    }

    // [scratch | view 0 | view 1 | ...], each view a whole number of lines.
    auto* memory = static_cast<unsigned char*>(context.memory);
    std::array<BigFloat64, kViews<F>> views{};
    // Views follow the scratch without gaps: with 4096 bytes of scratch and 100 words per view,
    // view 0 starts at byte 4096 and view 1 at 4896.
    uint64_t offset = plan->scratch_bytes;
    for (int i = 0; i < kViews<F>; i++) {
        auto* words = reinterpret_cast<uint64_t*>(memory + offset);
        views[i] = BigFloat64{words, 0, 0, 1, words, plan->words[i]};
        offset += 8 * plan->words[i];
    }
    BSR_Context leaf;
    leaf.tasks = context.tasks;
    // run_exact dereferences this pointer, so a null one is replaced by the default context's.
    leaf.parallelizer = context.parallelizer != nullptr ? context.parallelizer : default_context().parallelizer;
    leaf.tables = context.tables;
    leaf.scratch = memory;
    leaf.scratch_bytes = plan->scratch_bytes;
    leaf.event_log = context.log;

    {
        // The pair gets a null node here, so its leaf does not add the ":" item.
        StatusScope scope(F == kPair ? nullptr : progress);
        scope.push_text(ColorString{'T', ":"});
        bool truncated = false;
        // The choice depends on the whole block and not on this range, so all leaves of a block
        // run the same way. Hyperdescent stays exact; a precision equal to max_size is exact too.
        if constexpr (F != kHyper) truncated = block.precision() < block.max_size();
        if (truncated) {
            BsrViews<F, BigFloat64> pointers;
            for (int i = 0; i < kViews<F>; i++) pointers[i] = &views[i];
            run_plan(*plan->record, leaf, progress, pointers);
        } else {
            run_exact<F>(*plan, leaf, progress, views, a, b);
        }
        // The views lie in the shared memory that the next leaf lays out afresh, so the results
        // have to be in far storage before this one returns.
        for (int i = 0; i < kResults<F>; i++) *out[i] = SwapFloat64O(*context.far_allocator, views[i]);
    }
    return true;
}

template <SeriesForm F>
uint64_t swap_split_point(const BsrSwapBlockPlan<F>& block, uint64_t a, uint64_t b) {
    using namespace swap_block_detail;
    if constexpr (F == kPair) {
        const auto& model = dynamic_cast<const TermSizer&>(*block.series);
        // Beyond 2^48 - 1 the bisection moves to the double-double version; the end b decides,
        // since it is the largest index involved.
        uint64_t m = b > kDoubleSplitLast ? cost_bisect_dd(model, a, b) : cost_bisect(model, a, b);
        // Clearing the lowest bit rounds down to an even index, which can fall on a or below it: a
        // = 11 with a bisection at 11 gives 10, and the next line moves it to 12.
        m &= ~uint64_t(1);
        // An even index inside the range exists for every range of three
        // terms or more; split ranges have a hundred.
        if (m <= a) m = (a + 2) & ~uint64_t(1);
        // The opposite end: b = 14 with m = 14 gives 13, rounded down to 12.
        if (m >= b) m = (b - 1) & ~uint64_t(1);
        return m;
    } else {
        return block.series->cost_midpoint(a, b);
    }
}

template <SeriesForm F>
void swap_block_run(const BsrSwapBlockPlan<F>& block, const BSR_ContextS& context, StatusNode* progress,
                    const SwapResults<F>& out, uint32_t depth, uint64_t a, uint64_t b) {
    using namespace swap_block_detail;
    constexpr SwapFormNames names = swap_form_names<F>();
    // These checks stand at the entry, and recurse does not repeat them for the halves. The task
    // limit concerns Hyperdescent alone.
    if (F == kHyper && block.max_tds() < context.tasks) {
        throw_invalid_parameters(names.level, "Attempted to run with a larger tds than the plan supports.");
    }
    // block_results_figure bounds the kept numbers by max_size, so a range needing more words must
    // not get through. One of exactly max_size does.
    if (static_cast<uint64_t>(block.series->words_for_range(a, b)) > block.max_size()) {
        throw_invalid_parameters(names.level, "Size exceeded for plan.");
    }
    recurse<F>(block, context, progress, out, depth, a, b);
}

template <SeriesForm F>
void swap_part_run(const PsrSwapNodePlan<F>& part, const BSR_ContextS& context, StatusNode* progress,
                   const SwapRunning<F>& out, const SwapRunningInputs<F>& running) {
    using namespace swap_block_detail;
    constexpr SwapFormNames names = swap_form_names<F>();
    StatusScope scope(progress);
    scope.push_text(ColorString{'R', " S "});
    // Declared ahead of the results that point to it, and alive until the merge is done.
    SwapFloat64O extra;
    // The block writes into the objects of out, so the running result that the merge still needs
    // has to come through running, in other objects.
    const SwapResults<F> results = part_results<F>(out, extra);

    const std::unique_ptr<StackFrame> frame = context.checkpoints->function_begin(names.part, 1);
    const uint64_t step = frame->get_step();
    check_swap_step(names.part, step, 1);
    // Skipped on a resume at step 1, where the block's results are already kept. The depth of 0
    // makes the recursion's keys start at 1.
    if (step == 0) swap_block_run<F>(part.block, context, progress, results, 0, part.a, part.b);
    frame->begin_step(1);
    frame->assert_sL("Index a:", static_cast<int64_t>(part.a));
    frame->assert_sL("Index b:", static_cast<int64_t>(part.b));
    SwapInputs<F> kept;
    const ObjectFigure figure = block_results_figure(part.block);
    for (int i = 0; i < kResults<F>; i++) {
        kept[i] = &swap_keep(*frame, context, swap_left_keys[i], 0, *results[i], figure);
    }
    // Committed before the merge starts, so an interruption in the merge repeats the merge and not
    // the whole block.
    frame->commit_checkpoint();
    if constexpr (F == kPair) {
        // The pair passes 0 where the other forms pass part.sb.
        merge_swap_part<F>(context, progress, out, kept, running, part.sa, 0);
    } else {
        merge_swap_part<F>(context, progress, out, kept, running, part.sa, part.sb);
    }
}

// The templates are defined in this source file, so other sources can link only to the forms
// instantiated here. A new form needs its own line below.
#define KVP_SWAP_BLOCK(F)                                                                                         \
    template bool swap_block_leaf<F>(const BsrSwapBlockPlan<F>&, const BSR_ContextS&, StatusNode*,              \
                                     const SwapResults<F>&, uint64_t, uint64_t);                                 \
    template uint64_t swap_split_point<F>(const BsrSwapBlockPlan<F>&, uint64_t, uint64_t);                       \
    template void swap_block_run<F>(const BsrSwapBlockPlan<F>&, const BSR_ContextS&, StatusNode*,               \
                                    const SwapResults<F>&, uint32_t, uint64_t, uint64_t);
// Separate from the block macro because Hyperdescent has blocks but no part run, and part_results
// has no case for it.
#define KVP_SWAP_PART(F)                                                                                          \
    template void swap_part_run<F>(const PsrSwapNodePlan<F>&, const BSR_ContextS&, StatusNode*,                 \
                                   const SwapRunning<F>&, const SwapRunningInputs<F>&);

KVP_SWAP_BLOCK(SeriesForm::Hyperdescent)
KVP_SWAP_BLOCK(SeriesForm::BinaryBBP)
KVP_SWAP_BLOCK(SeriesForm::CommonP2B3)
KVP_SWAP_BLOCK(SeriesForm::BrentMcMillanAB)
KVP_SWAP_PART(SeriesForm::BinaryBBP)
KVP_SWAP_PART(SeriesForm::CommonP2B3)
KVP_SWAP_PART(SeriesForm::BrentMcMillanAB)

#undef KVP_SWAP_BLOCK
#undef KVP_SWAP_PART

}  // namespace BinarySplitting
}  // namespace kvp
