// Integer powers of a machine word or of a float by left-to-right binary
// powering, every step kept to a fixed number of top words.
//
// The objects are planned before the computation for a largest precision
// and task count (newton_layouts.h) and may then run any number of times
// for a precision and task count within the plan. A run works only in its
// destination and in the context's scratch area, which is its workspace.
// Word exponents of results stay within +-(2^61 - 1); a power past them
// raises ExponentOverflowException.
#pragma once

#include <cstdint>

#include "functions/newton_layouts.h"
#include "numbers/number_views.h"

namespace kvp {

class StatusNode;

// Word to a non-negative power: D = x^e to p words. D needs p + 4 words.
template <typename W>
class Power_uW_uL_BigFloatR {
public:
    WordPowerLayout<W> layout;

    Power_uW_uL_BigFloatR(uint64_t p_max, uint64_t tds);

    // node may be null.
    void run(const ComputeContext& context, StatusNode* node, BigFloat<W>& D, W x, uint64_t e, uint64_t p) const;
};

// Float to a non-negative power: D = X^e to p words; D (at least p + 4
// words) and X are distinct. The scratch area is [spectrum 1 | spectrum 2 |
// product work]: while X's forward transform is kept it stays in the first.
template <typename W>
class Power_BF_uL_BigFloatR {
public:
    SquarePowerLayout<W> layout;  // spectrum_bytes: one spectrum area

    Power_BF_uL_BigFloatR(uint64_t p_max, uint64_t tds);

    void run(const ComputeContext& context, StatusNode* node, BigFloat<W>& D, const BigFloat<W>& X, uint64_t e,
             uint64_t p) const;
};

extern template class Power_uW_uL_BigFloatR<uint32_t>;
extern template class Power_uW_uL_BigFloatR<uint64_t>;
extern template class Power_BF_uL_BigFloatR<uint32_t>;
extern template class Power_BF_uL_BigFloatR<uint64_t>;

}  // namespace kvp
