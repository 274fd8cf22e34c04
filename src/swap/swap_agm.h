// The arithmetic-geometric mean of far floats. Each iteration replaces
// (a, b) by (sqrt(a·b), (a + b)/2) at p + 2 words, the root taken as
// P·P^(-1/2) from the far inverse square root with both factors cut to their
// top words and only the product's top words formed. When the two means
// agree to half the precision (judged by word positions alone) one last
// arithmetic mean ends the work.
//
// Checkpoints: every iteration and the final step hand their two inputs to
// the frame ("A", "B") and commit, so a resumed run redoes the step it was
// in; AGM(1, x) saves x ("T") before its first iteration. A stored step the
// forms do not have is refused by the frame (a damaged or foreign
// checkpoint), never read as work already done.
//
// Progress: "( ? )", then the agreement of the last iteration in decimal
// digits, then "( Final )" on the node, and the same as "AGM: ..." lines in
// the context's event log.
#pragma once

#include <cstdint>

#include "numbers/swap_context.h"
#include "swap/swap_float_o.h"
#include "swap/swap_invsqrt.h"

namespace kvp {

class CheckpointManager;
class StatusNode;

namespace Functions {

template <typename W>
class AGM2_SwapFloatO {
public:
    AGM2_SwapFloatO() = default;
    // Its inverse square roots planned for p + 2 words.
    AGM2_SwapFloatO(const SwapContext& context, uint64_t p);

    InvsqrtFloat_SwapFloatO<W> invsqrt;

    // AGM(a, b) to p words as a new number; a or b zero gives zero. A
    // negative input: InvalidParametersException ("AGM2_SwapFloatO::run()",
    // "One of the inputs is negative.").
    SwapFloatO<W> run(const SwapContext& resources, CheckpointManager& checkpoints, StatusNode* node,
                      const SwapFloat<W>& a, const SwapFloat<W>& b, uint64_t p) const;
    // a = AGM(a, b) in place; b is left of no use. Both are emptied when a
    // resumed run reloads them from the checkpoint.
    void run(const SwapContext& resources, CheckpointManager& checkpoints, StatusNode* node, SwapFloatO<W>& a,
             SwapFloatO<W>& b, uint64_t p) const;
};

}  // namespace Functions

template <typename W>
class AGM1_SwapFloatO {
public:
    AGM1_SwapFloatO() = default;
    AGM1_SwapFloatO(const SwapContext& context, uint64_t p);

    InvsqrtFloat_SwapFloatO<W> invsqrt;  // the first root, at p + 2
    Functions::AGM2_SwapFloatO<W> agm;   // the later iterations

    // x = AGM(1, x); zero stays zero. A negative x: InvalidParametersException
    // ("AGM1_SwapFloatO::run()", "AGM of negative number.").
    void run(const SwapContext& resources, CheckpointManager& checkpoints, StatusNode* node, SwapFloatO<W>& x,
             uint64_t p) const;
};

extern template class Functions::AGM2_SwapFloatO<uint32_t>;
extern template class Functions::AGM2_SwapFloatO<uint64_t>;
extern template class AGM1_SwapFloatO<uint32_t>;
extern template class AGM1_SwapFloatO<uint64_t>;

}  // namespace kvp
