// The parts driver of a swap plan, once for its three forms: the in-memory
// tail by the parts loop, its running result copied out to far memory, then
// every far part from the last to the first merged onto it, the running
// result kept by the driver's frame ("PSR:" the part, "P1", "Q1" or "Q1",
// "R1", "T1") before each part starts. A resumed run restarts the part it
// was in with the running result of the parts after it; the tail never runs
// again once a part has begun.
#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "core/exceptions.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "numbers/number_views.h"
#include "platform/system/event_log.h"
#include "platform/system/status_nodes.h"
#include "series/bsr/bsr_merges.h"
#include "series/bsr/parts_loop.h"
#include "series/bsr/swap_blocks.h"
#include "series/series_plans.h"

namespace kvp::BinarySplitting {

namespace swap_parts_detail {

constexpr SeriesForm kPairParts = SeriesForm::BrentMcMillanAB;

// The tail's views in the order the parts loop takes them: BinaryBBP P, Q,
// X, Y; CommonP2B3 P, Q, X, Y; BrentMcMillanAB Q, R, S, W, T2, T3.
template <SeriesForm F>
constexpr size_t kTailViews = F == kPairParts ? 6 : 4;

template <SeriesForm F>
std::array<uint64_t, kTailViews<F>> tail_words(const PsrFigures& f) {
    if constexpr (F == SeriesForm::BinaryBBP) {
        return {f.w1, f.w1, f.w2, f.w3};
    } else if constexpr (F == SeriesForm::CommonP2B3) {
        return {f.w1, f.w1, f.w2, f.w2};
    } else {
        return {f.w1, f.w1, f.w1, f.w2, f.w3, f.w4};
    }
}

// The tasks the tail and the parts were planned for, never more than the run's.
template <SeriesForm F>
uint64_t planned_tasks(const PSR_SeriesPartsS<F>& plan, const BSR_ContextS& context) {
    return plan.tail_tasks != 0 ? std::min(context.tasks, plan.tail_tasks) : context.tasks;
}

// The tail in the working memory [scratch | views], its running result then
// moved to far memory into `out`.
template <SeriesForm F>
void run_tail(const PSR_SeriesPartsS<F>& plan, const BSR_ContextS& context, StatusNode* progress,
              const SwapRunning<F>& out) {
    constexpr SwapFormNames names = swap_form_names<F>();
    const PsrFigures& figures = plan.tail->peak;
    const uint64_t total = psr_cost<F>(figures);
    if (context.memory_bytes < total) throw BufferTooSmallException(names.driver_error, context.memory_bytes, total);

    auto* memory = static_cast<unsigned char*>(context.memory);
    const std::array<uint64_t, kTailViews<F>> words = tail_words<F>(figures);
    std::array<BigFloat64, kTailViews<F>> v{};
    uint64_t offset = figures.bytes;
    for (size_t i = 0; i < v.size(); i++) {
        auto* w = reinterpret_cast<uint64_t*>(memory + offset);
        v[i] = BigFloat64{w, 0, 0, 1, w, words[i]};
        offset += 8 * words[i];
    }
    BSR_ContextB tail;
    tail.tasks = planned_tasks(plan, context);
    tail.parallelizer = context.parallelizer != nullptr ? context.parallelizer : default_context().parallelizer;
    tail.tables = context.tables;
    tail.scratch = memory;
    tail.scratch_bytes = figures.bytes;
    tail.event_log = context.log;
    tail.log = context.log;
    if constexpr (F == SeriesForm::BinaryBBP) {
        BinaryBBP::run_parts(*plan.tail, tail, progress, v[0], v[1], v[2], v[3]);
    } else if constexpr (F == SeriesForm::CommonP2B3) {
        CommonP2B3::run_parts(*plan.tail, tail, progress, v[0], v[1], v[2], v[3]);
    } else {
        BrentMcMillanAB::run_parts(*plan.tail, tail, progress, v[0], v[1], v[2], v[3], v[4], v[5]);
    }
    for (size_t i = 0; i < out.size(); i++) *out[i] = SwapFloat64O(*context.far_allocator, v[i]);
}

// The keys of the running result the driver keeps.
template <SeriesForm F>
constexpr std::array<const char*, swap_running_count<F>> kRunningKeys = [] {
    if constexpr (F == kPairParts) {
        return std::array<const char*, 3>{"Q1", "R1", "T1"};
    } else {
        return std::array<const char*, 2>{"P1", "Q1"};
    }
}();

// What the plan gives the running result before part i: the merges cut it
// to the precision part i takes it at (the pair: the part after's, the
// tail's result being exact).
template <SeriesForm F>
ObjectFigure running_figure(const PSR_SeriesPartsS<F>& plan, uint64_t i) {
    if constexpr (F == kPairParts) {
        if (i + 1 < plan.parts.size()) return ObjectFigure::precision(plan.parts[i + 1]->sa);
        const uint64_t tail = plan.tail ? plan.tail->peak.w1 : 0;
        return ObjectFigure::at_most(tail + ObjectFigure::spare_words);
    } else {
        return ObjectFigure::precision(plan.parts[i]->sb);
    }
}

template <SeriesForm F>
void run_swap_parts(const PSR_SeriesPartsS<F>& plan, const BSR_ContextS& context, StatusNode* progress,
                    const SwapRunning<F>& out) {
    constexpr SwapFormNames names = swap_form_names<F>();
    if (context.memory_bytes < plan.scratch_bytes) {
        throw BufferTooSmallException(names.driver_error, context.memory_bytes, plan.scratch_bytes);
    }
    const uint64_t k = plan.parts.size();
    const std::unique_ptr<StackFrame> frame = context.checkpoints->function_begin(names.driver, 1);
    const uint64_t step = frame->get_step();
    check_swap_step(names.driver, step, 1);
    if (step == 0) run_tail<F>(plan, context, progress, out);
    BSR_ContextS parts_context = context;
    parts_context.tasks = planned_tasks(plan, context);

    const char* log_text = F == kPairParts ? "Series A and B: S" : "Series: S";
    uint64_t i = k;
    bool resuming = step == 1;
    for (;;) {
        if (!resuming) {
            if (i == 0) break;
            i--;
        }
        resuming = false;
        frame->begin_step(1);
        int64_t index = static_cast<int64_t>(i);
        frame->process_sL("PSR:", index);
        // A resumed index names a part of this plan or the checkpoint is not ours.
        if (index < 0 || static_cast<uint64_t>(index) >= k) {
            throw CheckpointObjectException(names.driver,
                                            "Unknown part index in checkpoint.\n\nIts part " + std::to_string(index) +
                                                " is none of the " + std::to_string(k) +
                                                " parts of the plan its settings make now. The checkpoint and its "
                                                "files are left as they are.");
        }
        i = static_cast<uint64_t>(index);
        SwapRunningInputs<F> running;
        const ObjectFigure figure = running_figure<F>(plan, i);
        for (size_t j = 0; j < out.size(); j++) {
            running[j] = &swap_keep(*frame, context, kRunningKeys<F>[j], i, *out[j], figure);
        }
        frame->commit_checkpoint();

        const PsrSwapNodePlan<F>& part = *plan.parts[i];
        const uint64_t done = plan.end - part.b;
        if (context.log != nullptr) context.log->add_timed_line(log_text, i, done, plan.end);
        StatusScope items(progress);
        items.push_text(format_progress_percent('G', done, plan.end));
        items.push_text(ColorString{'P', "  "});
        items.push_text(to_string_paren('P', static_cast<int64_t>(i)));
        swap_part_run<F>(part, parts_context, progress, out, running);
    }
}

}  // namespace swap_parts_detail

template <SeriesForm F>
void swap_run_parts(const PSR_SeriesPartsS<F>& plan, const BSR_ContextS& context, StatusNode* progress,
                    SwapFloat64O& x, SwapFloat64O& y) {
    swap_parts_detail::run_swap_parts<F>(plan, context, progress, SwapRunning<F>{&x, &y});
}

void swap_run_parts(const PSR_SeriesPartsS<SeriesForm::BrentMcMillanAB>& plan, const BSR_ContextS& context,
                    StatusNode* progress, SwapFloat64O& Q, SwapFloat64O& R, SwapFloat64O& S) {
    swap_parts_detail::run_swap_parts<SeriesForm::BrentMcMillanAB>(plan, context, progress,
                                                                   SwapRunning<SeriesForm::BrentMcMillanAB>{&Q, &R, &S});
}

template void swap_run_parts<SeriesForm::BinaryBBP>(const PSR_SeriesPartsS<SeriesForm::BinaryBBP>&,
                                                    const BSR_ContextS&, StatusNode*, SwapFloat64O&, SwapFloat64O&);
template void swap_run_parts<SeriesForm::CommonP2B3>(const PSR_SeriesPartsS<SeriesForm::CommonP2B3>&,
                                                     const BSR_ContextS&, StatusNode*, SwapFloat64O&, SwapFloat64O&);

}  // namespace kvp::BinarySplitting
