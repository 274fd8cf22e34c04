/*
 * Squares and multiplies big integers modulo 2^capacity + 1 through a double-precision transform.
 * Words are unpacked into points, turned into a spectrum, then squared or multiplied on the way
 * back, rounded and packed into words again. Callers either hold spectra between a forward and an
 * inverse call, or get a whole product from one call on scratch they supply. The point array is
 * overwritten by each forward or inverse run, so it carries nothing onward except the rounded
 * points that packing reads next.
 */
#include "transforms/fft/float_fft.h"

#include <cstring>

#include "core/assertion.h"
#include "core/sizes.h"
#include "multiply/mul_algorithm.h"
#include "multiply/table_sizers.h"
#include "numbers/karatsuba.h"
#include "platform/parallel/parallel_framework.h"
#include "transforms/fft/fft_first_last_passes.h"
#include "transforms/fft/fft_forward_passes.h"
#include "transforms/fft/fft_inverse_passes.h"
#include "transforms/fft/fft_twiddles.h"
#include "transforms/fft/float_fft_plan.h"
#include "transforms/fft/hybrid_ntt_ring.h"
#include "transforms/fft/point_packing.h"

namespace kvp {

namespace {

const FftDirectory& directory_of(const TransformContext& ctx) {
    return *static_cast<const FftDirectory*>(ctx.tables->fft);
}

FftBlock* blocks(void* p) { return static_cast<FftBlock*>(p); }
const FftBlock* blocks(const void* p) { return static_cast<const FftBlock*>(p); }

// The FFT of an element plan: its capacity is exactly the element size.
FloatFFT element_fft(const FloatFftPlan& plan) {
    // Built from the plan's own parameters, not from a bit count: choose would turn 1,152 bits
    // (128 points of 9) into a 2,048-bit transform, and the product would wrap at the wrong bit.
    return FloatFFT(FftParams::of(FftLengthRow{uint8_t(plan.radix_type), uint8_t(plan.fft_levels),
                                               uint8_t(plan.bits_per_point)}));
}

TransformContext element_context(const FloatFftPlan& plan) {
    // One instance serves all calls; the language initializes a local static once even if several
    // threads arrive here together.
    static SequentialParallelizer sequential;
    return TransformContext{1, &sequential, nullptr, plan.tables};
}

}  // namespace

// The delegated constructor sets `bits` to the capacity, so the requested size has to be stored
// afterwards: a request for 3,000 leaves bits 3,000 and capacity 4,096.
FloatFFT::FloatFFT(uint64_t bits) : FloatFFT(FftParams::choose(bits)) { this->bits = bits; }

FloatFFT::FloatFFT(const FftParams& p) : capacity(p.capacity), params(p) {
    bits = p.capacity;
    // Two real points make one 16-byte complex value, hence 8 bytes per point; the work area takes
    // one 32-bit word per point. Rounding to 64 keeps a spectrum placed after either area on the
    // 32-byte alignment FftBlock needs, if the scratch starts on it.
    spectrum_bytes = round_up_64(8 * p.length);
    work_bytes = round_up_64(4 * p.length);
}

void FloatFFT::transform(const TransformContext& ctx, uint32_t* points, void* spectrum, const uint32_t* in,
                         uint64_t len) const {
    const FftDirectory& d = directory_of(ctx);
    // There are b * 2^(k - 1) complex values, four to a block, which leaves b * 2^n blocks. With b
    // = 1 and k = 7 that is 64 values in 16 blocks, n = 4.
    const uint32_t b = params.b, k = params.k, n = k - 3;
    unpack_points(params.bits, points, params.length, in, len);
    // b / 2 maps the types 1, 3 and 5 to directory slots 0, 1 and 2.
    fft_first_pass(d.pass[b / 2], blocks(spectrum), points, b, k);
    if (b == 1) fft_forward_passes(d.root, blocks(spectrum), n);
    else if (b == 3) fft_forward_radix3(d.root, d.quarter[1], blocks(spectrum), n);
    else fft_forward_radix5(d.root, d.quarter[2], blocks(spectrum), n);
}

// For a square, S is the input and W only receives the result, though both may be the same
// spectrum. For a product, W holds one factor on entry and is overwritten, so a spectrum to be
// reused belongs in S.
uint32_t FloatFFT::inverse(const TransformContext& ctx, uint32_t* points, void* W, const void* S,
                           bool square) const {
    const FftDirectory& d = directory_of(ctx);
    const uint32_t b = params.b, k = params.k, n = k - 3;
    FftBlock* a = blocks(W);
    const FftBlock* s = blocks(S);
    const FftTwiddle* q1 = d.quarter[0];
    if (b == 1) {
        if (square) {
            if (n == 3) fft_inverse_square_passes_8(a, s);
            else if (n == 4) fft_inverse_square_passes_16(a, s);
            else fft_inverse_square_passes(q1, a, s, n);
        } else {
            if (n == 3) fft_inverse_multiply_passes_8(a, s);
            else if (n == 4) fft_inverse_multiply_passes_16(a, s);
            else fft_inverse_multiply_passes(q1, a, s, n);
        }
    } else if (b == 3) {
        if (square) fft_sqr_inverse_radix3(q1, d.quarter[1], a, s, n);
        else fft_mul_inverse_radix3(q1, d.quarter[1], a, s, n);
    } else {
        if (square) fft_sqr_inverse_radix5(q1, d.quarter[2], a, s, n);
        else fft_mul_inverse_radix5(q1, d.quarter[2], a, s, n);
    }
    return fft_inverse_round(d.pass[b / 2], a, points, b, k, params.bits);
}

// The inverse, then words [s, e) of the rounded points into out. A window
// not starting at 0 is packed whole into W, which the spectrum no longer
// needs, and copied.
void FloatFFT::inverse_window(const TransformContext& ctx, void* work, void* W, const void* S, uint32_t* out,
                              uint64_t s, uint64_t e, bool square) const {
    check_convolution(e);
    auto* points = static_cast<uint32_t*>(work);
    inverse(ctx, points, W, S, square);
    if (s == 0) {
        pack_points(params.bits, points, params.length, out, e);
        return;
    }
    // The points are already rounded, so W can be reused as a word buffer. It is large enough: 8
    // bytes per point, against at most 20 bits per point in the length table.
    auto* all = static_cast<uint32_t*>(W);
    pack_points(params.bits, points, params.length, all, e);
    std::memcpy(out, all + s, 4 * (e - s));
}

void FloatFFT::forward(const TransformContext& ctx, void* work, void* spectrum, const uint32_t* in, uint64_t len) {
    check_convolution(len);
    transform(ctx, static_cast<uint32_t*>(work), spectrum, in, len);
}

void FloatFFT::inverse_fsqr(const TransformContext& ctx, void* work, void* W, const void* S, uint32_t* out,
                            uint64_t s, uint64_t e) {
    inverse_window(ctx, work, W, S, out, s, e, true);
}

void FloatFFT::inverse_fmul(const TransformContext& ctx, void* work, void* W, const void* K, uint32_t* out,
                            uint64_t s, uint64_t e) {
    inverse_window(ctx, work, W, K, out, s, e, false);
}

bool FloatFFT::same_parameters(const SizedMultiplier& other) const {
    const auto* o = dynamic_cast<const FloatFFT*>(&other);
    // b is odd, so the length alone fixes both b and k. The requested size is ignored: requests
    // for 2,100 and 2,500 bits both use 128 points of 20 bits and match.
    return o != nullptr && o->params.length == params.length && o->params.bits == params.bits;
}

uint32_t FloatFFT::square(const TransformContext& ctx, uint32_t* words, uint64_t n, void* scratch) {
    auto* points = static_cast<uint32_t*>(scratch);
    void* spectrum = static_cast<unsigned char*>(scratch) + work_bytes;
    transform(ctx, points, spectrum, words, n);
    // Squaring in place is what lets the scratch hold a single spectrum.
    const uint32_t top = inverse(ctx, points, spectrum, spectrum, true);
    pack_points(params.bits, points, params.length, words, n);
    return top;
}

uint32_t FloatFFT::multiply(const TransformContext& ctx, uint32_t* a, const uint32_t* b, uint64_t n,
                            void* scratch) {
    // The transform wraps at its capacity, so any other n would give a residue of a different
    // modulus; 128 points of 16 bits demand n = 64.
    if (32 * n != capacity) invalid_function_parameters();
    auto* points = static_cast<uint32_t*>(scratch);
    void* A = static_cast<unsigned char*>(scratch) + work_bytes;
    void* B = static_cast<unsigned char*>(A) + spectrum_bytes;
    transform(ctx, points, A, a, n);
    // Reuses the point array, since the first operand now lives on in A. `a` is not written until
    // the final packing, after both operands have been read.
    transform(ctx, points, B, b, n);
    const uint32_t top = inverse(ctx, points, A, B, false);
    pack_points(params.bits, points, params.length, a, n);
    return top;
}

uint32_t FloatFFT::square(const TransformContext& ctx, uint64_t* words, uint64_t n, void* scratch) {
    return square(ctx, as32(words), 2 * n, scratch);
}

uint32_t FloatFFT::multiply(const TransformContext& ctx, uint64_t* a, const uint64_t* b, uint64_t n,
                            void* scratch) {
    return multiply(ctx, as32(a), as32(b), 2 * n, scratch);
}

void FloatFFT::square_words(const FloatFftPlan& plan, uint32_t* words, void* scratch) {
    const uint64_t n = plan.words;
    if (plan.kind == 0) {
        auto* product = static_cast<uint32_t*>(scratch);
        // The full product takes the first 2n words of scratch and the routine's own workspace
        // follows it; the reduction then folds it modulo 2^(32n) + 1 into `words`.
        sqr_dispatch(product, words, n, product + 2 * n);
        ring_reduce(product, words, n);
    } else if (plan.kind == 1) {
        FloatFFT fft = element_fft(plan);
        // The residue can equal 2^(32n), which n words cannot hold, so the top word goes into
        // words[n] and the buffer must have n + 1 words.
        words[n] = fft.square(element_context(plan), words, n, scratch);
    }
}

void FloatFFT::multiply_words(const FloatFftPlan& plan, uint32_t* a, const uint32_t* b, void* scratch) {
    const uint64_t n = plan.words;
    if (plan.kind == 0) {
        auto* product = static_cast<uint32_t*>(scratch);
        mul_equal_dispatch(product, a, b, n, product + 2 * n);
        ring_reduce(product, a, n);
    } else if (plan.kind == 1) {
        FloatFFT fft = element_fft(plan);
        // The plan's capacity must be exactly 32n bits here, or multiply stops on its size check.
        a[n] = fft.multiply(element_context(plan), a, b, n, scratch);
    }
}

}  // namespace kvp
