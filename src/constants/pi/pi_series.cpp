// Pi from its series in memory: the runner leaves the series' value in the
// destination, the root of the radical is computed beside it at the bottom
// of the workspace and kept there, and their product replaces the
// destination.
#include "core/raise.h"
#include "functions/newton/progress_step.h"
#include "functions/roots/root_drivers.h"
#include "numbers/compute_context.h"
#include "platform/memory/aligned_buffer.h"
#include "series/planning/series_evaluators.h"
#include "transforms/transform_helper.h"

namespace kvp {

void Pi_Series_BigFloatR::run(const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& D,
                              const AlignedBufferC& workspace) const {
    if (workspace.bytes < scratch_bytes) {
        throw_buffer_too_small("Pi_Series_BigFloatR::run()", workspace.bytes, scratch_bytes);
    }
    const uint64_t p = psr.words;
    psr.run(context, sink, D, workspace);

    AlignedBufferC rest{};
    BigFloat<uint64_t> R{};
    R.buffer = R.words = static_cast<uint64_t*>(workspace.spawn_words(8 * invsqrt_words, rest.data, rest.bytes));
    R.capacity = invsqrt_words;
    InvSqrt_BigFloatR<uint64_t>::spawn(invsqrt, context, sink, R, radical, p, rest);

    ComputeContext product_context = context;
    product_context.scratch = rest.data;
    product_context.scratch_bytes = rest.bytes;
    const ProgressStep step(context, sink, "Large Multiply", "Large Multiply...");
    if (reduced) {
        D.set_mul_small(p, product_context, D, R);
    } else {
        TransformHelper<uint64_t>::mul_BigFloat(product_context, D, p, D, R);
    }
}

}  // namespace kvp
