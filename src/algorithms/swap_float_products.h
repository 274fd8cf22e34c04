// The far-memory products of far floats (squares, products and the driver of
// two products that share a forward transform) and the far transform
// `FarFloatTransform<W>`. They take views and give each product as a new far
// array with its view; the owning far float wraps them (swap/swap_float_o.h).
// The products take the far-memory algorithm tables, which is why they sit
// here.
#pragma once

#include <cstdint>
#include <memory>

#include "farmemory/far_memory.h"
#include "multiply/mul_algorithm.h"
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

template <typename W>
class FarFloatTransform;

// An operand's kept forward transform in far memory: the spectrum of its top
// `length` words, lowest at position `exp`, made by `transform` (products
// must use it, or one of the same parameters); `mag` is the operand's full
// magnitude exp + L before the cut. A zero operand has no spectrum and
// length 0. Movable, not copyable: moving hands the spectrum over and
// leaves the source without one.
template <typename W>
struct FarSpectrum {
    std::unique_ptr<PersistentMemory> spectrum;
    const FarFloatTransform<W>* transform = nullptr;
    int64_t exp = 0;
    uint64_t length = 0;
    uint32_t sign = 1;
    int64_t mag = 0;

    FarSpectrum() = default;
    FarSpectrum(const FarSpectrum&) = delete;
    FarSpectrum& operator=(const FarSpectrum&) = delete;
    FarSpectrum(FarSpectrum&& other) noexcept = default;
    // The target's spectrum goes first, then the source's is taken.
    FarSpectrum& operator=(FarSpectrum&& other) noexcept {
        if (this == &other) return *this;
        spectrum.reset();
        spectrum = std::move(other.spectrum);
        transform = other.transform;
        exp = other.exp;
        length = other.length;
        sign = other.sign;
        mag = other.mag;
        return *this;
    }
};

// The far transform front-end of far floats (SwapFloatO<W>::Transform): the
// far transform that the far-memory table builds for one product length,
// embedded here with the context and the status node its operations use.
// `load_operand` keeps an operand's forward transform in far memory; the
// inverses multiply kept spectra pointwise and inverse-transform a window of
// the product into a new far array of the window's words + 2, top zero
// words stripped.
//
// Windows [lo, hi) are word positions. The clean part of a product of e
// words with convolution length clen ends at its top when e < clen, else
// (the product wraps by w = e - clen) it is [d + w, d + clen); a window end
// above it raises ConvolutionTooSmallException "Truncated Range" before
// anything is allocated. The window is cut to two guard words below lo.
template <typename W>
class FarFloatTransform {
public:
    // The table's transform for products of `length` words; a length no row
    // serves raises LimitExceededException "AlgorithmTable::get_algorithm()".
    FarFloatTransform(const SwapContext& context, StatusNode* node, uint64_t length);
    ~FarFloatTransform();
    FarFloatTransform(const FarFloatTransform&) = delete;
    FarFloatTransform& operator=(const FarFloatTransform&) = delete;

    const SwapContext& context() const { return *context_; }
    StatusNode* node() const { return node_; }
    SwapTransform& multiplier() const { return *multiplier_; }
    uint64_t length() const { return length_; }
    uint64_t spectrum_bytes() const;
    // The convolution length in words, also the longest operand taken.
    uint64_t clen() const;
    bool same_parameters(const FarFloatTransform& other) const;

    // The forward transform of x's top min(x.L, p + 2) words (all for p = 0)
    // into a new far spectrum. An operand longer than the transform takes
    // stops the program ("Invalid Function Parameters:   ").
    FarSpectrum<W> load_operand(const SwapFloat<W>& x, uint64_t p) const;

    // R squared over [lo, hi); `keep` leaves R's spectrum in R, else it is
    // consumed. The precision form keeps [max(2 exp, 2 top - p), 2 top), the
    // full form [2 exp, 2 top).
    static FarFloatProduct<W> inverse_fsqr(FarSpectrum<W>& r, bool keep, int64_t lo, int64_t hi);
    static FarFloatProduct<W> inverse_fsqr(FarSpectrum<W>& r, bool keep, uint64_t p);
    static FarFloatProduct<W> inverse_fsqr(FarSpectrum<W>& r, bool keep);
    // R1 * R2 over [lo, hi); R1's spectrum is always consumed, R2's kept
    // with `keep`. Precision and full forms as for the square.
    static FarFloatProduct<W> inverse_fmul(FarSpectrum<W>& r1, FarSpectrum<W>& r2, bool keep, int64_t lo,
                                           int64_t hi);
    static FarFloatProduct<W> inverse_fmul(FarSpectrum<W>& r1, FarSpectrum<W>& r2, bool keep, uint64_t p);
    static FarFloatProduct<W> inverse_fmul(FarSpectrum<W>& r1, FarSpectrum<W>& r2, bool keep);

private:
    const SwapContext* context_;
    StatusNode* node_;
    uint64_t length_;
    MultiplierBuffer buffer_;
    SwapTransform* multiplier_;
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
