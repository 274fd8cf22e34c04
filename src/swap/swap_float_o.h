// The owning far-memory float: a SwapFloat view, its name, and the far array
// that holds its words.
//
// Stand-in until swap-mode arithmetic exists: the fields, constructors and
// moves that far products use, and a far transform whose "spectrum" is the
// operand itself, so that products which share a forward transform can be
// run and checked before the out-of-core transforms are built.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "numbers/swap_float.h"

namespace kvp {

class FarMemory;
class FarMultiplier;
class StatusNode;
struct SwapComputeContext;

class SwapFloatO : public SwapFloat {
public:
    class Transform;

    std::string name;
    uint8_t flag = 1;
    uint64_t allocated = 0;               // words
    std::unique_ptr<FarMemory> storage;   // the array `far` points at

    // All zero: no storage, length 0, sign flag 0, flag byte 1.
    SwapFloatO();
    // Takes the array over from `holder` (left null): byte offset 0, sign
    // flag 0, empty name, flag byte 1.
    SwapFloatO(std::unique_ptr<FarMemory>& holder, uint64_t allocated, uint64_t length, int64_t exponent);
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

    // Far-memory products (far_products.cpp), W = uint32_t or uint64_t.
    // A^2 to p + 2 words (p = 0: the full square).
    template <typename W>
    static SwapFloatO set_sqr(const SwapComputeContext& context, StatusNode* sink, const SwapFloat& a, uint64_t p);
    // A * B to p + 2 words (p = 0: the full product); `alternative` picks the
    // algorithm's alternative truncated product.
    template <typename W>
    static SwapFloatO set_mul(const SwapComputeContext& context, StatusNode* sink, const SwapFloat& a,
                              const SwapFloat& b, uint64_t p, bool alternative);
    template <typename W>
    static SwapFloatO set_mul(const SwapComputeContext& context, StatusNode* sink, const SwapFloat& a,
                              const SwapFloat& b, uint64_t p) {
        return set_mul<W>(context, sink, a, b, p, false);
    }
    template <typename W>
    static SwapFloatO set_mul_alt(const SwapComputeContext& context, StatusNode* sink, const SwapFloat& a,
                                  const SwapFloat& b, uint64_t p) {
        return set_mul<W>(context, sink, a, b, p, true);
    }
    // X = A * B to pX, Y = B * C to pY, sharing B's forward transform when
    // both products are out-of-core and of nearly the same length. `label`
    // may be null.
    template <typename W>
    static void mul_driver(const SwapComputeContext& context, StatusNode* sink, const char* label, SwapFloatO& x,
                           uint64_t px, SwapFloatO& y, uint64_t py, const SwapFloat& a, const SwapFloat& b,
                           const SwapFloat& c);
    // Full products: pX = len(B) + len(A), pY = len(B) + len(C).
    template <typename W>
    static void mul_driver(const SwapComputeContext& context, StatusNode* sink, const char* label, SwapFloatO& x,
                           SwapFloatO& y, const SwapFloat& a, const SwapFloat& b, const SwapFloat& c);
};

// A far transform set up for one product length: the far multiplier that the
// far-memory table chose, built in a caller buffer and destroyed with this
// object.
//
// Stand-in spectra: a far array of at least spectrum_bytes() bytes holding a
// 64-byte header (length, exponent, sign) and the operand's kept words; the
// inverse multiplies them in memory.
class SwapFloatO::Transform {
public:
    static constexpr uint64_t header_bytes = 64;

    Transform(FarMultiplier* multiplier, uint64_t length, uint64_t word_bytes);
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
    void load_operand(FarMemory& spectrum, const SwapFloat& operand, uint64_t p) const;
    // The product of the operands of two spectra to p + 2 words, in a new far
    // array from the context's far allocator.
    template <typename W>
    SwapFloatO inverse_fmul(const SwapComputeContext& context, StatusNode* sink, FarMemory& w, FarMemory& k,
                            uint64_t p) const;

private:
    FarMultiplier* multiplier_;
    uint64_t length_;
    uint64_t word_bytes_;
};

}  // namespace kvp
