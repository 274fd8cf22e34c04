/*
 * Schedules a stage's groups so that transfers on one buffer half overlap the arithmetic on the
 * other, or runs them strictly in turn in half 0. The stage supplies the transfers and compute();
 * its default async forms wrap the synchronous ones in launcher jobs. One pair of slots serves the
 * whole overlapped loop, and both are completed at the end of a step before the next step touches
 * either half.
 */
#include "transforms/swap/swap_pipeline.h"

#include <algorithm>

#include "core/raise.h"
#include "numbers/swap_context.h"
#include "platform/parallel/async_launcher.h"

namespace kvp {

namespace {

void swap_complete_slots(AsyncSlot* slots) {
    slots[0].complete();
    slots[1].complete();
}

}  // namespace

// The last group takes what is left: 10 units in groups of 4 give widths 4, 4 and 2. The group
// must be below groups(), as the unsigned subtraction can wrap beyond it.
uint64_t SwapPipelineStage::width(uint64_t group) const { return std::min(m_per, m_units - first(group)); }

void SwapPipelineStage::read_async(uint64_t group, int half, AsyncSlot& slot, AsyncLauncher& launcher) {
    launcher.dispatch(slot, [this, group, half] { read(group, half); });
}

void SwapPipelineStage::write_async(uint64_t group, int half, AsyncSlot& slot, AsyncLauncher& launcher) {
    launcher.dispatch(slot, [this, group, half] { write(group, half); });
}

void SwapPipelineStage::refill_async(uint64_t written, uint64_t group, int half, AsyncSlot* slots,
                                     AsyncLauncher& launcher) {
    switch (refill()) {
        case SwapRefill::write_then_read:
            // One job keeps the order: the read overwrites the memory that the write still has to
            // send.
            launcher.dispatch(slots[0], [this, written, group, half] {
                write(written, half);
                read(group, half);
            });
            break;
        case SwapRefill::read_then_write:
            launcher.dispatch(slots[0], [this, written, group, half] {
                read(group, half);
                write(written, half);
            });
            break;
        case SwapRefill::side_by_side:
            write_async(written, half, slots[1], launcher);
            read_async(group, half, slots[0], launcher);
            break;
    }
}

void run_swap_pipeline(SwapPipelineStage& stage, AsyncLauncher* launcher, StatusIteration* counter) {
    const uint64_t groups = stage.groups();
    // The loop below reads group 1 unconditionally, so a single group would be overrun.
    if (groups < 2) throw_invalid_parameters("run_swap_pipeline()", "A pass needs at least two groups.");
    AsyncLauncher& jobs = launcher != nullptr ? *launcher : default_async_launcher();
    AsyncSlot slots[2];
    try {
        stage.read(0, 0);
        stage.read_async(1, 1, slots[0], jobs);
        stage.compute(0, 0);
        advance_iteration(counter, stage.width(0));
        swap_complete_slots(slots);
        for (uint64_t g = 2; g < groups; g++) {
            // For g = 4, half 0 gives up group 2 and takes group 4 while group 3 is computed in
            // half 1.
            const int refilled = static_cast<int>(g & 1);
            stage.refill_async(g - 2, g, refilled, slots, jobs);
            stage.compute(g - 1, refilled ^ 1);
            advance_iteration(counter, stage.width(g - 1));
            swap_complete_slots(slots);
        }
        // With 5 groups, last is 0: group 3 is written from half 1 while group 4 is computed in
        // half 0.
        const int last = static_cast<int>((groups - 1) & 1);
        stage.write_async(groups - 2, last ^ 1, slots[0], jobs);
        stage.compute(groups - 1, last);
        advance_iteration(counter, stage.width(groups - 1));
        swap_complete_slots(slots);
        stage.write(groups - 1, last);
    } catch (...) {
        // Jobs use the stage and its buffer, and the slots live in this call, so no job may
        // outlast it.
        slots[0].abandon();
        slots[1].abandon();
        throw;
    }
}

void run_swap_sequential(SwapPipelineStage& stage, StatusIteration* counter) {
    const uint64_t groups = stage.groups();
    for (uint64_t g = 0; g < groups; g++) {
        stage.read(g, 0);
        stage.compute(g, 0);
        stage.write(g, 0);
        advance_iteration(counter, stage.width(g));
    }
}

}  // namespace kvp
