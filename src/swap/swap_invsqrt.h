// 1/sqrt(x) of a far float and 1/sqrt(n) of a word to p words.
//
// Each first tests whether the in-memory inverse square root's plan for p
// words fits the context's I/O buffer; if so it runs there (a float's top
// words loaded first) and its result is stored as a new far float.
// Otherwise it recurses at h = p/2 + 1 and takes one Newton step
// y1 = y0 + y0·(1 - x·y0²)/2 on far memory: the residual is formed only in
// the window below its known leading unit (a float's x·y0² through a product
// of p + h + 8 words, a word's n·y0² as the square's low words times n), its
// sign read from the word just below the window, and the halved correction
// added or subtracted over y0's kept spectrum. A result longer than p words
// is perturbed up by one unit in its lowest word. That step is the
// in-memory drivers' body (functions/newton/invsqrt_step.h) over far floats.
//
// Temporaries live on the context's far allocator and are released as soon
// as they are last read, on success and on failure; the operand is not
// changed. The drivers run a whole computation as a titled step.
#pragma once

#include <cstdint>
#include <functional>

#include "numbers/swap_context.h"
#include "swap/swap_float_o.h"

namespace kvp {

class ConsoleStatus;
class StatusNode;

// What both forms hold: the planned precision, the least I/O buffer they
// run with (the in-memory solve of the first 100 words or the far
// products' memory, the larger) and a test seam.
template <typename W>
struct InvsqrtPlan_SwapFloatO {
    uint64_t p = 0;
    uint64_t min_workspace_bytes = 0;
    // Called on each far level's first approximation after its cut; tests
    // corrupt it there. Empty in the program.
    std::function<void(SwapFloatO<W>& y0)> approximation_hook;
};

template <typename W>
class InvsqrtFloat_SwapFloatO : public InvsqrtPlan_SwapFloatO<W> {
public:
    InvsqrtFloat_SwapFloatO() = default;
    InvsqrtFloat_SwapFloatO(const SwapContext& context, uint64_t p);

    // y = 1/sqrt(x) to p words. A buffer below min_workspace_bytes:
    // BufferTooSmallException ("InvsqrtFloat_SwapFloatO::run()", buffer
    // bytes, minimum); a plan that does not fit and p below 10: (…, p, 10).
    // A residual's sign word neither 0 nor all ones: AlgorithmFailedException
    // "Convergence Failure:\n    top = <word>". x = 0 and x < 0 reach the
    // in-memory function's "Divide by zero." and "Square root of negative
    // number.".
    SwapFloatO<W> run(const SwapContext& resources, StatusNode* node, const SwapFloat<W>& x, uint64_t p) const;
    // run as the step "Large Invsqrt...": the title in the context's event
    // log (when it has one), a section on the sink (when given) with
    // "Iterating: " and its time.
    SwapFloatO<W> large(const SwapContext& resources, ConsoleStatus* sink, const SwapFloat<W>& x, uint64_t p) const;
};

template <typename W>
class InvsqrtWord_SwapFloatO : public InvsqrtPlan_SwapFloatO<W> {
public:
    InvsqrtWord_SwapFloatO() = default;
    InvsqrtWord_SwapFloatO(const SwapContext& context, uint64_t p);

    // y = 1/sqrt(n) to p words; the refusals of the float form under the
    // name "InvsqrtWord_SwapFloatO::run()" (the p below 10 one under
    // "InvsqrtWord_SwapFloatO()"), and the residual's size test: a first
    // approximation too far off raises the "Over-Estimate" or
    // "Under-Estimate" convergence failure. n = 0 reaches "Divide by zero.".
    SwapFloatO<W> run(const SwapContext& resources, StatusNode* node, W n, uint64_t p) const;
};

// The word form as the step "InvSqrt(<n>)...", shown and logged as `large`.
template <typename W>
struct InvSqrt_SwapFloatO {
    static SwapFloatO<W> progress(const InvsqrtWord_SwapFloatO<W>& object, const SwapContext& resources,
                                  ConsoleStatus* sink, W n, uint64_t p);
};

extern template struct InvsqrtPlan_SwapFloatO<uint32_t>;
extern template struct InvsqrtPlan_SwapFloatO<uint64_t>;
extern template class InvsqrtFloat_SwapFloatO<uint32_t>;
extern template class InvsqrtFloat_SwapFloatO<uint64_t>;
extern template class InvsqrtWord_SwapFloatO<uint32_t>;
extern template class InvsqrtWord_SwapFloatO<uint64_t>;
extern template struct InvSqrt_SwapFloatO<uint32_t>;
extern template struct InvSqrt_SwapFloatO<uint64_t>;

}  // namespace kvp
