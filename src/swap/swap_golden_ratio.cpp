#include "swap/swap_golden_ratio.h"

#include <utility>

#include "functions/newton/progress_step.h"
#include "numbers/compute_context.h"
#include "swap/swap_newton.h"

namespace kvp {

template <typename W>
SwapFloatO<W> GoldenRatio_Newton_SwapFloatO<W>::run(const SwapContext& resources, ConsoleStatus* sink) const {
    SwapFloatO<W> y = InvSqrt_SwapFloatO<W>::progress(invsqrt, resources, sink, W(5), invsqrt.p);

    ComputeContext log_context;
    log_context.event_log = resources.event_log;
    const ProgressStep step(log_context, sink, "Finishing", "Finishing...");
    StatusNode* node = step.node();

    // The product, the unit and the halving may each add a word on top; a
    // root cut to its top words may sit high in its storage.
    if (y.AL * sizeof(W) < y.T + (y.L + 3) * sizeof(W)) {
        SwapFloatO<W> roomy(resources, nullptr, y, 0);
        y = std::move(roomy);
    }
    {
        const SwapNewtonStep multiplying(node, ColorString{'w', "Multiplying: "});
        y.mul_udw(resources, node, W(5));
    }
    const SwapNewtonStep shifting(node, ColorString{'w', "Shifting: "});
    y.add_ip(resources, reciprocal ? static_cast<W>(~W(0)) : W(1), 0);
    y.mp2(resources, node, -1);
    if (reciprocal && y.L != 0) {
        // Only the words below the units word: the carry's 2^(B-1) goes.
        if (y.exp >= 0) {
            y.L = 0;
            y.exp = 0;
        } else if (y.mag() > 0) {
            y.L = static_cast<uint64_t>(-y.exp);
            y.strip_top_zeros(resources.buffer, resources.memory_bytes);
        }
    }
    return y;
}

template class GoldenRatio_Newton_SwapFloatO<uint32_t>;
template class GoldenRatio_Newton_SwapFloatO<uint64_t>;

}  // namespace kvp
