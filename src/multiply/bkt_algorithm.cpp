/*
 * Offers basecase and Karatsuba multiplication through the interface of a transform-based
 * multiplier. The forward step merely stores a copy of the operand with its length, and the
 * inverse step does the whole multiplication from those copies. bkt_figures sizes the buffers for
 * both the multiplier and memory_sizes, so the two agree. The algorithm object's own sqr and mul
 * bypass the spectra and work directly on the operands, with scratch memory from the context.
 */
#include "multiply/bkt_algorithm.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/sizes.h"
#include "numbers/compute_context.h"
#include "numbers/karatsuba.h"

namespace kvp {

namespace {

// A spectrum: the operand length in one word of W, then its words.
template <typename W>
W* spectrum_words(void* spectrum) {
    // The header is one W wide, 4 or 8 bytes, so a spectrum must be read with the same word type
    // that wrote it.
    return static_cast<W*>(spectrum) + 1;
}
template <typename W>
const W* spectrum_words(const void* spectrum) {
    return static_cast<const W*>(spectrum) + 1;
}
template <typename W>
uint64_t spectrum_length(const void* spectrum) {
    return *static_cast<const W*>(spectrum);
}

template <typename W>
void write_spectrum(void* spectrum, const W* in, uint64_t len) {
    W* p = static_cast<W*>(spectrum);
    p[0] = static_cast<W>(len);
    // An empty operand is just the length word 0. Skipping the copy matters because memcpy must
    // not get a null pointer even for zero bytes.
    if (len != 0) std::memcpy(p + 1, in, len * sizeof(W));
}

template <typename W>
void inverse_sqr(void* work, const void* S, W* out, uint64_t s, uint64_t e) {
    const uint64_t n = spectrum_length<W>(S);
    if (n == 0) return;
    const W* in = spectrum_words<W>(S);
    W* scratch = static_cast<W*>(work);
    // The whole product goes to the full routine; any narrower range [s, e) goes to the window
    // routine.
    if (s == 0 && e == 2 * n) {
        sqr_dispatch(out, in, n, scratch);
    } else {
        sqr_window(out, s, e, in, n, scratch);
    }
}

template <typename W>
void inverse_mul(void* work, const void* Wspec, const void* K, W* out, uint64_t s, uint64_t e) {
    const uint64_t a = spectrum_length<W>(Wspec);
    const uint64_t b = spectrum_length<W>(K);
    // An empty operand makes the product zero. The output is indexed from s, so it takes e - s
    // words starting at out[0].
    if (a == 0 || b == 0) {
        std::fill(out, out + (e - s), W(0));
        return;
    }
    W* scratch = static_cast<W*>(work);
    if (s == 0 && e == a + b) {
        karatsuba_mul(out, spectrum_words<W>(Wspec), a, spectrum_words<W>(K), b, scratch);
    } else {
        mul_window(out, s, e, spectrum_words<W>(Wspec), a, spectrum_words<W>(K), b, scratch);
    }
}

}  // namespace

template <typename W>
BktFigures bkt_figures(uint64_t length) {
    constexpr uint64_t word_bits = sizeof(W) * 8;
    constexpr uint64_t sqr_threshold = karatsuba_sqr_threshold<uint64_t>;
    constexpr uint64_t mul_threshold = karatsuba_mul_threshold<uint64_t>;
    BktFigures f;
    // The length in 64-bit words, rounded up: 5 words of 32 bits are 160 bits, so c = (160 + 63) /
    // 64 = 3. Both word types are sized in this unit because either multiplier also accepts 64-bit
    // operands.
    const uint64_t c = (length * word_bits + 63) / 64;
    // Scratch must serve squares and products alike, so k is the larger need; the product's figure
    // enters only from mul_threshold up. The factor 8 turns 64-bit words into bytes.
    uint64_t k = 8 * karatsuba_level_sum(c, sqr_threshold);
    if (c >= mul_threshold) k = std::max(k, 16 * c + 8 * karatsuba_level_sum(c, mul_threshold));
    f.words = c;
    // Room for c words and a length header of up to 8 bytes. For c = 3 that is 32 bytes before
    // rounding, enough for five 32-bit words with their 4-byte header, which take 24.
    f.spectrum_bytes = round_up_64(8 * c + 8);
    f.work_bytes = round_up_64(k + 24 * c + 8);
    return f;
}

// ---------------------------------------------------------------------------
// The multiplier.

template <typename W>
BasecaseKaratsubaMultiplier<W>::BasecaseKaratsubaMultiplier(uint64_t length) {
    const BktFigures f = bkt_figures<W>(length);
    // The exact bit length, not the rounded one: 5 words of 32 bits give 160 here, although words
    // covers 192.
    bits = length * sizeof(W) * 8;
    spectrum_bytes = f.spectrum_bytes;
    work_bytes = f.work_bytes;
    words = f.words;
}

// The convolution check counts in 32-bit words, so lengths in 64-bit words are doubled: 100 is
// checked as 200.
template <typename W>
void BasecaseKaratsubaMultiplier<W>::check_words64(uint64_t a, uint64_t b) const {
    this->check_convolution(2 * a);
    this->check_convolution(2 * b);
}

template <typename W>
void BasecaseKaratsubaMultiplier<W>::forward(const TransformContext&, void*, void* spectrum, const uint32_t* in,
                                             uint64_t len) {
    // The length is checked before anything is written to the spectrum.
    this->check_convolution(len);
    write_spectrum<uint32_t>(spectrum, in, len);
}

template <typename W>
void BasecaseKaratsubaMultiplier<W>::inverse_fsqr(const TransformContext&, void* work, void*, const void* S,
                                                  uint32_t* out, uint64_t s, uint64_t e) {
    // The end of the range is what must fit; s only narrows what is written.
    this->check_convolution(e);
    inverse_sqr<uint32_t>(work, S, out, s, e);
}

template <typename W>
void BasecaseKaratsubaMultiplier<W>::inverse_fmul(const TransformContext&, void* work, void* W_, const void* K,
                                                  uint32_t* out, uint64_t s, uint64_t e) {
    this->check_convolution(e);
    // Both spectra are read through const pointers and stay as they were, so they can serve in
    // further products.
    inverse_mul<uint32_t>(work, W_, K, out, s, e);
}

template <typename W>
void BasecaseKaratsubaMultiplier<W>::forward(const TransformContext&, void*, void* spectrum, const uint64_t* in,
                                             uint64_t len) {
    this->check_convolution(2 * len);
    write_spectrum<uint64_t>(spectrum, in, len);
}

template <typename W>
void BasecaseKaratsubaMultiplier<W>::inverse_fsqr(const TransformContext&, void* work, void*, const void* S,
                                                  uint64_t* out, uint64_t s, uint64_t e) {
    this->check_convolution(2 * e);
    inverse_sqr<uint64_t>(work, S, out, s, e);
}

template <typename W>
void BasecaseKaratsubaMultiplier<W>::inverse_fmul(const TransformContext&, void* work, void* W_, const void* K,
                                                  uint64_t* out, uint64_t s, uint64_t e) {
    this->check_convolution(2 * e);
    inverse_mul<uint64_t>(work, W_, K, out, s, e);
}

template <typename W>
void BasecaseKaratsubaMultiplier<W>::sqr_r_x(const TransformContext&, void* work, uint64_t* out, uint64_t s,
                                             uint64_t e, void* W_, const uint64_t* in, uint64_t len) {
    check_words64(len, e);
    // W_ holds the operand's copy, so no separate spectrum buffer is needed for a lone square.
    write_spectrum<uint64_t>(W_, in, len);
    inverse_sqr<uint64_t>(work, W_, out, s, e);
}

template <typename W>
void BasecaseKaratsubaMultiplier<W>::sqr_rx_xf(const TransformContext&, void* work, uint64_t* out, uint64_t s,
                                               uint64_t e, void*, const uint64_t* in, uint64_t len, void* K) {
    check_words64(len, e);
    // The copy goes into K rather than W_, so K is left as the operand's spectrum and can be
    // passed to mul_rf_xf afterwards.
    write_spectrum<uint64_t>(K, in, len);
    inverse_sqr<uint64_t>(work, K, out, s, e);
}

template <typename W>
void BasecaseKaratsubaMultiplier<W>::mul_rf_xf(const TransformContext&, void* work, uint64_t* out, uint64_t s,
                                               uint64_t e, void* W_, const uint64_t* in, uint64_t len,
                                               const void* K) {
    check_words64(len, e);
    write_spectrum<uint64_t>(W_, in, len);
    // K must have been written from 64-bit words, by the 64-bit forward or sqr_rx_xf for instance,
    // since its header is read as one 64-bit word.
    inverse_mul<uint64_t>(work, W_, K, out, s, e);
}

template <typename W>
void BasecaseKaratsubaMultiplier<W>::mul_rr_xx(const TransformContext&, void* work, uint64_t* out, uint64_t s,
                                               uint64_t e, void* W_, const uint64_t* in1, uint64_t len1, void* K,
                                               const uint64_t* in2, uint64_t len2) {
    check_words64(len1, len2);
    // The same helper checks the output end; e is passed twice because it takes two lengths.
    check_words64(e, e);
    write_spectrum<uint64_t>(K, in2, len2);
    write_spectrum<uint64_t>(W_, in1, len1);
    // Runs after both operands are copied, so the product reads only the spectra and never in1 or
    // in2.
    inverse_mul<uint64_t>(work, W_, K, out, s, e);
}

template <typename W>
void BasecaseKaratsubaMultiplier<W>::mul_rr_xf(const TransformContext& ctx, void* work, uint64_t* out, uint64_t s,
                                               uint64_t e, void* W_, const uint64_t* in1, uint64_t len1, void* K,
                                               const uint64_t* in2, uint64_t len2) {
    // mul_rr_xx already leaves the second operand's spectrum intact in K, which is all that this
    // form has to add.
    mul_rr_xx(ctx, work, out, s, e, W_, in1, len1, K, in2, len2);
}

// Compares the size in 64-bit words across both word types: 6 words of 32 bits and 3 of 64 bits
// both give 3 and match. The spectrum layout follows the operand's word type, not W, so matching
// multipliers can read each other's spectra. A multiplier of another kind never matches.
template <typename W>
bool BasecaseKaratsubaMultiplier<W>::same_parameters(const SizedMultiplier& other) const {
    if (const auto* o32 = dynamic_cast<const BasecaseKaratsubaMultiplier<uint32_t>*>(&other))
        return o32->words == words;
    if (const auto* o64 = dynamic_cast<const BasecaseKaratsubaMultiplier<uint64_t>*>(&other))
        return o64->words == words;
    return false;
}

// ---------------------------------------------------------------------------
// The algorithm objects.

template <typename W>
BasecaseKaratsuba<W>::BasecaseKaratsuba()
    : MulAlgorithm<W>(65536, "BKT", "Basecase/Karatsuba", "MULB", "Basic Multiply") {}

template <typename W>
uint64_t BasecaseKaratsuba<W>::memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                                            uint64_t) const {
    const BktFigures f = bkt_figures<W>(length);
    spectrum_bytes = f.spectrum_bytes;
    work_bytes = f.work_bytes;
    // The total covers one work area and two spectra, as a product of two different operands needs
    // both W_ and K.
    return f.work_bytes + 2 * f.spectrum_bytes;
}

template <typename W>
SizedMultiplier* BasecaseKaratsuba<W>::build(void* buffer, uint64_t length, uint64_t) const {
    static_assert(sizeof(BasecaseKaratsubaMultiplier<W>) <= multiplier_buffer_bytes);
    // Placement new puts the object in the caller's buffer, which must be suitably aligned. It is
    // ended by calling its destructor, not by delete, and the buffer must outlive it.
    return new (buffer) BasecaseKaratsubaMultiplier<W>(length);
}

template <typename W>
void BasecaseKaratsuba<W>::sqr(const ComputeContext& ctx, W* out, const W* in, uint64_t n) const {
    // The scratch area comes from the context and must be large enough for n; its size is not
    // checked here.
    sqr_dispatch(out, in, n, static_cast<W*>(ctx.scratch));
}

template <typename W>
void BasecaseKaratsuba<W>::mul(const ComputeContext& ctx, W* out, const W* a, uint64_t na, const W* b,
                               uint64_t nb) const {
    karatsuba_mul(out, a, na, b, nb, static_cast<W*>(ctx.scratch));
}

template <typename W>
void BasecaseKaratsuba<W>::sqr_truncated(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* in,
                                         uint64_t n) const {
    // The window is passed on as it stands, even when it spans the whole product, unlike in
    // inverse_sqr.
    sqr_window(out, s, e, in, n, static_cast<W*>(ctx.scratch));
}

template <typename W>
void BasecaseKaratsuba<W>::mul_truncated(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* a,
                                         uint64_t na, const W* b, uint64_t nb) const {
    mul_window(out, s, e, a, na, b, nb, static_cast<W*>(ctx.scratch));
}

template <typename W>
const BasecaseKaratsuba<W>& bkt_algorithm() {
    // One object per word type, built on the first call, with concurrent first calls made safe by
    // the language. It lives until exit, so tables can hold its address without owning it.
    static const BasecaseKaratsuba<W> algorithm;
    return algorithm;
}

// Only these two word types are instantiated; the definitions above are not visible to other
// source files.
template BktFigures bkt_figures<uint32_t>(uint64_t);
template BktFigures bkt_figures<uint64_t>(uint64_t);
template class BasecaseKaratsubaMultiplier<uint32_t>;
template class BasecaseKaratsubaMultiplier<uint64_t>;
template class BasecaseKaratsuba<uint32_t>;
template class BasecaseKaratsuba<uint64_t>;
template const BasecaseKaratsuba<uint32_t>& bkt_algorithm<uint32_t>();
template const BasecaseKaratsuba<uint64_t>& bkt_algorithm<uint64_t>();

}  // namespace kvp
