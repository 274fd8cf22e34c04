// The golden ratio (1 + sqrt 5)/2, or its reciprocal (sqrt 5 - 1)/2, to p
// words in far memory: 1/sqrt(5) by the far inverse square root of a word
// (the step "InvSqrt(5)..."), then the step "Finishing..." (logged as
// "Finishing"): times 5, plus one unit, halved. The reciprocal adds the
// all-ones word instead, which is -1 with a carry into a new top word, and
// keeps the fractional words only.
#pragma once

#include <cstdint>

#include "numbers/swap_context.h"
#include "swap/swap_float_o.h"
#include "swap/swap_invsqrt.h"

namespace kvp {

class ConsoleStatus;

template <typename W>
class GoldenRatio_Newton_SwapFloatO {
public:
    InvsqrtWord_SwapFloatO<W> invsqrt;  // at the target precision
    bool reciprocal = false;            // 1/phi instead of phi

    GoldenRatio_Newton_SwapFloatO() = default;
    GoldenRatio_Newton_SwapFloatO(const SwapContext& context, uint64_t p, bool reciprocal)
        : invsqrt(context, p), reciprocal(reciprocal) {}

    // The constant to the plan's precision in new far storage; the inverse
    // square root's refusals and failures pass through unchanged.
    SwapFloatO<W> run(const SwapContext& resources, ConsoleStatus* sink) const;
};

extern template class GoldenRatio_Newton_SwapFloatO<uint32_t>;
extern template class GoldenRatio_Newton_SwapFloatO<uint64_t>;

}  // namespace kvp
