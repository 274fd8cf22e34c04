// Pi from its series in memory: the runner leaves the series' value in the
// destination, the root of the radical is computed beside it at the bottom
// of the workspace and kept there, and their product replaces the
// destination.
#include "constants/pi/pi_series.h"

#include <algorithm>

#include "core/raise.h"
#include "core/sizes.h"
#include "functions/newton/progress_step.h"
#include "functions/roots/root_drivers.h"
#include "multiply/product_memory.h"
#include "numbers/compute_context.h"
#include "platform/memory/aligned_buffer.h"
#include "series/planning/series_runners.h"
#include "transforms/transform_helper.h"

namespace kvp {

// Three phases hold memory in turn: the series; the root of the radical,
// kept until the end; the final product of the two.
Pi_Series_BigFloatR::Pi_Series_BigFloatR(const Series& series, int32_t power, int64_t coefP, int64_t coefQ,
                                         uint64_t coefD, uint64_t radical_in, uint64_t target, uint64_t tds,
                                         bool reduced_in)
    : psr(series, power, coefP, coefQ, coefD, target, tds, reduced_in),
      radical(radical_in),
      invsqrt(target, tds),
      reduced(reduced_in) {
    invsqrt_words = LayoutUnits<uint64_t>::round_words(invsqrt.result_words);
    result_words = std::max(target + 2, psr.result_words);
    scratch_bytes = std::max(psr.scratch_bytes, invsqrt.scratch_bytes + 8 * (invsqrt_words + invsqrt.workspace_words));
    product_bytes = round_up_64(product_memory_bytes<uint64_t>(2 * target + 6, tds, reduced));
    scratch_bytes = std::max(scratch_bytes, product_bytes + 8 * invsqrt_words);
}

void Pi_Series_BigFloatR::run(const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& D,
                              const AlignedBufferC& workspace) const {
    if (workspace.bytes < scratch_bytes) {
        throw_buffer_too_small("Pi_Series_BigFloatR::run()", workspace.bytes, scratch_bytes);
    }
    const uint64_t words = psr.words;
    psr.run(context, sink, D, workspace);

    AlignedBufferC rest{};
    BigFloat<uint64_t> R{};
    R.buffer = R.words = static_cast<uint64_t*>(workspace.spawn_words(8 * invsqrt_words, rest.data, rest.bytes));
    R.capacity = invsqrt_words;
    InvSqrt_BigFloatR<uint64_t>::spawn(invsqrt, context, sink, R, radical, words, rest);

    const ComputeContext product_context = scratch_context(context, rest);
    const ProgressStep step(context, sink, "Large Multiply", "Large Multiply...");
    if (reduced) {
        D.set_mul_small(words, product_context, D, R);
    } else {
        TransformHelper<uint64_t>::mul_BigFloat(product_context, D, words, D, R);
    }
}

template class FusedSeriesB<Series_PiChudnovsky, Pi_Series_BigFloatR>;
template class FusedSeriesB<Series_PiRamanujan, Pi_Series_BigFloatR>;

}  // namespace kvp
