// The float front-ends of the transforms: they turn products of BigFloat and
// ExactFloat views into calls on a SizedMultiplier, work out which window of
// the product the multiplier must produce (in window and precision forms, with
// products that may wrap), and set exponent, sign, length and (for exact
// numbers) the residue of the result. An operand's spectrum may be kept for
// later products, with a record that describes it; a kept-spectrum product of
// mismatched multipliers describes its operand through a hook that the layer
// describing numbers (functions/text) sets at start-up.
//
// This is the part of the transform framework that TransformHelper and the
// merge steps need; the far-memory front-end comes with the transform
// modules.
//
// Scratch roles follow the multiplier: `work` is the multiplier's work area,
// the spectrum slots are spectrum-sized buffers. Operand views are read
// before the result is written, so a destination may be an operand.
#pragma once

#include <cstdint>

#include "numbers/number_views.h"

namespace kvp {

struct TransformContext;
class SizedMultiplier;

// A BigFloat product window [lo, hi) of absolute word positions; two guard
// words below lo are produced as well. A cyclic result that would wrap into
// the window raises ConvolutionTooSmallException "BigFloatTransformR::params()".
// The precision forms take the window of the top p words: [max(floor,
// top - p), top) of the uncut operands' product (of the records' cut
// operands for the inverses). A zero operand or an empty window gives zero
// with sign 0; a window that comes out all zero gives zero with sign 1.
//
// The record describes a kept spectrum of a BigFloat operand cut to its top
// p + 2 words: the multiplier that made it, the slot holding it (null once
// consumed), and the cut operand's exponent, word count (0: a zero operand,
// no spectrum) and sign. Products with a kept spectrum take the window of
// the product of the cut operands.
// What BigFloatTransformR::mul_rf_xf prints about its operand before it
// raises "Mismatching Transform Parameters"; the layer that describes
// numbers sets it at start-up. Null: nothing is printed.
template <typename W>
using OperandDescriber = void (*)(const BigFloat<W>&);
template <typename W>
void set_mismatch_describer(OperandDescriber<W> describe);

struct BigFloatTransformR {
    SizedMultiplier* multiplier = nullptr;
    void* spectrum = nullptr;
    int64_t exponent = 0;
    uint64_t length = 0;
    uint8_t sign = 0;

    int64_t magnitude() const { return exponent + static_cast<int64_t>(length); }

    // The part of a product with exponent d and e words that the multiplier
    // gives for the requested [bottom, hi) (bottom: the window start less
    // the two guard words): exponent and length of the words, and the
    // positions [start, end) of the multiplier's (possibly cyclic) result
    // that hold them. F = bits / word bits; a product of e >= F words wraps
    // by g = e - F and only its clean middle [d + g, d + F) is usable; a
    // window end above it raises ConvolutionTooSmallException "ie = <d + F>,
    // te = <hi>". Returns true when nothing of the window can be produced.
    template <typename W>
    static bool params(const SizedMultiplier& multiplier, int64_t& exponent, uint64_t& length, uint64_t& start,
                       uint64_t& end, int64_t bottom, int64_t hi, int64_t d, int64_t e);

    // Z = the words of X^2 in [lo, hi) (X cut to its top p + 2 words).
    template <typename W>
    static void sqr_r_x(const TransformContext& ctx, SizedMultiplier& multiplier, void* work, BigFloat<W>& Z,
                        int64_t lo, int64_t hi, void* spectrum, const BigFloat<W>& X, uint64_t p);
    template <typename W>
    static void sqr_r_x(const TransformContext& ctx, SizedMultiplier& multiplier, void* work, BigFloat<W>& Z,
                        uint64_t p, void* spectrum, const BigFloat<W>& X);
    // Z = the words of A * B in [lo, hi) (each operand cut to its top
    // precision + 2 words); A goes through slot1, B through slot2.
    template <typename W>
    static void mul_rr_xx(const TransformContext& ctx, SizedMultiplier& multiplier, void* work, BigFloat<W>& Z,
                          int64_t lo, int64_t hi, void* slot1, const BigFloat<W>& A, uint64_t pA, void* slot2,
                          const BigFloat<W>& B, uint64_t pB);
    template <typename W>
    static void mul_rr_xx(const TransformContext& ctx, SizedMultiplier& multiplier, void* work, BigFloat<W>& Z,
                          uint64_t p, void* slot1, const BigFloat<W>& A, void* slot2, const BigFloat<W>& B);
    // As mul_rr_xx; B's spectrum stays in slot2 and R describes it (also
    // when A is zero or the window empty). With both operands nonzero, a cut
    // operand or the window plus two words longer than the multiplier's F
    // words raises ConvolutionTooSmallException "Invalid Transform
    // Parameters" (as do sqr_rx_xf and mul_rf_xf).
    template <typename W>
    static void mul_rr_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work, BigFloat<W>& Z,
                          int64_t lo, int64_t hi, void* slot1, const BigFloat<W>& A, uint64_t pA, void* slot2,
                          const BigFloat<W>& B, uint64_t pB, BigFloatTransformR& R);
    template <typename W>
    static void mul_rr_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work, BigFloat<W>& Z,
                          uint64_t p, void* slot1, const BigFloat<W>& A, void* slot2, const BigFloat<W>& B,
                          BigFloatTransformR& R);
    // Z = the words of X * (R's operand) in [lo, hi), X cut to p + 2 words
    // through slot; R stays kept. A record of another class or other
    // parameters has both multipliers released, then raises
    // InvalidParametersException "Mismatching Transform Parameters".
    template <typename W>
    static void mul_rf_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work, BigFloat<W>& Z,
                          int64_t lo, int64_t hi, void* slot, const BigFloat<W>& X, uint64_t p,
                          const BigFloatTransformR& R);
    template <typename W>
    static void mul_rf_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work, BigFloat<W>& Z,
                          uint64_t p, void* slot, const BigFloat<W>& X, const BigFloatTransformR& R);
    // Z = the words of X^2 in [lo, hi); X's spectrum (cut to p + 2 words)
    // stays in kept_slot and R describes it, slot is overwritten.
    template <typename W>
    static void sqr_rx_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work, BigFloat<W>& Z,
                          int64_t lo, int64_t hi, void* slot, const BigFloat<W>& X, uint64_t p, void* kept_slot,
                          BigFloatTransformR& R);
    template <typename W>
    static void sqr_rx_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work, BigFloat<W>& Z,
                          uint64_t p, void* slot, const BigFloat<W>& X, void* kept_slot, BigFloatTransformR& R);
    // Z = the words of (R1's operand) * (R2's operand) in [lo, hi); R1's
    // spectrum is consumed, R2's stays kept. Mismatched records as mul_rf_xf.
    template <typename W>
    static void inverse_fmul(BigFloatTransformR& R1, const TransformContext& ctx, void* work, BigFloat<W>& Z,
                             int64_t lo, int64_t hi, const BigFloatTransformR& R2);
    template <typename W>
    static void inverse_fmul(BigFloatTransformR& R1, const TransformContext& ctx, void* work, BigFloat<W>& Z,
                             uint64_t p, const BigFloatTransformR& R2);
    // Z = the words of (R's operand)^2 in [lo, hi), R's spectrum consumed.
    template <typename W>
    static void inverse_fsqr(BigFloatTransformR& R, const TransformContext& ctx, void* work, BigFloat<W>& Z,
                             int64_t lo, int64_t hi);
    template <typename W>
    static void inverse_fsqr(BigFloatTransformR& R, const TransformContext& ctx, void* work, BigFloat<W>& Z,
                             uint64_t p);
    // As above through the spectrum-sized `slot`; R's spectrum stays kept.
    template <typename W>
    static void inverse_fsqr(BigFloatTransformR& R, const TransformContext& ctx, void* work, BigFloat<W>& Z,
                             uint64_t p, void* slot);
};

// Filling: a zero operand only sets the word count to 0; otherwise the
// record takes the multiplier, the slot and the cut operand's exponent,
// length and sign, and the operand's top p + 2 words are forward-transformed
// into the slot. A cut operand longer than the multiplier's F words raises
// TransformTooSmallException "Transform length is too small.".
template <typename W>
void fill_kept_spectrum(BigFloatTransformR& record, const TransformContext& ctx, SizedMultiplier& multiplier,
                        void* work, const BigFloat<W>& operand, uint64_t p, void* slot);

// Kept spectrum of an exact operand, and the exact products through a
// multiplier. The record: the multiplier that made the spectrum, the slot
// holding it (null once consumed), the operand's exponent, word count (0: a
// zero operand, no spectrum), sign and residue.
//
// Products are exact: the multiplier must hold the whole product
// (ConvolutionTooSmallException with the operation's name, the multiplier's
// bits and the bits needed otherwise). The result has the full length, less
// one when its top word is zero; its residue is the product of the operands'
// residues. The "(exp)" forms take a target exponent t: a product whose
// exponent E is above t is written E - t words above the destination's
// buffer start (capacity: length + E - t); the words below are not touched.
struct ExactFloatTransformR {
    SizedMultiplier* multiplier = nullptr;
    void* spectrum = nullptr;
    int64_t exponent = 0;
    uint64_t length = 0;
    uint8_t sign = 0;
    uint64_t residue = 0;

    // Z = X^2, X through slot.
    template <typename W>
    static void sqr_r_x(const TransformContext& ctx, SizedMultiplier& multiplier, void* work, ExactFloat<W>& Z,
                        void* slot, const ExactFloat<W>& X);
    // Z = X^2; X's spectrum stays in kept_slot and R describes it (a zero X:
    // R's word count 0), slot is overwritten.
    template <typename W>
    static void sqr_rx_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work, ExactFloat<W>& Z,
                          void* slot, const ExactFloat<W>& X, void* kept_slot, ExactFloatTransformR& R);
    // Z = A * B, A through slot1, B through slot2.
    template <typename W>
    static void mul_rr_xx(const TransformContext& ctx, SizedMultiplier& multiplier, void* work, ExactFloat<W>& Z,
                          void* slot1, const ExactFloat<W>& A, void* slot2, const ExactFloat<W>& B);
    template <typename W>
    static void mul_rr_xx(const TransformContext& ctx, SizedMultiplier& multiplier, void* work, ExactFloat<W>& Z,
                          int64_t t, void* slot1, const ExactFloat<W>& A, void* slot2, const ExactFloat<W>& B);
    // Z = A * B; B's spectrum stays in slot2 and R describes it (also when A
    // is zero).
    template <typename W>
    static void mul_rr_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work, ExactFloat<W>& Z,
                          void* slot1, const ExactFloat<W>& A, void* slot2, const ExactFloat<W>& B,
                          ExactFloatTransformR& R);
    template <typename W>
    static void mul_rr_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work, ExactFloat<W>& Z,
                          int64_t t, void* slot1, const ExactFloat<W>& A, void* slot2, const ExactFloat<W>& B,
                          ExactFloatTransformR& R);
    // Z = X * (R's operand), X through slot; R stays kept. A record of
    // another class or other parameters has both multipliers released, then
    // raises InvalidParametersException "Mismatching Transform Parameters".
    template <typename W>
    static void mul_rf_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work, ExactFloat<W>& Z,
                          void* slot, const ExactFloat<W>& X, const ExactFloatTransformR& R);
    template <typename W>
    static void mul_rf_xf(const TransformContext& ctx, SizedMultiplier& multiplier, void* work, ExactFloat<W>& Z,
                          int64_t t, void* slot, const ExactFloat<W>& X, const ExactFloatTransformR& R);
    // Z = (R1's operand) * (R2's operand); R1's spectrum is consumed, R2's
    // stays kept.
    template <typename W>
    static void inverse_fmul(ExactFloatTransformR& R1, const TransformContext& ctx, void* work, ExactFloat<W>& Z,
                             const ExactFloatTransformR& R2);
    template <typename W>
    static void inverse_fmul(ExactFloatTransformR& R1, const TransformContext& ctx, void* work, ExactFloat<W>& Z,
                             const ExactFloatTransformR& R2, int64_t t);
    // Z = (R's operand)^2, R's spectrum consumed.
    template <typename W>
    static void inverse_fsqr(ExactFloatTransformR& R, const TransformContext& ctx, void* work, ExactFloat<W>& Z);
    // As above through the spectrum-sized `slot`; R's spectrum stays kept.
    template <typename W>
    static void inverse_fsqr(ExactFloatTransformR& R, const TransformContext& ctx, void* work, ExactFloat<W>& Z,
                             void* slot);
};

// The kept-spectrum record of an exact operand.
// Clearing: word count 0 and residue 0, the other fields unchanged.
void clear_kept_spectrum(ExactFloatTransformR& record);
// Filling: a zero operand only sets the word count to 0; otherwise the
// record takes the multiplier, the slot and the operand's exponent, length,
// sign and residue, and the operand's words are forward-transformed into the
// slot.
template <typename W>
void fill_kept_spectrum(ExactFloatTransformR& record, const TransformContext& ctx, SizedMultiplier& multiplier,
                        void* work, const ExactFloat<W>& operand, void* slot);

}  // namespace kvp
