// The owning far-memory float: a SwapFloat<W> view, its name, and the far
// array that holds its words. Its products are the multiplication framework's
// far-memory front-ends, handed over at start-up (product_hooks.h); its
// transform, SwapFloatO<W>::Transform, is defined with them
// (algorithms/swap_float_products.h).
//
// Stand-in until swap-mode arithmetic exists: the fields, constructors and
// moves that far products use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "numbers/swap_float.h"

namespace kvp {

class PersistentMemory;
class StatusNode;

template <typename W>
class SwapFloatO : public SwapFloat<W> {
public:
    class Transform;

    std::string name;
    uint8_t flag = 1;
    std::unique_ptr<PersistentMemory> storage;   // the array `data` points at

    // All zero: no storage, length 0, sign flag 0, flag byte 1.
    SwapFloatO();
    // Takes the array over from `holder` (left null): byte offset 0, sign
    // flag 0, empty name, flag byte 1.
    SwapFloatO(std::unique_ptr<PersistentMemory>& holder, uint64_t allocated, uint64_t length, int64_t exponent);
    // The source keeps no storage and has length, exponent, allocated length
    // and sign flag 0 and an empty name; its far pointer and offset stay.
    SwapFloatO(SwapFloatO&& s) noexcept;
    // Nothing for self-assignment; otherwise the destination's own array goes
    // first.
    SwapFloatO& operator=(SwapFloatO&& s) noexcept;
    SwapFloatO(const SwapFloatO&) = delete;
    SwapFloatO& operator=(const SwapFloatO&) = delete;
    ~SwapFloatO();

    // Releases the array; length and allocated length become 0.
    void release_storage();

    // Far-memory products.
    // A^2 to p + 2 words (p = 0: the full square).
    static SwapFloatO set_sqr(const SwapContext& context, StatusNode* sink, const SwapFloat<W>& a, uint64_t p);
    // A * B to p + 2 words (p = 0: the full product); `alternative` picks the
    // algorithm's alternative truncated product.
    static SwapFloatO set_mul(const SwapContext& context, StatusNode* sink, const SwapFloat<W>& a,
                              const SwapFloat<W>& b, uint64_t p, bool alternative);
    static SwapFloatO set_mul(const SwapContext& context, StatusNode* sink, const SwapFloat<W>& a,
                              const SwapFloat<W>& b, uint64_t p) {
        return set_mul(context, sink, a, b, p, false);
    }
    static SwapFloatO set_mul_alt(const SwapContext& context, StatusNode* sink, const SwapFloat<W>& a,
                                  const SwapFloat<W>& b, uint64_t p) {
        return set_mul(context, sink, a, b, p, true);
    }
    // X = A * B to pX, Y = B * C to pY, sharing B's forward transform when
    // both products are out-of-core and of nearly the same length. `label`
    // may be null.
    static void mul_driver(const SwapContext& context, StatusNode* sink, const char* label, SwapFloatO& x,
                           uint64_t px, SwapFloatO& y, uint64_t py, const SwapFloat<W>& a, const SwapFloat<W>& b,
                           const SwapFloat<W>& c);
    // Full products: pX = len(B) + len(A), pY = len(B) + len(C).
    static void mul_driver(const SwapContext& context, StatusNode* sink, const char* label, SwapFloatO& x,
                           SwapFloatO& y, const SwapFloat<W>& a, const SwapFloat<W>& b, const SwapFloat<W>& c);
};

}  // namespace kvp
