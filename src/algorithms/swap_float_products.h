// The far-memory products of far floats (squares, products and the driver of
// two products that share a forward transform) and the far transform
// `FarFloatTransform<W>`. They take views and give each product as a new far
// array with its view; the owning far float wraps them (swap/swap_float_o.h).
// The products take the far-memory algorithm tables; the stand-in transform
// multiplies in memory in a self-contained product workspace, which is why
// they sit here.
#pragma once

#include <cstdint>
#include <memory>

#include "numbers/swap_float.h"

namespace kvp {

class FarMemory;
class SwapTransform;
class PersistentMemory;
class StatusNode;

// A product: its own far array and the view over it (T = 0, AL the array's
// words). A zero product has no array, and a view of zeros with sign 0.
template <typename W>
struct FarFloatProduct {
    std::unique_ptr<PersistentMemory> storage;
    SwapFloat<W> view{nullptr, 0, 0, 0, 0, 0};
};

// A far transform set up for one product length: the far multiplier that the
// far-memory table chose, built in a caller buffer and destroyed with this
// object.
//
// Stand-in spectra: a far array of at least spectrum_bytes() bytes holding a
// 64-byte header (length, exponent, sign) and the operand's kept words; the
// inverse multiplies them in memory.
template <typename W>
class FarFloatTransform {
public:
    static constexpr uint64_t header_bytes = 64;

    FarFloatTransform(SwapTransform* multiplier, uint64_t length);
    ~FarFloatTransform();
    FarFloatTransform(const FarFloatTransform&) = delete;
    FarFloatTransform& operator=(const FarFloatTransform&) = delete;

    SwapTransform& multiplier() const { return *multiplier_; }
    uint64_t length() const { return length_; }
    // The far bytes one spectrum takes: the multiplier's figure, and at least
    // what the stand-in writes for `length()` words.
    uint64_t spectrum_bytes() const;

    // The operand's top min(len, p + 2) words into the spectrum array.
    // A spectrum array too small raises BufferTooSmallException
    // "SwapFloatO::Transform::load_operand()".
    void load_operand(FarMemory& spectrum, const SwapFloat<W>& operand, uint64_t p) const;
    // The product of the operands of two spectra to p + 2 words, in a new far
    // array from the context's far allocator.
    FarFloatProduct<W> inverse_fmul(const SwapContext& context, StatusNode* sink, FarMemory& w, FarMemory& k,
                                    uint64_t p) const;

private:
    SwapTransform* multiplier_;
    uint64_t length_;
};

// A^2 to p + 2 words (p = 0: the full square).
template <typename W>
FarFloatProduct<W> far_float_sqr(const SwapContext& context, StatusNode* sink, const SwapFloat<W>& a, uint64_t p);
// A * B to p + 2 words (p = 0: the full product); `alternative` picks the
// algorithm's alternative truncated product.
template <typename W>
FarFloatProduct<W> far_float_mul(const SwapContext& context, StatusNode* sink, const SwapFloat<W>& a,
                                 const SwapFloat<W>& b, uint64_t p, bool alternative);
// X = A * B to pX, Y = B * C to pY, sharing B's forward transform when both
// products are out-of-core and of nearly the same length. `label` may be
// null. X is made before Y.
template <typename W>
void far_float_mul_driver(const SwapContext& context, StatusNode* sink, const char* label, FarFloatProduct<W>& x,
                          uint64_t px, FarFloatProduct<W>& y, uint64_t py, const SwapFloat<W>& a,
                          const SwapFloat<W>& b, const SwapFloat<W>& c);

}  // namespace kvp
