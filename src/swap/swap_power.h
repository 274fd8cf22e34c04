// Powers of far floats: x^a for an unsigned 64-bit a at p words, by
// left-to-right square-and-multiply in which every square and product runs
// through the far transform front-end (FarFloatTransform) of the far-memory
// table. x's forward transform is made once, with the transform of the
// product cur * x, and reused for every multiplication by x (and for x^2)
// while the transform chosen for a step has its parameters. Operands enter
// a transform cut to their top p + 2 words, and each square or product keeps
// the top p words of its result with two guard words.
//
// Progress: each square and multiply shows "( F )" (F the exponent reached)
// on the status node, and each transform in it its label ("SF-", "SI-",
// "MF-", "MI-", "MA-", "MB-"); a null node shows nothing.
#pragma once

#include <cstdint>

#include "swap/swap_float_o.h"

namespace kvp {

// What the caller planned far memory for: the largest precision in words.
struct SwapPowerPlan {
    uint64_t precision = 0;
};

template <typename W>
class Power_BF_uL_SwapFloatO {
public:
    // result = x^a to p words (with 32-bit words and a >= 2^32, p + 1). a = 0
    // gives the word 1, a = 1 the copy of x's top p + 2 words. A p above the
    // plan raises LimitExceededException ("Power_BF_uL_SwapFloatO::run()",
    // "Precision") before anything is made; an exponent beyond +-(2^61 - 1)
    // ExponentOverflowException ("Power_BF_uL_SwapFloatO()"). On an
    // exception the result is not written.
    static void run(SwapFloatO<W>& result, const SwapPowerPlan& plan, const SwapContext& context, StatusNode* node,
                    const SwapFloat<W>& x, uint64_t a, uint64_t p);
};

extern template class Power_BF_uL_SwapFloatO<uint32_t>;
extern template class Power_BF_uL_SwapFloatO<uint64_t>;

}  // namespace kvp
