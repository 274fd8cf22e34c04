// The far-memory products of the owning far-memory float (SwapFloatO<W>::set_sqr,
// set_mul and mul_driver) and its transform SwapFloatO<W>::Transform. The
// products take the far-memory algorithm tables; the stand-in transform
// multiplies in memory in a self-contained product workspace, which is why
// they sit here. SwapFloatO reaches them through the table handed over at
// start-up.
#pragma once

#include <cstdint>

#include "numbers/swap_float_o.h"

namespace kvp {

class FarMemory;
class FarMultiplier;
class StatusNode;

// A far transform set up for one product length: the far multiplier that the
// far-memory table chose, built in a caller buffer and destroyed with this
// object.
//
// Stand-in spectra: a far array of at least spectrum_bytes() bytes holding a
// 64-byte header (length, exponent, sign) and the operand's kept words; the
// inverse multiplies them in memory.
template <typename W>
class SwapFloatO<W>::Transform {
public:
    static constexpr uint64_t header_bytes = 64;

    Transform(FarMultiplier* multiplier, uint64_t length);
    ~Transform();
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    FarMultiplier& multiplier() const { return *multiplier_; }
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
    SwapFloatO inverse_fmul(const SwapContext& context, StatusNode* sink, FarMemory& w, FarMemory& k,
                            uint64_t p) const;

private:
    FarMultiplier* multiplier_;
    uint64_t length_;
};

// Hands the products to SwapFloatO (numbers/product_hooks.h); the start-up
// order calls it.
void register_swap_products();

}  // namespace kvp
