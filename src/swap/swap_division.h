// The reciprocal and the quotient of far floats to p words.
//
// The reciprocal tests first whether the in-memory reciprocal's plan for p
// words fits the context's I/O buffer; if so x's top words are loaded, the
// in-memory reciprocal runs and its result is stored as a new far float.
// Otherwise it recurses at h = p/2 + 1 and takes one Newton step on far
// memory: the residual x·y0 - 1 is formed below position 2 - h only (the
// product's leading unit never is), and y0's forward transform serves both
// products of the step. A result longer than p words is perturbed up by one
// unit in its lowest word. That step is the in-memory driver's body
// (functions/newton/reciprocal_step.h) over far floats.
//
// The quotient takes the reciprocal of B at h = p/2 + 1 and one correction
// step: q0 = A·y, r = A - B·q0 (formed below the position where B·q0 and A
// agree), q = q0 + y·r, again y's spectrum kept for the first and the last
// product. `large` runs it as the titled "Large Division" step. That step
// is the in-memory quotient's body (functions/newton/division_step.h) over
// far floats.
//
// Temporaries live on the context's far allocator and are released as soon
// as they are last read, on success and on failure; inputs are not changed.
#pragma once

#include <cstdint>
#include <functional>

#include "numbers/swap_context.h"
#include "swap/swap_float_o.h"

namespace kvp {

class ConsoleStatus;
class StatusNode;

// Called on the estimate that a far Newton step refines (the reciprocal's
// y0, the quotient's reciprocal of B) before the step reads it; tests
// corrupt it there to see the step's checks fire. Empty in the program.
template <typename W>
struct SwapDivisionHooks {
    std::function<void(SwapFloatO<W>& estimate)> reciprocal;
    std::function<void(SwapFloatO<W>& estimate)> quotient;
};
template <typename W>
SwapDivisionHooks<W>& swap_division_hooks();

template <typename W>
class Reciprocal_SwapFloatO {
public:
    uint64_t p_max = 0;    // the precision it was planned for
    SwapContext planned;   // the resources it was planned with

    Reciprocal_SwapFloatO() = default;
    Reciprocal_SwapFloatO(const SwapContext& context, uint64_t p);

    // y = 1/x to p words. p above p_max: InvalidParametersException
    // ("Reciprocal_SwapFloatO::run()", "p is larger than plan."). A plan that
    // does not fit and p below 10: BufferTooSmallException
    // ("Reciprocal_SwapFloatO::run()", p, 10). x = 0 reaches the in-memory
    // reciprocal's "Divide by zero.".
    SwapFloatO<W> run(const SwapContext& resources, StatusNode* node, const SwapFloat<W>& x, uint64_t p) const;
};

template <typename W>
class Division_SwapFloatO {
public:
    uint64_t p = 0;
    uint64_t h = 0;  // p/2 + 1, the reciprocal's precision
    Reciprocal_SwapFloatO<W> reciprocal;
    uint64_t min_workspace_bytes = 0;  // the far step's multiplier memory, at least two words

    Division_SwapFloatO() = default;
    Division_SwapFloatO(const SwapContext& context, uint64_t p);

    // q = A/B to p words. A buffer below min_workspace_bytes:
    // BufferTooSmallException ("Division_SwapFloatO::run()", buffer bytes,
    // minimum); then A = 0 gives 0 without reading B; a plan that does not
    // fit and p <= 9: BufferTooSmallException (…, p, 10).
    SwapFloatO<W> run(const SwapContext& resources, StatusNode* node, const SwapFloat<W>& A,
                      const SwapFloat<W>& B) const;
    // run as the "Large Division" step: the line in the context's event log
    // (when it has one), a section "Large Division..." on the parent (when
    // given) with "Iterating: " and its time.
    SwapFloatO<W> large(const SwapContext& resources, ConsoleStatus* parent, const SwapFloat<W>& A,
                        const SwapFloat<W>& B) const;
};

extern template class Reciprocal_SwapFloatO<uint32_t>;
extern template class Reciprocal_SwapFloatO<uint64_t>;
extern template class Division_SwapFloatO<uint32_t>;
extern template class Division_SwapFloatO<uint64_t>;

}  // namespace kvp
