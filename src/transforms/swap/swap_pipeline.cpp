#include "transforms/swap/swap_pipeline.h"

#include "core/raise.h"
#include "numbers/swap_context.h"
#include "platform/parallel/async_launcher.h"

namespace kvp {

void SwapPipelineStage::read_async(uint64_t group, int half, AsyncSlot& slot, AsyncLauncher& launcher) {
    launcher.dispatch(slot, [this, group, half] { read(group, half); });
}

void SwapPipelineStage::write_async(uint64_t group, int half, AsyncSlot& slot, AsyncLauncher& launcher) {
    launcher.dispatch(slot, [this, group, half] { write(group, half); });
}

void run_swap_pipeline(SwapPipelineStage& stage, AsyncLauncher* launcher, StatusIteration* counter) {
    const uint64_t groups = stage.groups();
    if (groups < 2) throw_invalid_parameters("run_swap_pipeline()", "A pass needs at least two groups.");
    AsyncLauncher& jobs = launcher != nullptr ? *launcher : default_async_launcher();
    const bool refill_first = stage.refill_first();
    AsyncSlot slot;
    try {
        stage.read(0, 0);
        stage.read_async(1, 1, slot, jobs);
        advance_iteration(counter, stage.compute(0, 0));
        slot.complete();
        for (uint64_t g = 2; g < groups; g++) {
            const int refilled = static_cast<int>(g & 1);
            jobs.dispatch(slot, [&stage, g, refilled, refill_first] {
                if (refill_first) {
                    stage.read(g, refilled);
                    stage.write(g - 2, refilled);
                } else {
                    stage.write(g - 2, refilled);
                    stage.read(g, refilled);
                }
            });
            advance_iteration(counter, stage.compute(g - 1, refilled ^ 1));
            slot.complete();
        }
        const int last = static_cast<int>((groups - 1) & 1);
        stage.write_async(groups - 2, last ^ 1, slot, jobs);
        advance_iteration(counter, stage.compute(groups - 1, last));
        slot.complete();
        stage.write(groups - 1, last);
    } catch (...) {
        slot.abandon();
        throw;
    }
}

}  // namespace kvp
