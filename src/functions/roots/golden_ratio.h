// The golden ratio (1 + sqrt 5)/2 in memory: 1/sqrt(5) by the inverse
// square root driver, then times 5, plus 1, halved, as a "Finishing..." step.
#pragma once

#include <cstdint>

#include "functions/newton/invsqrt.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"

namespace kvp {

class ConsoleStatus;
struct AlignedBufferC;

class GoldenRatio_BigFloatR {
public:
    InvsqrtWord_BigFloatR<uint64_t> plan;  // at the target precision

    GoldenRatio_BigFloatR(uint64_t p, uint64_t tds) : plan(p, tds) {}

    // The destination's capacity and the workspace block the run needs.
    uint64_t result_words() const { return plan.result_words; }
    uint64_t workspace_bytes() const { return 8 * plan.workspace_words + plan.scratch_bytes; }

    // D = the golden ratio to the plan's precision; `fresh` (true when the
    // console output ends with an empty line) becomes false.
    static void run(const GoldenRatio_BigFloatR& object, bool& fresh, const ComputeContext& context,
                    ConsoleStatus* sink, BigFloat<uint64_t>& D, const AlignedBufferC& workspace);
};

}  // namespace kvp
