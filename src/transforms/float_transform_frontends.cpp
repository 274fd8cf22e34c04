/*
 * Wraps a SizedMultiplier's transforms in number arithmetic: exponents, signs, residues, room
 * checks and records of kept spectra. BigFloat products return a window [lo, hi) of the result,
 * and the forms taking a precision p turn it into such a window; ExactFloat products return every
 * word. A product settles zero operands first, then goes through float_finish or exact_finish,
 * which checks sizes, runs the multiplier through a lambda and sets the result fields last. A kept
 * spectrum is written by the xf forms or fill_kept_spectrum, read by mul_rf_xf, and consumed or
 * read by the inverse forms.
 */
#include "transforms/float_transform_frontends.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <typeinfo>

#include "core/exceptions.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "multiply/float_operands.h"
#include "multiply/mul_algorithm.h"
#include "numbers/residue.h"
#include "numbers/word_kernels.h"

namespace kvp {

namespace {

// Zero top words of a freshly written result, dropped on the context's
// tasks.
template <typename W>
uint64_t significant_words(const TransformContext& ctx, const W* words, uint64_t n) {
    // The parallel scan dereferences the parallelizer, so a context without one takes the serial
    // scan. A result of 0 means that all n words were zero.
    if (ctx.parallelizer == nullptr) return strip_top_words<W>(W(0), words, n);
    return par_strip_top_words<W>(W(0), words, n, *ctx.parallelizer, ctx.tasks);
}

// Whole words of type W that the convolution holds, rounded down: 1000 bits give 15 words of 64
// bits or 31 of 32. The result is signed because it is compared with differences of exponents,
// which can be negative.
template <typename W>
int64_t convolution_words(const SizedMultiplier& m) {
    return static_cast<int64_t>(m.bits / word_bits<W>);
}

// Shared last stage of the BigFloat products. d is the exponent of the product's lowest word and e
// its length in words. The fields of z are set only after `call` returns, so an exception from a
// size check or from the multiplier leaves them as they were.
template <typename W, typename Call>
void float_finish(const char* name, const TransformContext& ctx, const SizedMultiplier& m, BigFloat<W>& z,
                  int64_t lo, int64_t hi, int64_t d, int64_t e, uint8_t sign, Call&& call) {
    int64_t exponent = 0;
    uint64_t length = 0, start = 0, end = 0;
    // The window is opened two words downward, so the result carries two guard words under lo
    // where the product has them. With lo = 20, hi = 30 and a product over [0, 40) that fits the
    // convolution, length is 12, start 18 and end 30.
    if (BigFloatTransformR::params<W>(m, exponent, length, start, end, lo - 2, hi, d, e)) {
        // Here `call` never runs. Callers that keep or use up a spectrum depend on this and note
        // the event inside `call`, not after it.
        float_zero(z);
        return;
    }
    // The room needed is that of the fetched window, not of the full product, so a short buffer is
    // enough for a narrow window.
    if (length > z.capacity) throw_buffer_too_small(name, z.capacity, length);
    call(z.buffer, start, end);
    z.words = z.buffer;
    z.exponent = exponent;
    z.sign = sign;
    // A window cuts the product at any place, so several of its top words can be zero and a scan
    // is needed.
    z.length = significant_words(ctx, z.buffer, length);
    // An all-zero window becomes the plain zero, with exponent 0 and sign 1, so no zero leaves
    // here with an old exponent or a negative sign.
    if (z.length == 0) {
        z.exponent = 0;
        z.sign = 1;
    }
}

// Spectra of two multipliers combine when they are one multiplier or two of
// one class with equal parameters; otherwise both are released and the
// mismatch raised.
bool records_combine(SizedMultiplier* a, SizedMultiplier* b) {
    // Equal pointers combine, including two nulls; a single null is a mismatch. same_parameters is
    // reached only when both objects have the same dynamic class.
    return a == b || (a != nullptr && b != nullptr && typeid(*a) == typeid(*b) && a->same_parameters(*b));
}

// Either returns with a usable pair or throws. A record with length 0 can hold an outdated
// multiplier pointer, so callers test the lengths before they come here.
void check_records(const char* name, SizedMultiplier* a, SizedMultiplier* b) {
    if (records_combine(a, b)) return;
    // The pointers differ at this point, since equal ones returned above, so no multiplier is
    // released twice.
    if (a != nullptr) a->release();
    if (b != nullptr) b->release();
    throw_invalid_parameters(name, "Mismatching Transform Parameters");
}

// A product keeping a spectrum must fit without wrapping the kept operand:
// the longest cut operand and the window with its two guard words within F
// words. The window counts only within the cut product [floor, top): words
// outside it are never asked of the multiplier.
template <typename W>
void check_kept_fits(const char* name, const SizedMultiplier& m, uint64_t cut, int64_t lo, int64_t hi,
                     int64_t floor, int64_t top) {
    // The count is signed, so a window that misses the cut product gives at most 2. With F = 100,
    // cuts of 60 words and a product over [0, 120), the window [20, 120) needs 102 words and
    // raises, while [22, 120) needs exactly 100 and passes.
    const int64_t F = convolution_words<W>(m);
    if (static_cast<int64_t>(cut) > F || std::min(hi, top) - std::max(lo, floor) + 2 > F)
        throw ConvolutionTooSmallException(name, "Invalid Transform Parameters");
}

// Places an exact product of n words with exponent e in z (E - t words above
// the buffer start for the "(exp)" forms), checks room and convolution size,
// runs `call` on the output address and sets the result fields.
template <typename W, typename Call>
void exact_finish(const char* name, const SizedMultiplier& m, ExactFloat<W>& z, const int64_t* t, uint64_t n,
                  int64_t e, uint8_t sign, uint64_t residue, Call&& call) {
    // With e = 5 and *t = 2, k is 3 and the product's lowest word lands in buffer[3], leaving
    // three words free below it. Without t, or when e is not above *t, the product starts at the
    // buffer itself.
    const uint64_t k = (t != nullptr && e > *t) ? static_cast<uint64_t>(e - *t) : 0;
    if (z.capacity < n + k) throw_buffer_too_small(name, z.capacity, n + k);
    // An exact product may not wrap, so all n words must fit; filling the convolution exactly is
    // allowed. With 6400 bits and 64-bit words, n = 100 passes and n = 101 raises.
    if (n * word_bits<W> > m.bits) throw ConvolutionTooSmallException(name, m.bits, n * word_bits<W>);
    W* out = z.buffer + k;
    call(out);
    z.words = out;
    // Two operands with nonzero top words and n words together give a product of n - 1 or n words,
    // so one test replaces a scan. In decimal digits, 3 * 2 = 06 but 9 * 9 = 81. n is at least 2
    // because callers turn zero operands away.
    z.length = out[n - 1] == 0 ? n - 1 : n;
    z.exponent = e;
    z.sign = sign;
    // This value comes from the operands' residues, not from the words just written, so it can
    // serve as an independent check on them.
    z.residue = residue;
}

// residue_mul works in place on its first argument. Taking a by value leaves the operand's own
// residue alone.
uint64_t residue_product(uint64_t a, uint64_t b) {
    residue_mul(a, b);
    return a;
}

// A record of either kind (an exact one with the residue) describing x's
// spectrum in slot.
template <class Record, class Operand>
void fill_record(Record& r, SizedMultiplier& m, void* slot, const Operand& x) {
    // The record stores bare addresses and owns nothing: the multiplier and the slot must both
    // outlive its use.
    r.multiplier = &m;
    r.spectrum = slot;
    r.exponent = x.exponent;
    r.length = x.length;
    r.sign = x.sign;
    // The test is true only when both types have a residue field, so one body serves both kinds of
    // record.
    if constexpr (requires { r.residue = x.residue; }) r.residue = x.residue;
}

// Exact product of two fresh operands, each transformed through its own slot, with no record made.
// Equal signs give 1, different signs 0, and the multiplier is asked for the whole range from word
// 0 to the sum of the lengths.
template <typename W>
void mul_rr_xx_impl(const char* name, const TransformContext& ctx, SizedMultiplier& m, void* work, ExactFloat<W>& Z,
                    const int64_t* t, void* slot1, const ExactFloat<W>& a_in, void* slot2,
                    const ExactFloat<W>& b_in) {
    const ExactFloat<W> A = a_in, B = b_in;
    // A zero operand must stop here: exact_finish reads the top word and counts on both lengths
    // being nonzero.
    if (A.length == 0 || B.length == 0) {
        float_zero(Z);
        return;
    }
    exact_finish(name, m, Z, t, A.length + B.length, A.exponent + B.exponent, A.sign == B.sign ? 1 : 0,
                 residue_product(A.residue, B.residue), [&](W* out) {
                     m.mul_rr_xx(ctx, work, out, 0, A.length + B.length, slot1, A.words, A.length, slot2, B.words,
                                 B.length);
                 });
}

// Works as mul_rr_xx_impl does, except that B's spectrum stays in slot2 with R describing it.
// slot2 must not be overwritten while R is in use; slot1 is not recorded.
template <typename W>
void mul_rr_xf_impl(const char* name, const TransformContext& ctx, SizedMultiplier& m, void* work,
                    ExactFloat<W>& Z, const int64_t* t, void* slot1, const ExactFloat<W>& a_in, void* slot2,
                    const ExactFloat<W>& b_in, ExactFloatTransformR& R) {
    // The copy of B matters when Z and b_in are one object: float_zero(Z) would otherwise wipe the
    // operand before its spectrum is made.
    const ExactFloat<W> A = a_in, B = b_in;
    if (A.length == 0 || B.length == 0) {
        float_zero(Z);
        // R must stay usable for later products with B.
        fill_kept_spectrum(R, ctx, m, work, B, slot2);
        return;
    }
    const uint64_t n = A.length + B.length;
    exact_finish(name, m, Z, t, n, A.exponent + B.exponent, A.sign == B.sign ? 1 : 0,
                 residue_product(A.residue, B.residue), [&](W* out) {
                     // R is filled inside the call, after exact_finish's checks, so a product
                     // refused for room or size leaves R unchanged.
                     fill_record(R, m, slot2, B);
                     m.mul_rr_xf(ctx, work, out, 0, n, slot1, A.words, A.length, slot2, B.words, B.length);
                 });
}

// Exact product of a fresh operand and one held as a spectrum. Only X is transformed, in slot; the
// record supplies the other operand's length, exponent, sign and residue.
template <typename W>
void mul_rf_xf_impl(const char* name, const TransformContext& ctx, SizedMultiplier& m, void* work,
                    ExactFloat<W>& Z, const int64_t* t, void* slot, const ExactFloat<W>& x_in,
                    const ExactFloatTransformR& R) {
    const ExactFloat<W> X = x_in;
    const ExactFloatTransformR K = R;
    if (X.length == 0 || K.length == 0) {
        float_zero(Z);
        return;
    }
    // This comes after the zero test because making a record from a zero operand sets its length
    // but not its multiplier.
    check_records(name, &m, K.multiplier);
    const uint64_t n = X.length + K.length;
    exact_finish(name, m, Z, t, n, X.exponent + K.exponent, X.sign == K.sign ? 1 : 0,
                 residue_product(X.residue, K.residue), [&](W* out) {
                     m.mul_rf_xf(ctx, work, out, 0, n, slot, X.words, X.length, K.spectrum);
                 });
}

// The top words a product at precision p takes of an operand, p + 2
// without overflowing.
inline uint64_t cut_words(uint64_t p) {
    // The sum saturates: without the test the two largest values of p would wrap to 0 and 1 and
    // cut nearly the whole operand away. A count above the operand's length keeps all of it.
    return p > ~uint64_t(0) - 2 ? ~uint64_t(0) : p + 2;
}

// True when the window [lo, hi) has no word of a product spanning
// [floor, top).
inline bool window_misses(int64_t lo, int64_t hi, int64_t floor, int64_t top) {
    // An empty window counts as a miss. Against a product over [0, 40), the window [40, 50)
    // misses, while [39, 50) still has one word.
    return lo >= hi || lo >= top || hi <= floor;
}

// The window of the top p words of a product spanning [floor, top).
struct PrecisionWindow {
    // The range is half open: lo is the lowest exponent wanted and hi is one past the highest.
    int64_t lo;
    int64_t hi;
};
// With floor = -5 and top = 25, p = 10 gives [15, 25) and p = 40 gives the whole [-5, 25). p = 0
// gives an empty window, which makes the product zero.
inline PrecisionWindow precision_window(uint64_t p, int64_t floor, int64_t top) {
    const uint64_t span = static_cast<uint64_t>(top - floor);
    // p is compared as unsigned before the cast, because a p too large for int64_t would turn
    // negative and put lo above top.
    return PrecisionWindow{p >= span ? floor : top - static_cast<int64_t>(p), top};
}

// A * B through slot1 and slot2; with R, B's spectrum stays in slot2 and R
// describes it whatever the window gives.
template <typename W>
void big_mul(const char* name, const TransformContext& ctx, SizedMultiplier& m, void* work, BigFloat<W>& Z,
             int64_t lo, int64_t hi, void* slot1, const BigFloat<W>& a_in, uint64_t pA, void* slot2,
             const BigFloat<W>& b_in, uint64_t pB, BigFloatTransformR* R) {
    // Copies are needed because Z may be the same object as an operand, and fb is used again at
    // the end, after Z was set.
    const BigFloat<W> fa = a_in, fb = b_in;
    // This turns true when the product itself leaves B's spectrum in slot2. It stays false for a
    // zero operand or a window without words, and the last statement then makes the spectrum
    // separately.
    bool kept = false;
    if (R != nullptr && fa.length != 0 && fb.length != 0) {
        // Fit is judged on the cut lengths, as only those words are transformed, and before Z or R
        // is touched. For two operands of 100 words with p = 30, each cut is 32 words and the cut
        // product covers the top 64 of the full 200.
        const uint64_t ca = std::min(fa.length, cut_words(pA)), cb = std::min(fb.length, cut_words(pB));
        const int64_t top = fa.magnitude() + fb.magnitude();
        check_kept_fits<W>(name, m, std::max(ca, cb), lo, hi, top - static_cast<int64_t>(ca + cb), top);
    }
    // The miss test uses the full product's span. A window that passes it but lies wholly below
    // the cut product is found empty later, in float_finish.
    if (fa.length == 0 || fb.length == 0 ||
        window_misses(lo, hi, fa.exponent + fb.exponent, fa.magnitude() + fb.magnitude())) {
        float_zero(Z);
    } else {
        // The exponents and lengths handed on are those of the cut operands, so they describe the
        // product actually computed.
        const FloatOperand<W> A = top_words(fa, cut_words(pA)), B = top_words(fb, cut_words(pB));
        float_finish<W>(name, ctx, m, Z, lo, hi, A.exponent + B.exponent, static_cast<int64_t>(A.length + B.length),
                        A.sign == B.sign ? 1 : 0, [&](W* out, uint64_t s, uint64_t e) {
                            if (R == nullptr) {
                                m.mul_rr_xx(ctx, work, out, s, e, slot1, A.words, A.length, slot2, B.words,
                                            B.length);
                                return;
                            }
                            // R takes the exponent and length of the cut operand B, not of fb,
                            // because the spectrum holds only those words and later products
                            // derive their span from R.
                            fill_record(*R, m, slot2, B);
                            kept = true;
                            m.mul_rr_xf(ctx, work, out, s, e, slot1, A.words, A.length, slot2, B.words, B.length);
                        });
    }
    // Passing fb with pB repeats the cut made above, so R comes out the same whether or not a
    // product was computed. If B is zero, this only sets R's length to 0.
    if (R != nullptr && !kept) fill_kept_spectrum(*R, ctx, m, work, fb, pB, slot2);
}

// X^2 through slot; with R, X's spectrum stays in kept_slot.
template <typename W>
void big_sqr(const char* name, const TransformContext& ctx, SizedMultiplier& m, void* work, BigFloat<W>& Z,
             int64_t lo, int64_t hi, void* slot, const BigFloat<W>& x_in, uint64_t p, void* kept_slot,
             BigFloatTransformR* R) {
    // As in big_mul, the copy keeps X readable after Z is set, in case both are the same object.
    const BigFloat<W> fx = x_in;
    bool kept = false;
    if (R != nullptr && fx.length != 0) {
        // Both factors are the same cut operand, so the cut square has 2 * cx words below twice
        // the magnitude: 64 words when cx is 32.
        const uint64_t cx = std::min(fx.length, cut_words(p));
        const int64_t top = 2 * fx.magnitude();
        check_kept_fits<W>(name, m, cx, lo, hi, top - 2 * static_cast<int64_t>(cx), top);
    }
    if (fx.length == 0 || window_misses(lo, hi, 2 * fx.exponent, 2 * fx.magnitude())) {
        float_zero(Z);
    } else {
        const FloatOperand<W> X = top_words(fx, cut_words(p));
        // The sign is fixed at 1, since a square is not negative whatever the sign of X.
        float_finish<W>(name, ctx, m, Z, lo, hi, 2 * X.exponent, 2 * static_cast<int64_t>(X.length), 1,
                        [&](W* out, uint64_t s, uint64_t e) {
                            if (R == nullptr) {
                                m.sqr_r_x(ctx, work, out, s, e, slot, X.words, X.length);
                                return;
                            }
                            // R points at kept_slot, not at slot, so slot may be reused for the
                            // next product while R stays in use.
                            fill_record(*R, m, kept_slot, X);
                            kept = true;
                            m.sqr_rx_xf(ctx, work, out, s, e, slot, X.words, X.length, kept_slot);
                        });
    }
    // Without a product the forward transform runs alone into kept_slot, under the same cut p.
    if (R != nullptr && !kept) fill_kept_spectrum(*R, ctx, m, work, fx, p, kept_slot);
}

}  // namespace

// Maps the window [bottom, hi) to word positions in the convolution, for a product of e words
// starting at exponent d. On true the window has no word and the four outputs are untouched.
// Throughout, position g holds the word with exponent d, and e words from there on are usable;
// each step below must change the three together to keep that true.
template <typename W>
bool BigFloatTransformR::params(const SizedMultiplier& multiplier, int64_t& exponent, uint64_t& length,
                                uint64_t& start, uint64_t& end, int64_t bottom, int64_t hi, int64_t d, int64_t e) {
    const int64_t F = convolution_words<W>(multiplier);
    int64_t g = 0;
    int64_t ie;
    // A product shorter than F words lies whole in the convolution, so g stays 0 and ie is its
    // real top.
    if (e < F) {
        ie = d + e;
    } else {
        // The g words beyond F wrap onto the lowest g positions, leaving positions g to F - 1
        // correct. For F = 10, d = 0 and e = 12: g = 2, ie = 10, d becomes 2 and e becomes 8. ie
        // must be computed before d is raised.
        g = e - F;
        ie = d + F;
        d += g;
        e -= 2 * g;
        // Only a loss at the top raises. With g = 0 the product fits exactly and a hi above its
        // top asks for nothing that was lost. At the bottom nothing raises: the result starts at
        // the raised d.
        if (ie < hi && g != 0)
            throw ConvolutionTooSmallException("BigFloatTransformR::params()",
                                               "ie = " + std::to_string(ie) + ", te = " + std::to_string(hi));
    }
    // Given bottom < hi, passing this test means the two trims below leave e positive.
    if (hi <= d || bottom >= ie) return true;
    if (hi < ie) e -= ie - hi;
    // Start, length and exponent move by the same amount. Continuing the example with bottom = 5
    // and hi = 10: g = 5, e = 5, d = 5, so the fetch runs from position 5 to 10.
    if (bottom > d) {
        g += bottom - d;
        e -= bottom - d;
        d = bottom;
    }
    exponent = d;
    length = static_cast<uint64_t>(e);
    start = static_cast<uint64_t>(g);
    end = static_cast<uint64_t>(g + e);
    return false;
}

// Length 0 marks the record as a zero operand. The multiplier and spectrum pointers keep their old
// values, so length has to be tested before either is used.
void clear_kept_spectrum(ExactFloatTransformR& record) {
    record.length = 0;
    record.residue = 0;
}

// Makes a spectrum without computing a product. A zero operand has nothing to transform: only the
// length is set, and the other fields keep what they held.
template <typename W>
void fill_kept_spectrum(ExactFloatTransformR& record, const TransformContext& ctx, SizedMultiplier& multiplier,
                        void* work, const ExactFloat<W>& operand, void* slot) {
    if (operand.length == 0) {
        record.length = 0;
        return;
    }
    fill_record(record, multiplier, slot, operand);
    multiplier.forward(ctx, work, slot, operand.words, operand.length);
}

// The two null arguments select big_sqr's path without a record, so `spectrum` is only the slot
// the square works in.
template <typename W>
void BigFloatTransformR::sqr_r_x(const TransformContext& ctx, SizedMultiplier& multiplier, void* work,
                                 BigFloat<W>& Z, int64_t lo, int64_t hi, void* spectrum, const BigFloat<W>& X,
                                 uint64_t p) {
    big_sqr("BigFloatTransformR::sqr_r_x()", ctx, multiplier, work, Z, lo, hi, spectrum, X, p, nullptr, nullptr);
}

// Passing the address of R makes big_sqr fill it even when the window has no word.
template <typename W>
void BigFloatTransformR::sqr_rx_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work,
                                   BigFloat<W>& Z, int64_t lo, int64_t hi, void* slot, const BigFloat<W>& X,
                                   uint64_t p, void* kept_slot, BigFloatTransformR& R) {
    big_sqr("BigFloatTransformR::sqr_rx_xf()", ctx, multiplier, work, Z, lo, hi, slot, X, p, kept_slot, &R);
}

// pA and pB cut each operand to its top p + 2 words, independently of the window, so a wide window
// with a small p gets no more words than the cut product has.
template <typename W>
void BigFloatTransformR::mul_rr_xx(const TransformContext& ctx, SizedMultiplier& multiplier, void* work,
                                   BigFloat<W>& Z, int64_t lo, int64_t hi, void* slot1, const BigFloat<W>& A,
                                   uint64_t pA, void* slot2, const BigFloat<W>& B, uint64_t pB) {
    big_mul("BigFloatTransformR::mul_rr_xx()", ctx, multiplier, work, Z, lo, hi, slot1, A, pA, slot2, B, pB,
            nullptr);
}

// Only the second operand can be kept. To reuse a spectrum of A, the caller has to pass that
// operand as B.
template <typename W>
void BigFloatTransformR::mul_rr_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work,
                                   BigFloat<W>& Z, int64_t lo, int64_t hi, void* slot1, const BigFloat<W>& A,
                                   uint64_t pA, void* slot2, const BigFloat<W>& B, uint64_t pB,
                                   BigFloatTransformR& R) {
    big_mul("BigFloatTransformR::mul_rr_xf()", ctx, multiplier, work, Z, lo, hi, slot1, A, pA, slot2, B, pB, &R);
}

namespace {

// There is one pointer per word type, null until a describer is set. It is atomic, so one thread
// may set it while another reads it.
template <typename W>
std::atomic<OperandDescriber<W>> mismatch_describer{nullptr};

}  // namespace

// Affects this word type only and replaces any earlier describer; null turns the call off.
template <typename W>
void set_mismatch_describer(OperandDescriber<W> describe) {
    mismatch_describer<W> = describe;
}

// Windowed product of a fresh operand and a kept spectrum. The record's operand was cut when its
// spectrum was made, so there is only one precision here, that of X.
template <typename W>
void BigFloatTransformR::mul_rf_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work,
                                   BigFloat<W>& Z, int64_t lo, int64_t hi, void* slot, const BigFloat<W>& X_in,
                                   uint64_t p, const BigFloatTransformR& R) {
    const char* name = "BigFloatTransformR::mul_rf_xf()";
    const BigFloat<W> fx = X_in;
    const BigFloatTransformR K = R;
    if (fx.length != 0 && K.length != 0) {
        const uint64_t cx = std::min(fx.length, cut_words(p));
        const int64_t top = fx.magnitude() + K.magnitude();
        // The spectrum cannot be shortened any more, so K.length counts in full towards the span,
        // while X counts with its cut length.
        check_kept_fits<W>(name, multiplier, cx, lo, hi, top - static_cast<int64_t>(cx + K.length), top);
    }
    // This returns before the multipliers are compared, so a zero operand or a missed window gives
    // zero even for a pair that would not combine.
    if (fx.length == 0 || K.length == 0 ||
        window_misses(lo, hi, fx.exponent + K.exponent, fx.magnitude() + K.magnitude())) {
        float_zero(Z);
        return;
    }
    // The describer has to run before check_records, which releases both multipliers and throws,
    // so control does not pass this block on a mismatch.
    if (!records_combine(&multiplier, K.multiplier)) {
        // The pointer is read once into a local, so the value tested is the value called even if
        // another thread replaces it in between.
        if (const OperandDescriber<W> describe = mismatch_describer<W>) describe(fx);
        check_records(name, &multiplier, K.multiplier);
    }
    const FloatOperand<W> X = top_words(fx, cut_words(p));
    float_finish<W>(name, ctx, multiplier, Z, lo, hi, X.exponent + K.exponent,
                    static_cast<int64_t>(X.length + K.length), X.sign == K.sign ? 1 : 0,
                    [&](W* out, uint64_t s, uint64_t e) {
                        multiplier.mul_rf_xf(ctx, work, out, s, e, slot, X.words, X.length, K.spectrum);
                    });
}

// Product of two operands that are both held as spectra, so no forward transform is needed. R1's
// spectrum is used up and its pointer cleared, while R2 is left unchanged; to use R1 again, fill
// it anew.
template <typename W>
void BigFloatTransformR::inverse_fmul(BigFloatTransformR& R1, const TransformContext& ctx, void* work,
                                      BigFloat<W>& Z, int64_t lo, int64_t hi, const BigFloatTransformR& R2) {
    const char* name = "BigFloatTransformR::inverse_fmul()";
    // A zero record's multiplier is whatever an earlier product left: the
    // pair is checked only when both hold spectra.
    if (R1.length == 0 || R2.length == 0) {
        float_zero(Z);
        // R1 gives up its spectrum here as well, although no transform ran, unlike in the
        // missed-window case below.
        R1.spectrum = nullptr;
        return;
    }
    check_records(name, R1.multiplier, R2.multiplier);
    // An empty window leaves R1's spectrum as it was.
    if (window_misses(lo, hi, R1.exponent + R2.exponent, R1.magnitude() + R2.magnitude())) {
        float_zero(Z);
        return;
    }
    SizedMultiplier& m = *R1.multiplier;
    float_finish<W>(name, ctx, m, Z, lo, hi, R1.exponent + R2.exponent, static_cast<int64_t>(R1.length + R2.length),
                    R1.sign == R2.sign ? 1 : 0, [&](W* out, uint64_t s, uint64_t e) {
                        m.inverse_fmul(ctx, work, R1.spectrum, R2.spectrum, out, s, e);
                        // Clearing inside the call ties it to the transform: if the buffer is too
                        // small or no word is left to fetch, R1 keeps its pointer.
                        R1.spectrum = nullptr;
                    });
}

namespace {

// (R's operand)^2 in [lo, hi) through slot; true when the transform ran.
template <typename W>
bool big_inverse_sqr(const BigFloatTransformR& R, const TransformContext& ctx, void* work, BigFloat<W>& Z,
                     int64_t lo, int64_t hi, void* slot) {
    // The length test must come before R.multiplier is dereferenced, since a zero record may not
    // have a valid one.
    if (R.length == 0 || window_misses(lo, hi, 2 * R.exponent, 2 * R.magnitude())) {
        float_zero(Z);
        return false;
    }
    SizedMultiplier& m = *R.multiplier;
    bool ran = false;
    float_finish<W>("BigFloatTransformR::inverse_fsqr()", ctx, m, Z, lo, hi, 2 * R.exponent,
                    2 * static_cast<int64_t>(R.length), 1, [&](W* out, uint64_t s, uint64_t e) {
                        m.inverse_fsqr(ctx, work, slot, R.spectrum, out, s, e);
                        // This stays false when float_finish finds no word to fetch, which tells
                        // the caller that R's spectrum was not used up.
                        ran = true;
                    });
    return ran;
}

}  // namespace

// Squares in place: R's own spectrum is also the working slot, so its pointer is cleared, but only
// when the transform ran.
template <typename W>
void BigFloatTransformR::inverse_fsqr(BigFloatTransformR& R, const TransformContext& ctx, void* work,
                                      BigFloat<W>& Z, int64_t lo, int64_t hi) {
    if (big_inverse_sqr(R, ctx, work, Z, lo, hi, R.spectrum)) R.spectrum = nullptr;
}

// Takes the top p words of the square. The spectrum is already fixed, so p narrows only the
// output, not the operand.
template <typename W>
void BigFloatTransformR::inverse_fsqr(BigFloatTransformR& R, const TransformContext& ctx, void* work,
                                      BigFloat<W>& Z, uint64_t p) {
    const PrecisionWindow w = precision_window(p, 2 * R.exponent, 2 * R.magnitude());
    inverse_fsqr(R, ctx, work, Z, w.lo, w.hi);
}

// Works in the caller's slot instead of R's, so R keeps its spectrum pointer and the returned flag
// is not needed.
template <typename W>
void BigFloatTransformR::inverse_fsqr(BigFloatTransformR& R, const TransformContext& ctx, void* work,
                                      BigFloat<W>& Z, uint64_t p, void* slot) {
    const PrecisionWindow w = precision_window(p, 2 * R.exponent, 2 * R.magnitude());
    big_inverse_sqr(R, ctx, work, Z, w.lo, w.hi, slot);
}

// p does two jobs: it picks the top p words of the square and cuts X to p + 2 words. For X over
// exponents [0, 50) and p = 10, the window is [90, 100) and 12 words are transformed.
template <typename W>
void BigFloatTransformR::sqr_r_x(const TransformContext& ctx, SizedMultiplier& multiplier, void* work,
                                 BigFloat<W>& Z, uint64_t p, void* spectrum, const BigFloat<W>& X) {
    const PrecisionWindow w = precision_window(p, 2 * X.exponent, 2 * X.magnitude());
    sqr_r_x(ctx, multiplier, work, Z, w.lo, w.hi, spectrum, X, p);
}

// p also limits what is kept: R describes at most the top p + 2 words of X, and later products
// with R cannot get more.
template <typename W>
void BigFloatTransformR::sqr_rx_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work,
                                   BigFloat<W>& Z, uint64_t p, void* slot, const BigFloat<W>& X, void* kept_slot,
                                   BigFloatTransformR& R) {
    const PrecisionWindow w = precision_window(p, 2 * X.exponent, 2 * X.magnitude());
    sqr_rx_xf(ctx, multiplier, work, Z, w.lo, w.hi, slot, X, p, kept_slot, R);
}

// Both operands share one p; the window form takes a separate cut for each.
template <typename W>
void BigFloatTransformR::mul_rr_xx(const TransformContext& ctx, SizedMultiplier& multiplier, void* work,
                                   BigFloat<W>& Z, uint64_t p, void* slot1, const BigFloat<W>& A, void* slot2,
                                   const BigFloat<W>& B) {
    const PrecisionWindow w = precision_window(p, A.exponent + B.exponent, A.magnitude() + B.magnitude());
    mul_rr_xx(ctx, multiplier, work, Z, w.lo, w.hi, slot1, A, p, slot2, B, p);
}

// With p = 0 and nonzero operands, Z becomes zero, yet R is still filled from at most the top two
// words of B.
template <typename W>
void BigFloatTransformR::mul_rr_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work,
                                   BigFloat<W>& Z, uint64_t p, void* slot1, const BigFloat<W>& A, void* slot2,
                                   const BigFloat<W>& B, BigFloatTransformR& R) {
    const PrecisionWindow w = precision_window(p, A.exponent + B.exponent, A.magnitude() + B.magnitude());
    mul_rr_xf(ctx, multiplier, work, Z, w.lo, w.hi, slot1, A, p, slot2, B, p, R);
}

// The floor comes from the record's exponent, which belongs to the cut operand, so the window is
// measured within the words the spectrum really holds.
template <typename W>
void BigFloatTransformR::mul_rf_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work,
                                   BigFloat<W>& Z, uint64_t p, void* slot, const BigFloat<W>& X,
                                   const BigFloatTransformR& R) {
    const PrecisionWindow w = precision_window(p, X.exponent + R.exponent, X.magnitude() + R.magnitude());
    mul_rf_xf(ctx, multiplier, work, Z, w.lo, w.hi, slot, X, p, R);
}

// With a zero record this window may be built from outdated fields, but the window form tests both
// lengths before it looks at the window.
template <typename W>
void BigFloatTransformR::inverse_fmul(BigFloatTransformR& R1, const TransformContext& ctx, void* work,
                                      BigFloat<W>& Z, uint64_t p, const BigFloatTransformR& R2) {
    const PrecisionWindow w = precision_window(p, R1.exponent + R2.exponent, R1.magnitude() + R2.magnitude());
    inverse_fmul(R1, ctx, work, Z, w.lo, w.hi, R2);
}

// Transforms only the top p + 2 words, and raises when even those exceed the convolution. An
// operand of 500 words with p = 100 needs room for 102.
template <typename W>
void fill_kept_spectrum(BigFloatTransformR& record, const TransformContext& ctx, SizedMultiplier& multiplier,
                        void* work, const BigFloat<W>& operand, uint64_t p, void* slot) {
    if (operand.length == 0) {
        record.length = 0;
        return;
    }
    // Set ahead of the size check, so when that check throws the record already names this
    // multiplier while its other fields are still the old ones.
    record.multiplier = &multiplier;
    if (static_cast<int64_t>(std::min(operand.length, cut_words(p))) > convolution_words<W>(multiplier))
        throw TransformTooSmallException("BigFloatTransformR::forward()", "Transform length is too small.");
    const FloatOperand<W> x = top_words(operand, cut_words(p));
    fill_record(record, multiplier, slot, x);
    multiplier.forward(ctx, work, slot, x.words, x.length);
}

// Exact square with nothing kept. With t null the output starts at Z's buffer, which needs room
// for 2 * X.length words even if the top one turns out zero.
template <typename W>
void ExactFloatTransformR::sqr_r_x(const TransformContext& ctx, SizedMultiplier& multiplier, void* work,
                                   ExactFloat<W>& Z, void* slot, const ExactFloat<W>& X_in) {
    const ExactFloat<W> X = X_in;
    if (X.length == 0) {
        float_zero(Z);
        return;
    }
    const uint64_t n = 2 * X.length;
    exact_finish("ExactFloatTransformR::sqr_r_x()", multiplier, Z, nullptr, n, 2 * X.exponent, 1,
                 residue_product(X.residue, X.residue),
                 [&](W* out) { multiplier.sqr_r_x(ctx, work, out, 0, n, slot, X.words, X.length); });
}

template <typename W>
void ExactFloatTransformR::mul_rr_xx(const TransformContext& ctx, SizedMultiplier& multiplier, void* work,
                                     ExactFloat<W>& Z, void* slot1, const ExactFloat<W>& A, void* slot2,
                                     const ExactFloat<W>& B) {
    mul_rr_xx_impl("ExactFloatTransformR::mul_rr_xx()", ctx, multiplier, work, Z, nullptr, slot1, A, slot2, B);
}

// The address of the parameter t is enough, since exact_finish reads it during this call and
// nothing stores it.
template <typename W>
void ExactFloatTransformR::mul_rr_xx(const TransformContext& ctx, SizedMultiplier& multiplier, void* work,
                                     ExactFloat<W>& Z, int64_t t, void* slot1, const ExactFloat<W>& A, void* slot2,
                                     const ExactFloat<W>& B) {
    mul_rr_xx_impl("ExactFloatTransformR::mul_rr_xx(exp)", ctx, multiplier, work, Z, &t, slot1, A, slot2, B);
}

// R describes B afterwards even when A is zero and no product was computed.
template <typename W>
void ExactFloatTransformR::mul_rr_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work,
                                     ExactFloat<W>& Z, void* slot1, const ExactFloat<W>& A, void* slot2,
                                     const ExactFloat<W>& B, ExactFloatTransformR& R) {
    mul_rr_xf_impl("ExactFloatTransformR::mul_rr_xf()", ctx, multiplier, work, Z, nullptr, slot1, A, slot2, B, R);
}

// t moves only the output within Z's buffer; the spectrum and the record kept for B are the same
// as without it.
template <typename W>
void ExactFloatTransformR::mul_rr_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work,
                                     ExactFloat<W>& Z, int64_t t, void* slot1, const ExactFloat<W>& A, void* slot2,
                                     const ExactFloat<W>& B, ExactFloatTransformR& R) {
    mul_rr_xf_impl("ExactFloatTransformR::mul_rr_xf(exp)", ctx, multiplier, work, Z, &t, slot1, A, slot2, B, R);
}

// R is not modified, and X's spectrum in slot is not recorded anywhere.
template <typename W>
void ExactFloatTransformR::mul_rf_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work,
                                     ExactFloat<W>& Z, void* slot, const ExactFloat<W>& X,
                                     const ExactFloatTransformR& R) {
    mul_rf_xf_impl("ExactFloatTransformR::mul_rf_xf()", ctx, multiplier, work, Z, nullptr, slot, X, R);
}

template <typename W>
void ExactFloatTransformR::mul_rf_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work,
                                     ExactFloat<W>& Z, int64_t t, void* slot, const ExactFloat<W>& X,
                                     const ExactFloatTransformR& R) {
    mul_rf_xf_impl("ExactFloatTransformR::mul_rf_xf(exp)", ctx, multiplier, work, Z, &t, slot, X, R);
}

namespace {

// Exact product of two spectra. If either record is zero, the pair is not compared and R1 keeps
// its spectrum pointer.
template <typename W>
void exact_inverse_mul(const char* name, ExactFloatTransformR& R1, const TransformContext& ctx, void* work,
                       ExactFloat<W>& Z, const ExactFloatTransformR& R2, const int64_t* t) {
    if (R1.length == 0 || R2.length == 0) {
        float_zero(Z);
        return;
    }
    check_records(name, R1.multiplier, R2.multiplier);
    SizedMultiplier& m = *R1.multiplier;
    const uint64_t n = R1.length + R2.length;
    exact_finish(name, m, Z, t, n, R1.exponent + R2.exponent, R1.sign == R2.sign ? 1 : 0,
                 residue_product(R1.residue, R2.residue),
                 [&](W* out) { m.inverse_fmul(ctx, work, R1.spectrum, R2.spectrum, out, 0, n); });
    // Reached only when exact_finish returned, so a product refused for lack of room leaves R1 in
    // place for another try with a larger buffer.
    R1.spectrum = nullptr;
}

// (R's operand)^2 through slot; true when the transform ran.
template <typename W>
bool exact_inverse_sqr(const ExactFloatTransformR& R, const TransformContext& ctx, void* work, ExactFloat<W>& Z,
                       void* slot) {
    if (R.length == 0) {
        float_zero(Z);
        return false;
    }
    SizedMultiplier& m = *R.multiplier;
    const uint64_t n = 2 * R.length;
    exact_finish("ExactFloatTransformR::inverse_fsqr()", m, Z, nullptr, n, 2 * R.exponent, 1,
                 residue_product(R.residue, R.residue),
                 [&](W* out) { m.inverse_fsqr(ctx, work, slot, R.spectrum, out, 0, n); });
    // True tells the in-place form that the slot it lent, R's own spectrum, has been used up. An
    // exception skips this, and R keeps its pointer.
    return true;
}

}  // namespace

template <typename W>
void ExactFloatTransformR::inverse_fmul(ExactFloatTransformR& R1, const TransformContext& ctx, void* work,
                                        ExactFloat<W>& Z, const ExactFloatTransformR& R2) {
    exact_inverse_mul("ExactFloatTransformR::inverse_fmul()", R1, ctx, work, Z, R2, nullptr);
}

template <typename W>
void ExactFloatTransformR::inverse_fmul(ExactFloatTransformR& R1, const TransformContext& ctx, void* work,
                                        ExactFloat<W>& Z, const ExactFloatTransformR& R2, int64_t t) {
    exact_inverse_mul("ExactFloatTransformR::inverse_fmul(exp)", R1, ctx, work, Z, R2, &t);
}

// R.spectrum is passed as the working slot, so it is cleared after the transform; a zero record
// keeps its pointer.
template <typename W>
void ExactFloatTransformR::inverse_fsqr(ExactFloatTransformR& R, const TransformContext& ctx, void* work,
                                        ExactFloat<W>& Z) {
    if (exact_inverse_sqr(R, ctx, work, Z, R.spectrum)) R.spectrum = nullptr;
}

// The flag is ignored because the slot is the caller's and R is passed on as const.
template <typename W>
void ExactFloatTransformR::inverse_fsqr(ExactFloatTransformR& R, const TransformContext& ctx, void* work,
                                        ExactFloat<W>& Z, void* slot) {
    exact_inverse_sqr(R, ctx, work, Z, slot);
}

template <typename W>
void ExactFloatTransformR::sqr_rx_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work,
                                     ExactFloat<W>& Z, void* slot, const ExactFloat<W>& X_in, void* kept_slot,
                                     ExactFloatTransformR& R) {
    const ExactFloat<W> X = X_in;
    if (X.length == 0) {
        float_zero(Z);
        // No spectrum is made for a zero X; the length alone tells later products that this
        // operand is zero.
        R.length = 0;
        return;
    }
    const uint64_t n = 2 * X.length;
    exact_finish("ExactFloatTransformR::sqr_rx_xf()", multiplier, Z, nullptr, n, 2 * X.exponent, 1,
                 residue_product(X.residue, X.residue), [&](W* out) {
                     // R changes only after the room and size checks have passed, so a refused
                     // square leaves the old record.
                     fill_record(R, multiplier, kept_slot, X);
                     multiplier.sqr_rx_xf(ctx, work, out, 0, n, slot, X.words, X.length, kept_slot);
                 });
}

// The templates are defined in this source file, so other files can link only to the instances
// listed here. A new overload needs its own entry, with exactly its signature.
#define KVP_FRONTENDS_INSTANTIATE(W)                                                                        \
    template void set_mismatch_describer<W>(OperandDescriber<W>);                                                 \
    template void BigFloatTransformR::sqr_r_x<W>(const TransformContext&, SizedMultiplier&, void*, BigFloat<W>&,  \
                                                 int64_t, int64_t, void*, const BigFloat<W>&, uint64_t);          \
    template void BigFloatTransformR::mul_rr_xx<W>(const TransformContext&, SizedMultiplier&, void*,              \
                                                   BigFloat<W>&, int64_t, int64_t, void*, const BigFloat<W>&,     \
                                                   uint64_t, void*, const BigFloat<W>&, uint64_t);                \
    template void BigFloatTransformR::mul_rr_xf<W>(const TransformContext&, SizedMultiplier&, void*,              \
                                                   BigFloat<W>&, int64_t, int64_t, void*, const BigFloat<W>&,     \
                                                   uint64_t, void*, const BigFloat<W>&, uint64_t,                 \
                                                   BigFloatTransformR&);                                          \
    template void BigFloatTransformR::mul_rf_xf<W>(const TransformContext&, SizedMultiplier&, void*,              \
                                                   BigFloat<W>&, int64_t, int64_t, void*, const BigFloat<W>&,     \
                                                   uint64_t, const BigFloatTransformR&);                          \
    template void BigFloatTransformR::sqr_rx_xf<W>(const TransformContext&, SizedMultiplier&, void*,              \
                                                   BigFloat<W>&, int64_t, int64_t, void*, const BigFloat<W>&,     \
                                                   uint64_t, void*, BigFloatTransformR&);                         \
    template void BigFloatTransformR::inverse_fmul<W>(BigFloatTransformR&, const TransformContext&, void*,        \
                                                      BigFloat<W>&, int64_t, int64_t, const BigFloatTransformR&); \
    template void BigFloatTransformR::inverse_fsqr<W>(BigFloatTransformR&, const TransformContext&, void*,        \
                                                      BigFloat<W>&, int64_t, int64_t);                            \
    template bool BigFloatTransformR::params<W>(const SizedMultiplier&, int64_t&, uint64_t&, uint64_t&, uint64_t&, \
                                                int64_t, int64_t, int64_t, int64_t);                              \
    template void BigFloatTransformR::sqr_r_x<W>(const TransformContext&, SizedMultiplier&, void*, BigFloat<W>&,  \
                                                 uint64_t, void*, const BigFloat<W>&);                            \
    template void BigFloatTransformR::mul_rr_xx<W>(const TransformContext&, SizedMultiplier&, void*,              \
                                                   BigFloat<W>&, uint64_t, void*, const BigFloat<W>&, void*,      \
                                                   const BigFloat<W>&);                                           \
    template void BigFloatTransformR::mul_rr_xf<W>(const TransformContext&, SizedMultiplier&, void*,              \
                                                   BigFloat<W>&, uint64_t, void*, const BigFloat<W>&, void*,      \
                                                   const BigFloat<W>&, BigFloatTransformR&);                      \
    template void BigFloatTransformR::mul_rf_xf<W>(const TransformContext&, SizedMultiplier&, void*,              \
                                                   BigFloat<W>&, uint64_t, void*, const BigFloat<W>&,             \
                                                   const BigFloatTransformR&);                                    \
    template void BigFloatTransformR::sqr_rx_xf<W>(const TransformContext&, SizedMultiplier&, void*,              \
                                                   BigFloat<W>&, uint64_t, void*, const BigFloat<W>&, void*,      \
                                                   BigFloatTransformR&);                                          \
    template void BigFloatTransformR::inverse_fmul<W>(BigFloatTransformR&, const TransformContext&, void*,        \
                                                      BigFloat<W>&, uint64_t, const BigFloatTransformR&);         \
    template void BigFloatTransformR::inverse_fsqr<W>(BigFloatTransformR&, const TransformContext&, void*,        \
                                                      BigFloat<W>&, uint64_t);                                    \
    template void BigFloatTransformR::inverse_fsqr<W>(BigFloatTransformR&, const TransformContext&, void*,        \
                                                      BigFloat<W>&, uint64_t, void*);                             \
    template void ExactFloatTransformR::sqr_rx_xf<W>(const TransformContext&, SizedMultiplier&, void*,            \
                                                     ExactFloat<W>&, void*, const ExactFloat<W>&, void*,          \
                                                     ExactFloatTransformR&);                                      \
    template void ExactFloatTransformR::inverse_fmul<W>(ExactFloatTransformR&, const TransformContext&, void*,    \
                                                        ExactFloat<W>&, const ExactFloatTransformR&, int64_t);    \
    template void ExactFloatTransformR::inverse_fsqr<W>(ExactFloatTransformR&, const TransformContext&, void*,    \
                                                        ExactFloat<W>&, void*);                                   \
    template void fill_kept_spectrum<W>(BigFloatTransformR&, const TransformContext&, SizedMultiplier&, void*,    \
                                        const BigFloat<W>&, uint64_t, void*);                                     \
    template void ExactFloatTransformR::sqr_r_x<W>(const TransformContext&, SizedMultiplier&, void*,              \
                                                   ExactFloat<W>&, void*, const ExactFloat<W>&);                  \
    template void ExactFloatTransformR::mul_rr_xx<W>(const TransformContext&, SizedMultiplier&, void*,            \
                                                     ExactFloat<W>&, void*, const ExactFloat<W>&, void*,          \
                                                     const ExactFloat<W>&);                                       \
    template void ExactFloatTransformR::mul_rr_xx<W>(const TransformContext&, SizedMultiplier&, void*,            \
                                                     ExactFloat<W>&, int64_t, void*, const ExactFloat<W>&, void*, \
                                                     const ExactFloat<W>&);                                       \
    template void ExactFloatTransformR::mul_rr_xf<W>(const TransformContext&, SizedMultiplier&, void*,            \
                                                     ExactFloat<W>&, void*, const ExactFloat<W>&, void*,          \
                                                     const ExactFloat<W>&, ExactFloatTransformR&);                \
    template void ExactFloatTransformR::mul_rr_xf<W>(const TransformContext&, SizedMultiplier&, void*,            \
                                                     ExactFloat<W>&, int64_t, void*, const ExactFloat<W>&, void*, \
                                                     const ExactFloat<W>&, ExactFloatTransformR&);                \
    template void ExactFloatTransformR::mul_rf_xf<W>(const TransformContext&, SizedMultiplier&, void*,            \
                                                     ExactFloat<W>&, void*, const ExactFloat<W>&,                 \
                                                     const ExactFloatTransformR&);                                \
    template void ExactFloatTransformR::mul_rf_xf<W>(const TransformContext&, SizedMultiplier&, void*,            \
                                                     ExactFloat<W>&, int64_t, void*, const ExactFloat<W>&,        \
                                                     const ExactFloatTransformR&);                                \
    template void ExactFloatTransformR::inverse_fmul<W>(ExactFloatTransformR&, const TransformContext&, void*,    \
                                                        ExactFloat<W>&, const ExactFloatTransformR&);             \
    template void ExactFloatTransformR::inverse_fsqr<W>(ExactFloatTransformR&, const TransformContext&, void*,    \
                                                        ExactFloat<W>&);                                          \
    template void fill_kept_spectrum<W>(ExactFloatTransformR&, const TransformContext&, SizedMultiplier&, void*,  \
                                        const ExactFloat<W>&, void*);

// Each use creates the full set for one word type; a further word type needs a line here.
KVP_FRONTENDS_INSTANTIATE(uint32_t)
KVP_FRONTENDS_INSTANTIATE(uint64_t)

#undef KVP_FRONTENDS_INSTANTIATE

}  // namespace kvp
