#include "transforms/swap/fp_swap_groups.h"

#include <algorithm>

#include "core/raise.h"
#include "numbers/swap_context.h"
#include "platform/parallel/async_launcher.h"
#include "transforms/swap/fp_swap_passes.h"

namespace kvp {

namespace {

void fp_complete_slots(AsyncSlot* slots) {
    slots[0].complete();
    slots[1].complete();
}

}  // namespace

void fp_run_overlapped(FpGroupPass& pass, StatusIteration* progress, uint64_t total, uint64_t per) {
    const uint64_t groups = (total + per - 1) / per;
    auto units_of = [&](uint64_t g) { return std::min(per, total - g * per); };
    AsyncSlot slots[2];
    try {
        pass.read(0, per, 0);
        pass.prefetch(slots, per, units_of(1), 1);
        pass.compute(0, per, 0);
        advance_iteration(progress, per);
        fp_complete_slots(slots);
        for (uint64_t g = 2; g < groups; g++) {
            const int half = static_cast<int>(g & 1);
            pass.refill(slots, (g - 2) * per, per, g * per, units_of(g), half);
            pass.compute((g - 1) * per, per, 1 - half);
            advance_iteration(progress, per);
            fp_complete_slots(slots);
        }
        const uint64_t last = groups - 1;
        const int half = static_cast<int>(last & 1);
        pass.flush(slots, (last - 1) * per, per, 1 - half);
        pass.compute(last * per, units_of(last), half);
        advance_iteration(progress, units_of(last));
        fp_complete_slots(slots);
        pass.write(last * per, units_of(last), half);
    } catch (...) {
        slots[0].abandon();
        slots[1].abandon();
        throw;
    }
}

void fp_run_sequential(FpGroupPass& pass, StatusIteration* progress, uint64_t total, uint64_t per) {
    for (uint64_t first = 0; first < total; first += per) {
        const uint64_t units = std::min(per, total - first);
        pass.read(first, units, 0);
        pass.compute(first, units, 0);
        pass.write(first, units, 0);
        advance_iteration(progress, units);
    }
}

uint64_t fp_buffer_units(const char* function, uint64_t bytes, uint64_t minimum, uint64_t reserve, uint64_t unit,
                         uint64_t cap) {
    if (bytes < minimum) throw_buffer_too_small(function, bytes, minimum);
    if (bytes < reserve) throw_buffer_too_small(function, bytes, reserve);
    const uint64_t units = std::min((bytes - reserve) / unit, cap);
    if (units == 0) throw_buffer_too_small(function, 0, 1);
    return units;
}

AsyncLauncher& fp_launcher(const FpSwapBuffer& buffer) {
    return buffer.launcher != nullptr ? *buffer.launcher : default_async_launcher();
}

}  // namespace kvp
