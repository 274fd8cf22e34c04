/*
 * Computes the groups of products that merge steps need, transforming an operand that several
 * products share once where the multipliers allow it. A kept spectrum lives in one of the two
 * scratch slots, so the order of calls decides when a slot may be refilled, and one helper must be
 * long enough for the whole group. Sums are formed by placing a product at the other addend's
 * exponent and then adding in place. Operand views are copied before writing because outputs may
 * reuse operand storage; the order of reads and writes then keeps words alive until their last
 * use.
 */
#include "transforms/transform_merges.h"

#include <algorithm>

#include "core/sizes.h"
#include "numbers/compute_context.h"
#include "transforms/float_transform_frontends.h"
#include "transforms/transform_helper.h"
#include "transforms/transform_merge_sides.h"

namespace kvp {

namespace {

// The pair with A shared; t is the target exponent of the "(exp)" form or
// null. Operand views are copies taken before anything is written, so Y may
// be the object A.
template <typename W>
void mul_pair(const ComputeContext& ctx, ExactFloat<W>& X, ExactFloat<W>& Y, const ExactFloat<W>& B_in,
              const ExactFloat<W>& A_in, const ExactFloat<W>& C_in, const int64_t* t) {
    const ExactFloat<W> B = B_in, A = A_in, C = C_in;
    TransformHelper<W> h1(ctx, A.length + B.length);
    TransformHelper<W> h2(ctx, A.length + C.length);
    // When both lengths lead to compatible multipliers, A is transformed once and its spectrum
    // serves both products; otherwise the products run separately, each with the multiplier that
    // fits its own length.
    if (h1.shares_spectra(h2)) {
        // The one multiplier has to hold the longer product: lengths A = 10, B = 6, C = 20 need 16
        // and 30 words, so h2 is taken. On a tie it is h1.
        TransformHelper<W>& h = A.length + C.length > A.length + B.length ? h2 : h1;
        h.check_scratch(ctx);
        ExactFloatTransformR kept;
        if (t != nullptr) {
            ExactFloatTransformR::mul_rr_xf(h.context, h.multiplier(), h.work(ctx), X, *t, h.slot1(ctx), B,
                                            h.slot2(ctx), A, kept);
            // C may take slot 1 because B's spectrum is finished with; slot 2 must stay untouched
            // since the first product, as it holds A's.
            ExactFloatTransformR::mul_rf_xf(h.context, h.multiplier(), h.work(ctx), Y, *t, h.slot1(ctx), C, kept);
        } else {
            ExactFloatTransformR::mul_rr_xf(h.context, h.multiplier(), h.work(ctx), X, h.slot1(ctx), B,
                                            h.slot2(ctx), A, kept);
            ExactFloatTransformR::mul_rf_xf(h.context, h.multiplier(), h.work(ctx), Y, h.slot1(ctx), C, kept);
        }
        return;
    }
    h1.check_scratch(ctx);
    if (t != nullptr) {
        ExactFloatTransformR::mul_rr_xx(h1.context, h1.multiplier(), h1.work(ctx), X, *t, h1.slot1(ctx), B,
                                        h1.slot2(ctx), A);
    } else {
        ExactFloatTransformR::mul_rr_xx(h1.context, h1.multiplier(), h1.work(ctx), X, h1.slot1(ctx), B,
                                        h1.slot2(ctx), A);
    }
    // The second product starts over at the beginning of the same scratch, which is why the pair
    // needs the larger of the two sizes and not their sum.
    h2.check_scratch(ctx);
    if (t != nullptr) {
        ExactFloatTransformR::mul_rr_xx(h2.context, h2.multiplier(), h2.work(ctx), Y, *t, h2.slot1(ctx), A,
                                        h2.slot2(ctx), C);
    } else {
        ExactFloatTransformR::mul_rr_xx(h2.context, h2.multiplier(), h2.work(ctx), Y, h2.slot1(ctx), A,
                                        h2.slot2(ctx), C);
    }
}

// The scratch bytes mul_pair asks of a context: the shared helper's, or
// the larger of two helpers used one after the other.
uint64_t pair_scratch_bytes(const ComputeContext& ctx, uint64_t la, uint64_t lb, uint64_t lc) {
    // Makes the same choice of helper as mul_pair, tie included; the two must change together, or
    // a group could be given less scratch than its products check for. The task count of ctx
    // matters too, so it has to be the context the pair will run with.
    const TransformHelper<uint64_t> h1(ctx, la + lb);
    const TransformHelper<uint64_t> h2(ctx, la + lc);
    if (h1.shares_spectra(h2)) return (la + lc > la + lb ? h2 : h1).scratch_bytes();
    return std::max(h1.scratch_bytes(), h2.scratch_bytes());
}

// The triple merge's two pairs side by side, (W, Z) beside (X, Y), when the
// context has two tasks or more, no buffer one pair writes is one the other
// pair uses, and the scratch holds a copy of s3 beside both pairs' products:
// X may overwrite the buffer that holds s3. X is placed at W's exponent,
// known before W is written (a product's lowest word lies at the sum of its
// operands' exponents, a zero's at 0). False, having written nothing,
// otherwise.
bool triple_side_by_side(const ComputeContext& ctx, ExactFloat64& X, ExactFloat64& Y, ExactFloat64& Z,
                         ExactFloat64& W, const ExactFloat64& a, const ExactFloat64& s1, const ExactFloat64& s2,
                         const ExactFloat64& s3, const ExactFloat64& s4, const ExactFloat64& s5) {
    if (ctx.tasks < 2) return false;
    const BufferExtent scratch = extent_of_scratch(ctx);
    // s3 is left out of the first group on purpose: that group reads a copy, so s3 may share a
    // buffer with X without making the groups overlap.
    const std::initializer_list<BufferExtent> uses1{extent_of(s2), extent_of(s5), extent_of(W), extent_of(Z)};
    const std::initializer_list<BufferExtent> uses2{extent_of(a), extent_of(s1), extent_of(s4), extent_of(X),
                                                    extent_of(Y)};
    if (!groups_apart(scratch, uses1, uses2, extent_of(s3))) return false;
    // Rounding to 8 words makes the reserved part a multiple of 64 bytes, which keeps the
    // alignment of what follows: 13 words take 16, or 128 bytes.
    const uint64_t copy_words = round_up_8(s3.length);
    ComputeContext c1, c2;
    // The work figures are the summed lengths of each group's two products. With 30 and 10 words
    // and 8 tasks, the share of 0.75 gives the first group 6 tasks and the second 2.
    if (!side_by_side_contexts(
            ctx, 8 * copy_words, 2 * s2.length + s3.length + s5.length, 2 * s4.length + a.length + s1.length,
            [&](const ComputeContext& c) { return pair_scratch_bytes(c, s2.length, s3.length, s5.length); },
            [&](const ComputeContext& c) { return pair_scratch_bytes(c, s4.length, a.length, s1.length); }, c1,
            c2)) {
        return false;
    }
    ExactFloat64 s3c{};
    s3c.buffer = s3c.words = static_cast<uint64_t*>(ctx.scratch);
    s3c.capacity = copy_words;
    // The copy has to be complete before the pair starts, since the second group may write X over
    // the words of s3 while the first still needs them.
    s3c.set_ExactFloat(ctx, s3);
    // The second group cannot read W.exponent, as W may still be in progress. With exponents -4
    // for s3 and 2 for s2, t is -2.
    const int64_t t = s3.length == 0 || s2.length == 0 ? 0 : s3.exponent + s2.exponent;
    run_side_by_side(
        *ctx.parallelizer,
        [&] {
            // Forms W = s3 * s2 and Z = s2 * s5. W is not trimmed, because X is being placed at
            // W's untrimmed exponent and the caller adds the two afterwards.
            transform_mul_pair(c1, W, Z, s3c, s2, s5);
            Z.trim_low_zeros();
        },
        [&] {
            // Forms X = a * s4 and Y = s4 * s1 from the second part of the scratch.
            transform_mul_pair_exp(c2, X, Y, a, s4, s1, t);
            Y.trim_low_zeros();
        });
    return true;
}

}  // namespace

template <typename W>
void transform_mul_pair(const ComputeContext& ctx, ExactFloat<W>& X, ExactFloat<W>& Y, const ExactFloat<W>& B,
                        const ExactFloat<W>& A, const ExactFloat<W>& C) {
    mul_pair(ctx, X, Y, B, A, C, nullptr);
}

// Target t applies to X and Y alike. Its address is that of this call's parameter, which outlives
// the products.
template <typename W>
void transform_mul_pair_exp(const ComputeContext& ctx, ExactFloat<W>& X, ExactFloat<W>& Y, const ExactFloat<W>& P,
                            const ExactFloat<W>& S, const ExactFloat<W>& Q, int64_t t) {
    mul_pair(ctx, X, Y, P, S, Q, &t);
}

// Forms X = U * b + a and Y = V * b with one spectrum of b. a and V are read after X has been
// written, so X must not be stored over the words of either.
void transform_mul_add(const ComputeContext& ctx, ExactFloat64& X, ExactFloat64& Y, const ExactFloat64& U_in,
                       const ExactFloat64& V_in, const ExactFloat64& a_in, const ExactFloat64& b_in) {
    const ExactFloat64 U = U_in, V = V_in, a = a_in, b = b_in;
    TransformHelper<uint64_t> h(ctx, b.length + std::max(U.length, V.length));
    h.check_scratch(ctx);
    ExactFloatTransformR kept;
    // Placing the product at a's exponent lines its lowest word up with a's for the addition. b
    // goes to slot 2 and stays there for the second product, while slot 1 is refilled with V.
    ExactFloatTransformR::mul_rr_xf(h.context, h.multiplier(), h.work(ctx), X, a.exponent, h.slot1(ctx), U,
                                    h.slot2(ctx), b, kept);
    X.add_ip(ctx, a);
    ExactFloatTransformR::mul_rf_xf(h.context, h.multiplier(), h.work(ctx), Y, h.slot1(ctx), V, kept);
    Y.trim_low_zeros();
}

// Forms W = s3 * s2, Z = s2 * s5, X = a * s4 + W and Y = s4 * s1. W ends up holding the addend of
// X, so it must have storage of its own.
void transform_merge_triple(const ComputeContext& ctx, ExactFloat64& X, ExactFloat64& Y, ExactFloat64& Z,
                            ExactFloat64& W, const ExactFloat64& a_in, const ExactFloat64& s1_in,
                            const ExactFloat64& s2_in, const ExactFloat64& s3_in, const ExactFloat64& s4_in,
                            const ExactFloat64& s5_in) {
    // The outputs may be the left half: keep its views before writing.
    const ExactFloat64 a = a_in, s1 = s1_in, s2 = s2_in, s3 = s3_in, s4 = s4_in, s5 = s5_in;
    // On true the four products are done and Z and Y trimmed, leaving just the sum; on false
    // nothing has been written, so the sequence below can start from the untouched operands.
    if (triple_side_by_side(ctx, X, Y, Z, W, a, s1, s2, s3, s4, s5)) {
        X.add_ip(ctx, W);
        return;
    }
    // This pair goes first for two reasons: X may overwrite s3, and the next pair needs W's
    // exponent.
    transform_mul_pair(ctx, W, Z, s3, s2, s5);
    Z.trim_low_zeros();
    transform_mul_pair_exp(ctx, X, Y, a, s4, s1, W.exponent);
    Y.trim_low_zeros();
    X.add_ip(ctx, W);
}

// Forms W = a * Z, Z = Z * c, X = X * b + W and Y = b * Y, with the old values of X, Y and Z on
// the right. The old Z is the shared operand of the first pair and b that of the second.
void transform_merge_triple_ip(const ComputeContext& ctx, ExactFloat64& X, ExactFloat64& Y, ExactFloat64& Z,
                               const ExactFloat64& a_in, const ExactFloat64& b_in, const ExactFloat64& c_in,
                               ExactFloat64& W) {
    const ExactFloat64 a = a_in, b = b_in, c = c_in, z = Z;
    transform_mul_pair(ctx, W, Z, a, z, c);
    Z.trim_low_zeros();
    // X and Y are viewed after the first pair has written W and Z, so neither of those may share
    // storage with them or with b.
    const ExactFloat64 x = X, y = Y;
    transform_mul_pair_exp(ctx, X, Y, x, b, y, W.exponent);
    Y.trim_low_zeros();
    X.add_ip(ctx, W);
}

// Forms Z = A * B, Y = A * C and X = C * D + Z with one transform each of A, B, C and D. C and D
// are read after Z is written, and D also after Y, so those outputs must not lie over them.
void transform_mul_add_cross(const ComputeContext& ctx, ExactFloat64& X, ExactFloat64& Y, ExactFloat64& Z,
                             const ExactFloat64& D_in, const ExactFloat64& A_in, const ExactFloat64& B_in,
                             const ExactFloat64& C_in) {
    const ExactFloat64 D = D_in, A = A_in, B = B_in, C = C_in;
    // One multiplier serves the three products, so it takes the longest: lengths A = 5, B = 4, C =
    // 6, D = 7 need 9, 11 and 13 words, and 13 is used.
    TransformHelper<uint64_t> h(ctx, std::max({A.length + B.length, A.length + C.length, C.length + D.length}));
    h.check_scratch(ctx);
    SizedMultiplier& m = h.multiplier();
    void* work = h.work(ctx);
    ExactFloatTransformR kept_a;
    // A goes to slot 1 and is kept; B's spectrum in slot 2 is used up here, which frees that slot
    // for C.
    ExactFloatTransformR::mul_rr_xf(h.context, m, work, Z, h.slot2(ctx), B, h.slot1(ctx), A, kept_a);
    ExactFloatTransformR kept_c;
    fill_kept_spectrum(kept_c, h.context, m, work, C, h.slot2(ctx));
    // Both factors are already spectra, so this needs no further forward transform. It works in
    // A's slot and leaves C's spectrum usable for the product with D.
    ExactFloatTransformR::inverse_fmul(kept_a, h.context, work, Y, kept_c);
    Y.trim_low_zeros();
    // A's spectrum is spent: slot 1 takes D.
    ExactFloatTransformR::mul_rf_xf(h.context, m, work, X, Z.exponent, h.slot1(ctx), D, kept_c);
    X.add_ip(ctx, Z);
    X.trim_low_zeros();
}

// Forms O1 = L1 * R2 + L2 * R1, O2 = L2 * R2, O3 = L3 * R2^2 + R3 and O4 = L4 * R2^3 + L1 * R2 *
// R3 + L2 * R4. Each output is written after the last read of the left operand with the same
// number, so it may take that operand's storage. R4 does not survive: it ends up holding R3.
void transform_merge_quad(const ComputeContext& ctx, const QuadMergeOperands& ops) {
    ExactFloat64& O1 = *ops.out[0];
    ExactFloat64& O2 = *ops.out[1];
    ExactFloat64& O3 = *ops.out[2];
    ExactFloat64& O4 = *ops.out[3];
    // The outputs may be the left operands: keep every view first.
    const ExactFloat64 L1 = *ops.left[0], L2 = *ops.left[1], L3 = *ops.left[2], L4 = *ops.left[3];
    const ExactFloat64 R1 = *ops.right[0], R2 = *ops.right[1], R3 = *ops.right[2];
    ExactFloat64& R4 = *ops.right4;
    ExactFloat64& T1 = *ops.temp[0];
    ExactFloat64& T2 = *ops.temp[1];
    ExactFloat64& T3 = *ops.temp[2];

    const uint64_t l1 = L1.length, l2 = L2.length, l3 = L3.length;
    const uint64_t r1 = R1.length, r2 = R2.length, r3 = R3.length, r4 = R4.length;

    ExactFloat64 G0 = ExactFloat64::buffer_view(T3, 0, r4 + l2);
    ExactFloat64 G1 = ExactFloat64::buffer_view(T3, r4 + l2, 2 * r2);
    // H0 holds L1 * R2 * R3 first and R2^3 later, so its part of T1 is sized for the larger. H1
    // lies behind it and must survive both.
    const uint64_t m = std::max(3 * r2, l1 + r2 + r3);
    ExactFloat64 H0 = ExactFloat64::buffer_view(T1, 0, m);
    ExactFloat64 H1 = ExactFloat64::buffer_view(T1, m, l2 + r1);
    const int64_t e1 = L1.exponent + R2.exponent + R3.exponent;
    const int64_t e2 = L2.exponent + R4.exponent;
    const int64_t top = std::max(e1 + static_cast<int64_t>(l1 + r2 + r3), e2 + static_cast<int64_t>(r4 + l2));
    const int64_t bottom = std::min(e1, e2);
    // K0 holds L3 * R2^2 and later a sum spanning bottom to top, with one word for a carry. If e1
    // = 0 with 10 words and e2 = -3 with 6, top is 10, bottom is -3 and the sum gets 14 words.
    const uint64_t v = std::max(static_cast<uint64_t>(top - bottom + 1), 2 * r2 + l3);
    ExactFloat64 K0 = ExactFloat64::buffer_view(T2, 0, v);
    ExactFloat64 K1 = ExactFloat64::buffer_view(T2, v, r2 + l1);

    // This product comes before the first spectrum is kept, and the other set_mul calls come after
    // the last one is used; they are handed the same context, whose scratch holds the slots.
    G0.set_mul(ctx, R4, L2);

    TransformHelper<uint64_t> h(ctx, std::max({l2 + r1, r2 + l2, r2 + l1, 2 * r2}));
    h.check_scratch(ctx);
    SizedMultiplier& mul = h.multiplier();
    void* work = h.work(ctx);
    ExactFloatTransformR kept_l2;
    ExactFloatTransformR::mul_rr_xf(h.context, mul, work, H1, h.slot2(ctx), R1, h.slot1(ctx), L2, kept_l2);
    ExactFloatTransformR kept_r2;
    // R1's spectrum is finished with, so slot 2 takes R2, which then serves O2, K1 and G1.
    fill_kept_spectrum(kept_r2, h.context, mul, work, R2, h.slot2(ctx));
    // L2 is no longer needed as words or as a spectrum after this, so O2 may overwrite it and slot
    // 1 is free for L1.
    ExactFloatTransformR::inverse_fmul(kept_l2, h.context, work, O2, kept_r2);
    O2.trim_low_zeros();
    ExactFloatTransformR::mul_rf_xf(h.context, mul, work, K1, h.slot1(ctx), L1, kept_r2);
    // The square comes last because it is made in place from R2's spectrum, which no later step
    // uses.
    ExactFloatTransformR::inverse_fsqr(kept_r2, h.context, work, G1);

    H0.set_mul(ctx, R3, K1);
    K0.set_mul(ctx, L3, G1);
    // The old R4 went into G0, so its storage is free to take R3.
    R4.set_ExactFloat(R3);
    O3.set_add(ctx, K0, R4);
    O3.trim_low_zeros();
    // O3 has already used up the first value of K0, so its words can be reused for the two addends
    // of O4.
    K0.set_add(ctx, H0, G0);
    H0.set_mul(ctx, R2, G1);
    // T3 is written as a whole here, over G0 and G1. Both have had their last use in the two steps
    // before, so this cannot move up.
    T3.set_mul(ctx, L4, H0);
    O4.set_add(ctx, T3, K0);
    O4.trim_low_zeros();
    // K1 and H1 lie behind K0 and H0 in their buffers, so the reuse of those left them intact for
    // this sum.
    O1.set_add(ctx, K1, H1);
}

// The template bodies are in this source file, so both word sizes are instantiated here for
// callers elsewhere.
template void transform_mul_pair<uint32_t>(const ComputeContext&, ExactFloat<uint32_t>&, ExactFloat<uint32_t>&,
                                           const ExactFloat<uint32_t>&, const ExactFloat<uint32_t>&,
                                           const ExactFloat<uint32_t>&);
template void transform_mul_pair<uint64_t>(const ComputeContext&, ExactFloat<uint64_t>&, ExactFloat<uint64_t>&,
                                           const ExactFloat<uint64_t>&, const ExactFloat<uint64_t>&,
                                           const ExactFloat<uint64_t>&);
template void transform_mul_pair_exp<uint32_t>(const ComputeContext&, ExactFloat<uint32_t>&, ExactFloat<uint32_t>&,
                                               const ExactFloat<uint32_t>&, const ExactFloat<uint32_t>&,
                                               const ExactFloat<uint32_t>&, int64_t);
template void transform_mul_pair_exp<uint64_t>(const ComputeContext&, ExactFloat<uint64_t>&, ExactFloat<uint64_t>&,
                                               const ExactFloat<uint64_t>&, const ExactFloat<uint64_t>&,
                                               const ExactFloat<uint64_t>&, int64_t);

}  // namespace kvp
