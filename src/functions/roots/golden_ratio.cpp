/*
 * Finishes the golden ratio in D itself, where the inverse root leaves 1/sqrt(5), so no second
 * number is needed.
 */
#include "functions/roots/golden_ratio.h"

#include "functions/newton/progress_step.h"
#include "functions/roots/root_drivers.h"

namespace kvp {

void GoldenRatio_BigFloatR::run(const GoldenRatio_BigFloatR& object, bool& fresh, const ComputeContext& context,
                                ConsoleStatus* sink, BigFloat<uint64_t>& D, const AlignedBufferC& workspace) {
    InvSqrt_BigFloatR<uint64_t>::spawn(object.plan, context, sink, D, 5, object.plan.p_max, workspace);
    {
        const ProgressStep step(context, sink, "Finishing", "Finishing...");
        D.mul_uW(context, 5);
        D.add_ip(1, 0);
        if (D.length != 0) {
            // Halves without a shift: one word lower, times 2^63, is a factor 2^63 / 2^64 = 1/2.
            D.exponent -= 1;
            D.mul_uW(context, uint64_t(1) << 63);
        }
    }
    fresh = false;
}

}  // namespace kvp
