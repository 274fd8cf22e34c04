// The floating-point FFT as a sized multiplier: words cut into points of
// `bits` bits, b·2^k points read as complex values, transformed in double
// precision, multiplied pointwise, transformed back, rounded and carried.
// The convolution is negacyclic: products wrap at the capacity, the part at
// or above bit `capacity` subtracted from the bottom, so it serves ordinary
// products (nothing reaches the capacity) and products modulo
// 2^capacity + 1 alike. It runs the passes in order: forward, then the inverse
// fused with the square or product and the window; and whole negacyclic
// squares and products, among them the Hybrid NTT's element products
// (square_words, multiply_words).
//
// The work area is the point array; spectra are blocks of four complex
// values. The twiddle block comes from the context's table set (its `fft`
// directory), which must cover (b, k); that is not checked. Everything runs
// on the calling thread and allocates nothing.
#pragma once

#include <cstdint>

#include "multiply/mul_algorithm.h"
#include "transforms/fft/fft_lengths.h"

namespace kvp {

struct FloatFftPlan;

class FloatFFT final : public SizedMultiplier {
public:
    uint64_t capacity = 0;
    FftParams params;

    // The FFT of FftParams::choose(bits); `bits` is kept as the requested size.
    explicit FloatFFT(uint64_t bits);
    // The FFT of the given parameters, built for its whole capacity.
    explicit FloatFFT(const FftParams& params);

    const char* tag() const override { return "FFT"; }

    void forward(const TransformContext& ctx, void* work, void* spectrum, const uint32_t* in,
                 uint64_t len) override;
    void inverse_fsqr(const TransformContext& ctx, void* work, void* W, const void* S, uint32_t* out, uint64_t s,
                      uint64_t e) override;
    void inverse_fmul(const TransformContext& ctx, void* work, void* W, const void* K, uint32_t* out, uint64_t s,
                      uint64_t e) override;
    using SizedMultiplier::forward;
    using SizedMultiplier::inverse_fmul;
    using SizedMultiplier::inverse_fsqr;

    // Same L and bits per point.
    bool same_parameters(const SizedMultiplier& other) const override;

    // The whole negacyclic square (product into `a`) of n words in place,
    // modulo 2^(32n) + 1; returns the top word, 0 or 1. The product needs
    // 32n == capacity, else the parameter stop. Scratch: the point array
    // then one spectrum (square) or two (product).
    uint32_t square(const TransformContext& ctx, uint32_t* words, uint64_t n, void* scratch);
    uint32_t multiply(const TransformContext& ctx, uint32_t* a, const uint32_t* b, uint64_t n, void* scratch);
    uint32_t square(const TransformContext& ctx, uint64_t* words, uint64_t n, void* scratch);
    uint32_t multiply(const TransformContext& ctx, uint64_t* a, const uint64_t* b, uint64_t n, void* scratch);

    // The element products of the Hybrid NTT: words (plan.words = n words,
    // below 2^(32n)) = the square or product modulo 2^(32n) + 1, n + 1 words
    // written, the top word (0 or 1) last. Scratch: FloatFftPlan::scratch_bytes.
    static void square_words(const FloatFftPlan& plan, uint32_t* words, void* scratch);
    static void multiply_words(const FloatFftPlan& plan, uint32_t* a, const uint32_t* b, void* scratch);

private:
    // Points to spectrum, and spectrum (fused square or product) back to
    // rounded points; the latter returns the top word.
    void transform(const TransformContext& ctx, uint32_t* points, void* spectrum, const uint32_t* in,
                   uint64_t len) const;
    uint32_t inverse(const TransformContext& ctx, uint32_t* points, void* W, const void* S, bool square) const;
    void inverse_window(const TransformContext& ctx, void* work, void* W, const void* S, uint32_t* out, uint64_t s,
                        uint64_t e, bool square) const;
};

static_assert(sizeof(FloatFFT) <= multiplier_buffer_bytes);

}  // namespace kvp
