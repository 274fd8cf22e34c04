// The inverse n-th root y = x^(-1/n) of a positive far float to p words.
//
// As soon as the in-memory root's plan for p words fits the context's I/O
// buffer, x's top words are loaded, the in-memory root runs and y is stored
// as a new far float. Otherwise the root recurses at h (p - 1 up to 8 words,
// else p/2 + 3) and takes one Newton step y + y (1 - x y^n) / n on far memory:
// - odd n: y - (x y^(n+1) - y) / n, the product x y^(n+1) formed only below
//   the position where its top h - 2 words agree with y's;
// - even n: the residual x y^n - 1 formed only below position 2 - h (the
//   words above it are the unit over zeros, or zeros over all ones), then
//   scaled by n and multiplied by y.
// A quotient by a power of two n is a product by the word 2^w / n one word
// lower. Temporaries live on the context's far allocator and go as soon as
// they are last read, on success and on failure; x is not changed. That step
// is the in-memory root's body (functions/roots/nth_root_step.h) over far
// floats.
#pragma once

#include <cstdint>

#include "numbers/swap_context.h"
#include "swap/swap_float_o.h"

namespace kvp {

class ConsoleStatus;
class StatusNode;

template <typename W>
class InvNthRootFloat_SwapFloatO {
public:
    uint64_t p_max = 0;  // the precision the caller planned far memory for

    InvNthRootFloat_SwapFloatO() = default;
    explicit InvNthRootFloat_SwapFloatO(uint64_t p) : p_max(p) {}

    // y = x^(-1/n) to p words by the form n's parity picks. p above p_max:
    // InvalidParametersException (the form's name, "p is larger than plan.");
    // n = 0 or n above 2^(w-1) but not a power of two (so n + 1 never
    // wraps): InvalidParametersException (the form's name, "Root degree must
    // be at least 1." / "Root degree is too large."); a plan that does not
    // fit and p below 10: BufferTooSmallException (the form's name, p, 10).
    // A zero or negative x reaches the in-memory root's refusal.
    SwapFloatO<W> run(const SwapContext& resources, StatusNode* node, W n, const SwapFloat<W>& x, uint64_t p) const;
    // Odd n ("InvNthRootFloat_SwapFloatO::run_expanded()").
    SwapFloatO<W> run_expanded(const SwapContext& resources, StatusNode* node, W n, const SwapFloat<W>& x,
                               uint64_t p) const;
    // Even n ("InvNthRootFloat_SwapFloatO::run_factored()").
    SwapFloatO<W> run_factored(const SwapContext& resources, StatusNode* node, W n, const SwapFloat<W>& x,
                               uint64_t p) const;

    // One level of either form under its name: the checks, then either the
    // whole root in memory or the step over the level below.
    SwapFloatO<W> level(const char* name, const SwapContext& resources, StatusNode* node, W n,
                        const SwapFloat<W>& x, uint64_t p) const;
};

template <typename W>
class InvNthRoot_SwapFloatO {
public:
    // The root as the titled step "Radical x^(-1/n)...": the line in the
    // context's event log (when it has one), the section on the parent (when
    // given) with "Iterating: " and its time.
    static SwapFloatO<W> progress(const InvNthRootFloat_SwapFloatO<W>& root, const SwapContext& resources,
                                  ConsoleStatus* parent, W n, const SwapFloat<W>& x, uint64_t p);
};

extern template class InvNthRootFloat_SwapFloatO<uint32_t>;
extern template class InvNthRootFloat_SwapFloatO<uint64_t>;
extern template class InvNthRoot_SwapFloatO<uint32_t>;
extern template class InvNthRoot_SwapFloatO<uint64_t>;

}  // namespace kvp
