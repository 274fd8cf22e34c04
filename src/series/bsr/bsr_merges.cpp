#include "series/bsr/bsr_merges.h"

#include <algorithm>
#include <cstdint>

#include "core/text_format.h"
#include "numbers/word_digits.h"
#include "numbers/word_kernels.h"
#include "platform/system/status_nodes.h"
#include "series/bsr_context.h"
#include "transforms/float_transform_frontends.h"
#include "transforms/transform_helper.h"
#include "transforms/transform_merge_sides.h"

namespace kvp {
namespace BinarySplitting {

namespace {

using Helper = TransformHelper<uint64_t>;
using Kept = BigFloatTransformR;

// Words a result kept to p words may have: p + 2, without overflowing.
uint64_t kept_words(uint64_t p) {
    return p > ~uint64_t(0) - 2 ? ~uint64_t(0) : p + 2;
}

// The words of a product kept to p words: from max(floor, top - p) to top.
struct Window {
    int64_t lo;
    int64_t hi;
};
Window window(uint64_t p, int64_t floor, int64_t top) {
    const uint64_t span = static_cast<uint64_t>(top - floor);
    return Window{p >= span ? floor : top - static_cast<int64_t>(p), top};
}

// The products of one transform set-up: the helper's multiplier with the
// context's scratch as [buffer 0 | buffer 1 | product scratch].
class Products {
public:
    Products(const BSR_Context& context, Helper& helper) : ctx_(context), h_(helper) {}

    void check_scratch() const { h_.check_scratch(ctx_); }

    // out = A·B to p words, A and B cut to pa + 2 and pb + 2 words.
    void mul(BigFloat64& out, uint64_t p, const BigFloat64& a, uint64_t pa, const BigFloat64& b, uint64_t pb) {
        const Window w = window(p, a.exponent + b.exponent, a.magnitude() + b.magnitude());
        Kept::mul_rr_xx(h_.context, h_.multiplier(), work(), out, w.lo, w.hi, buffer(0), a, pa, buffer(1), b, pb);
    }
    // out = A·B to p words; B (cut to pb + 2 words) stays in buffer `keep`,
    // A goes through the other buffer.
    void mul_keep(BigFloat64& out, uint64_t p, const BigFloat64& a, const BigFloat64& b, uint64_t pb, int keep,
                  Kept& kept) {
        const Window w = window(p, a.exponent + b.exponent, a.magnitude() + b.magnitude());
        Kept::mul_rr_xf(h_.context, h_.multiplier(), work(), out, w.lo, w.hi, buffer(1 - keep), a, p,
                        buffer(keep), b, pb, kept);
    }
    // out = X·(kept operand) to p words, X through buffer `through`.
    void mul_kept(BigFloat64& out, uint64_t p, const BigFloat64& x, int through, const Kept& kept) {
        const Window w = window(p, x.exponent + kept.exponent, x.magnitude() + kept.magnitude());
        Kept::mul_rf_xf(h_.context, h_.multiplier(), work(), out, w.lo, w.hi, buffer(through), x, p, kept);
    }
    // out = X² to p words; X stays in buffer `keep`.
    void sqr_keep(BigFloat64& out, uint64_t p, const BigFloat64& x, int keep, Kept& kept) {
        const Window w = window(p, 2 * x.exponent, 2 * x.magnitude());
        Kept::sqr_rx_xf(h_.context, h_.multiplier(), work(), out, w.lo, w.hi, buffer(1 - keep), x, p, buffer(keep),
                        kept);
    }
    // X cut to p + 2 words forward-transformed into buffer `into`.
    void fill(Kept& kept, const BigFloat64& x, uint64_t p, int into) {
        fill_kept_spectrum(kept, h_.context, h_.multiplier(), work(), x, p, buffer(into));
    }
    // out = (spent's operand)·(kept operand) to p words; spent is consumed.
    void product(BigFloat64& out, uint64_t p, Kept& spent, const Kept& kept) {
        const Window w = window(p, spent.exponent + kept.exponent, spent.magnitude() + kept.magnitude());
        Kept::inverse_fmul(spent, h_.context, work(), out, w.lo, w.hi, kept);
    }
    // out = (spent's operand)² to p words; spent is consumed.
    void square(BigFloat64& out, uint64_t p, Kept& spent) {
        const Window w = window(p, 2 * spent.exponent, 2 * spent.magnitude());
        Kept::inverse_fsqr(spent, h_.context, work(), out, w.lo, w.hi);
    }

private:
    void* buffer(int i) const { return i == 0 ? h_.slot1(ctx_) : h_.slot2(ctx_); }
    void* work() const { return h_.work(ctx_); }

    const BSR_Context& ctx_;
    Helper& h_;
};

// X = A·B, Y = B·C, Z = D·C to p words through one set-up: B's spectrum
// serves X and Y, C's serves Y and Z. Every operand is transformed before
// an output is written over it.
void cross_products(const BSR_Context& context, BigFloat64& X, BigFloat64& Y, BigFloat64& Z,
                    const BigFloat64& A_in, const BigFloat64& B_in, const BigFloat64& C_in, const BigFloat64& D_in,
                    uint64_t p) {
    const BigFloat64 A = A_in, B = B_in, C = C_in, D = D_in;
    Helper h(context, std::max({A.length + B.length, B.length + C.length, D.length + C.length}) + 6);
    Products s(context, h);
    s.check_scratch();
    Kept b, c;
    s.mul_keep(X, p, A, B, p, 0, b);
    s.fill(c, C, p, 1);
    s.product(Y, p, b, c);
    s.mul_kept(Z, p, D, 0, c);
}

// X kept to p words in a view at the start of the context's scratch (free
// once the transforms of a merge are done).
BigFloat64 scratch_copy(const BSR_Context& context, const BigFloat64& x, uint64_t p) {
    BigFloat64 copy{};
    copy.buffer = copy.words = static_cast<uint64_t*>(context.scratch);
    copy.capacity = std::min(x.length, context.scratch_bytes / sizeof(uint64_t));
    copy.set_BigFloat(p, context, x);
    return copy;
}

// A view of `words` words from word k of X's buffer (none when k is past
// its capacity).
BigFloat64 part_view(const BigFloat64& x, uint64_t k, uint64_t words) {
    const uint64_t at = std::min(k, x.capacity);
    return BigFloat64::buffer_view(x, at, std::min(words, x.capacity - at));
}

// True when writing up to n words from out's buffer start can reach x's
// words.
bool may_overwrite(const BigFloat64& out, uint64_t n, const BigFloat64& x) {
    if (x.length == 0 || n == 0) return false;
    const auto a = reinterpret_cast<uintptr_t>(out.buffer);
    const auto b = reinterpret_cast<uintptr_t>(x.words);
    return b < a + sizeof(uint64_t) * n && a < b + sizeof(uint64_t) * x.length;
}

// Shows "( digits )" of the accumulated result while the frame lives.
void show_part(StatusFrame& frame, StatusNode* progress, uint64_t words) {
    if (progress == nullptr) return;
    frame.push_text(to_string_paren('Y', digits_in_words<uint64_t>(static_cast<int64_t>(words))));
    progress->update(0);
}

}  // namespace

namespace {

// The two set-ups of mul_pair_shared_truncated: X·Y and Y·Z with Y cut to
// max(p1, p2) words.
struct SharedPairHelpers {
    Helper h1;
    Helper h2;
    SharedPairHelpers(const BSR_Context& context, uint64_t p1, uint64_t p2, const BigFloat64& X, const BigFloat64& Y,
                      const BigFloat64& Z)
        : h1(context, std::min(std::max(p1, p2), Y.length) + std::min(p1, X.length) + 6),
          h2(context, std::min(std::max(p1, p2), Y.length) + std::min(p2, Z.length) + 6) {}
    // The scratch the pair asks: the shared set-up's, or the larger of two
    // used one after the other.
    uint64_t scratch_bytes() const {
        if (h1.shares_spectra(h2)) return (h2.length > h1.length ? h2 : h1).scratch_bytes();
        return std::max(h1.scratch_bytes(), h2.scratch_bytes());
    }
};

}  // namespace

void mul_pair_shared_truncated(const BSR_Context& context, BigFloat64& out1, uint64_t p1, BigFloat64& out2,
                               uint64_t p2, const BigFloat64& X_in, const BigFloat64& Y_in, const BigFloat64& Z_in) {
    // out2 may be Y or Z: keep the views before anything is written.
    const BigFloat64 X = X_in, Y = Y_in, Z = Z_in;
    // Y is cut once for both products, so both roads give the same words.
    const uint64_t py = std::max(p1, p2);
    SharedPairHelpers helpers(context, p1, p2, X, Y, Z);
    Helper& h1 = helpers.h1;
    Helper& h2 = helpers.h2;
    if (h1.shares_spectra(h2)) {
        Products s(context, h2.length > h1.length ? h2 : h1);
        s.check_scratch();
        Kept y;
        s.mul_keep(out1, p1, X, Y, py, 0, y);
        s.mul_kept(out2, p2, Z, 1, y);
        return;
    }
    Products s1(context, h1);
    s1.check_scratch();
    s1.mul(out1, p1, X, p1, Y, py);
    Products s2(context, h2);
    s2.check_scratch();
    s2.mul(out2, p2, Y, py, Z, p2);
}

void BinaryBBP::merge_truncated(const BSR_Context& context, BigFloat64& P, BigFloat64& Q, BigFloat64& T,
                                const BigFloat64& P1_in, const BigFloat64& Q1_in, const BigFloat64& P2_in,
                                const BigFloat64& Q2_in, uint64_t p, uint64_t) {
    cross_products(context, T, Q, P, P2_in, Q1_in, Q2_in, P1_in, p);
    Q.trim_low_zeros();
    const BigFloat64 copy = scratch_copy(context, P, p);
    P.set_add(p, context, copy, T);
    P.trim_low_zeros();
}

void BinaryBBP::merge_part(const BSR_Context& context, StatusNode* progress, BigFloat64& P, BigFloat64& Q,
                           BigFloat64& T1, BigFloat64& T2, const BigFloat64& Pn_in, const BigFloat64& Qn_in,
                           uint64_t p) {
    StatusFrame frame(progress);
    show_part(frame, progress, P.length);
    cross_products(context, T2, Q, T1, P, Qn_in, Q, Pn_in, p);
    P.set_add(p, context, T1, T2);
}

namespace {

// A copy of x's words at the start of the context's scratch, on the
// context's tasks: at the top merges x is many megabytes, and the two
// products it precedes wait for it.
BigFloat64 scratch_word_copy(const BSR_Context& context, const BigFloat64& x) {
    BigFloat64 copy = x;
    copy.buffer = copy.words = static_cast<uint64_t*>(context.scratch);
    copy.capacity = round_up_8(x.length);
    copy_bytes_on(copy.words, x.words, x.length * sizeof(uint64_t), context.parallelizer, context.tasks);
    return copy;
}

// The truncated merge's two pairs side by side, (T = P2·R1, R = R1·R2)
// beside (P = P1·Q2, Q = Q2·Q1), when the context has two tasks or more, no
// buffer one pair writes is one the other uses, and the scratch holds a
// copy of P2 beside both: P may overwrite the buffer that holds P2. False,
// having written nothing, otherwise.
bool truncated_pairs_side_by_side(const BSR_Context& context, BigFloat64& P, BigFloat64& Q, BigFloat64& R,
                                  BigFloat64& T, const BigFloat64& P1, const BigFloat64& Q1, const BigFloat64& R1,
                                  const BigFloat64& P2, const BigFloat64& Q2, const BigFloat64& R2, uint64_t p,
                                  uint64_t p2) {
    if (context.tasks < 2) return false;
    const BufferExtent scratch = extent_of_scratch(context);
    const std::initializer_list<BufferExtent> uses1{extent_of(T), extent_of(R), extent_of(R1), extent_of(R2)};
    const std::initializer_list<BufferExtent> uses2{extent_of(P), extent_of(Q), extent_of(P1), extent_of(Q1),
                                                    extent_of(Q2)};
    if (!groups_apart(scratch, uses1, uses2, extent_of(P2))) return false;
    const uint64_t r1 = std::min(p, R1.length), q2 = std::min(p, Q2.length);
    BSR_Context c1, c2;
    if (!side_by_side_contexts(
            context, 8 * round_up_8(P2.length), 2 * r1 + std::min(p2, P2.length) + std::min(p, R2.length),
            2 * q2 + std::min(p, P1.length) + std::min(p, Q1.length),
            [&](const BSR_Context& c) { return SharedPairHelpers(c, p2, p, P2, R1, R2).scratch_bytes(); },
            [&](const BSR_Context& c) { return SharedPairHelpers(c, p, p, P1, Q2, Q1).scratch_bytes(); }, c1,
            c2)) {
        return false;
    }
    const BigFloat64 p2_copy = scratch_word_copy(context, P2);
    run_side_by_side(
        *context.parallelizer, [&] { mul_pair_shared_truncated(c1, T, p2, R, p, p2_copy, R1, R2); },
        [&] { mul_pair_shared_truncated(c2, P, p, Q, p, P1, Q2, Q1); });
    return true;
}

}  // namespace

void CommonP2B3::merge_truncated(const BSR_Context& context, BigFloat64& P, BigFloat64& Q, BigFloat64& R,
                                 const BigFloat64& P2, const BigFloat64& Q2, const BigFloat64& R2, BigFloat64& T,
                                 uint64_t p, uint64_t p2) {
    const BigFloat64 P1 = P, Q1 = Q, R1 = R;
    merge_truncated(context, P, Q, R, P1, Q1, R1, P2, Q2, R2, T, p, p2);
}

void CommonP2B3::merge_truncated(const BSR_Context& context, BigFloat64& P, BigFloat64& Q, BigFloat64& R,
                                 const BigFloat64& P1_in, const BigFloat64& Q1_in, const BigFloat64& R1_in,
                                 const BigFloat64& P2_in, const BigFloat64& Q2_in, const BigFloat64& R2_in,
                                 BigFloat64& T, uint64_t p, uint64_t p2) {
    const BigFloat64 P1 = P1_in, Q1 = Q1_in, R1 = R1_in, P2 = P2_in, Q2 = Q2_in, R2 = R2_in;
    if (!truncated_pairs_side_by_side(context, P, Q, R, T, P1, Q1, R1, P2, Q2, R2, p, p2)) {
        mul_pair_shared_truncated(context, T, p2, R, p, P2, R1, R2);
        mul_pair_shared_truncated(context, P, p, Q, p, P1, Q2, Q1);
    }
    R.trim_low_zeros();
    Q.trim_low_zeros();
    const BigFloat64 copy = scratch_copy(context, P, p);
    P.set_add(p, context, copy, T);
}

namespace {

// The part merge's products side by side: the pair (T2 = Pn·Q, Q = Q·Qn)
// beside T1 = P·Rn, when the context has two tasks or more, the pair's
// buffers are apart from those of P, Rn and T1, and the scratch holds a
// copy of Qn beside both: T1 may overwrite the buffer that holds Qn. False,
// having written nothing, otherwise.
bool part_products_side_by_side(const BSR_Context& context, const BigFloat64& P, BigFloat64& Q,
                                const BigFloat64& Pn, const BigFloat64& Qn, const BigFloat64& Rn, BigFloat64& T1,
                                BigFloat64& T2, uint64_t p, uint64_t pe) {
    if (context.tasks < 2) return false;
    const BufferExtent scratch = extent_of_scratch(context);
    const std::initializer_list<BufferExtent> pair{extent_of(Q), extent_of(Pn), extent_of(T2)};
    const std::initializer_list<BufferExtent> single{extent_of(P), extent_of(Rn), extent_of(T1)};
    if (!groups_apart(scratch, pair, single, extent_of(Qn))) return false;
    const uint64_t cut = std::min(p, Q.length);
    BSR_Context c1, c2;
    if (!side_by_side_contexts(
            context, 8 * round_up_8(Qn.length), 2 * cut + std::min(p, Pn.length) + std::min(p, Qn.length),
            std::min(pe, P.length) + std::min(pe, Rn.length),
            [&](const BSR_Context& c) { return SharedPairHelpers(c, p, p, Pn, Q, Qn).scratch_bytes(); },
            [&](const BSR_Context& c) { return Helper::mul_BigFloat_scratch(c, pe, P, Rn); }, c1, c2)) {
        return false;
    }
    const BigFloat64 qn = scratch_word_copy(context, Qn);
    run_side_by_side(
        *context.parallelizer, [&] { mul_pair_shared_truncated(c1, T2, p, Q, p, Pn, Q, qn); },
        [&] { Helper::mul_BigFloat(c2, T1, pe, P, Rn); });
    return true;
}

}  // namespace

void CommonP2B3::merge_part(const BSR_Context& context, StatusNode* progress, BigFloat64& P, BigFloat64& Q,
                            const BigFloat64& Pn_in, const BigFloat64& Qn_in, const BigFloat64& Rn_in,
                            BigFloat64& T1, BigFloat64& T2, uint64_t p, uint64_t pe) {
    StatusFrame frame(progress);
    show_part(frame, progress, P.length);
    const BigFloat64 Pn = Pn_in, Qn = Qn_in, Rn = Rn_in;
    if (!part_products_side_by_side(context, P, Q, Pn, Qn, Rn, T1, T2, p, pe)) {
        mul_pair_shared_truncated(context, T2, p, Q, p, Pn, Q, Qn);
        Helper::mul_BigFloat(context, T1, pe, P, Rn);
    }
    P.set_add(p, context, T2, T1);
}

void BrentMcMillanAB::merge_truncated(const BSR_Context& context, BigFloat64& P, BigFloat64& Q, BigFloat64& R,
                                      BigFloat64& S, const BigFloat64& P1_in, const BigFloat64& Q1_in,
                                      const BigFloat64& R1_in, const BigFloat64& S1_in, const BigFloat64& P2_in,
                                      const BigFloat64& Q2_in, const BigFloat64& R2_in, BigFloat64& S2,
                                      BigFloat64& T1, BigFloat64& T2, BigFloat64& T3, uint64_t p) {
    const BigFloat64 P1 = P1_in, Q1 = Q1_in, R1 = R1_in, S1 = S1_in, P2 = P2_in, Q2 = Q2_in, R2 = R2_in;
    const BigFloat64 s2 = S2;
    const uint64_t k = kept_words(p);
    auto cut = [k](const BigFloat64& x) { return std::min(x.length, k); };
    // Each scratch view holds a product of at most p + 2 words first and a
    // later value behind it:
    //   T1 = [U1 = P2·Q1 | D = P1·Q2·R2, then Q2³]
    //   T2 = [U2 = P1·Q2 | E = R1·Q2², then D + T0]
    //   T3 = [U3 = Q2²   | T0 = Q1·S2], all of it V = S1·Q2³ once U3 and T0
    //        are spent.
    // R2 is copied to the start of S2's buffer for R = E + R2, R being
    // written over R1's buffer.
    const uint64_t u1 = std::min(k, cut(P2) + cut(Q1));
    const uint64_t u2 = std::min(k, cut(P1) + cut(Q2));
    const uint64_t u3 = std::min(k, 2 * cut(Q2));
    BigFloat64 U1 = part_view(T1, 0, u1), D = part_view(T1, u1, T1.capacity);
    BigFloat64 U2 = part_view(T2, 0, u2), E = part_view(T2, u2, T2.capacity);
    BigFloat64 U3 = part_view(T3, 0, u3), T0 = part_view(T3, u3, T3.capacity);
    const uint64_t r2 = cut(R2);

    T0.set_mul(p, context, Q1, s2);

    Helper h(context,
             std::max({P1.length + Q2.length, 2 * Q2.length, Q1.length + Q2.length, Q1.length + P2.length}) + 6);
    Products s(context, h);
    s.check_scratch();
    Kept q1, q2;
    s.mul_keep(U1, p, P2, Q1, p, 0, q1);
    s.fill(q2, Q2, p, 1);
    // Q2 is read again for Q2³ after Q is written; where Q2 lies behind Q1
    // in Q's buffer, it is read from a copy behind R2's room in S2's buffer.
    BigFloat64 q2_late = Q2;
    if (may_overwrite(Q, std::min(Q.capacity, k), Q2)) {
        q2_late = part_view(S2, r2, S2.capacity);
        q2_late.set_BigFloat(p, context, Q2);
    }
    s.product(Q, p, q1, q2);
    Q.trim_low_zeros();
    s.mul_kept(U2, p, P1, 0, q2);
    s.square(U3, p, q2);

    D.set_mul(p, context, R2, U2);
    E.set_mul(p, context, R1, U3);
    BigFloat64 r2_copy = part_view(S2, 0, r2);
    r2_copy.set_BigFloat(p, context, R2);
    R.set_add(p, context, E, r2_copy);
    R.trim_low_zeros();

    E.set_add(p, context, D, T0);
    D.set_mul(p, context, q2_late, U3);
    BigFloat64 V = BigFloat64::buffer_view(T3, 0, T3.capacity);
    V.set_mul(p, context, S1, D);
    S.set_add(p, context, V, E);
    S.trim_low_zeros();

    P.set_add(p, context, U2, U1);
}

void BrentMcMillanAB::merge_part(const BSR_Context& context, StatusNode* progress, BigFloat64& Q, BigFloat64& R,
                                 BigFloat64& S, const BigFloat64& Pn_in, const BigFloat64& Qn_in,
                                 const BigFloat64& Rn_in, BigFloat64& Sn, BigFloat64& T1, BigFloat64& T2,
                                 BigFloat64& T3, uint64_t p) {
    StatusFrame frame(progress);
    show_part(frame, progress, S.length);
    const BigFloat64 Pn = Pn_in, Qn = Qn_in, Rn = Rn_in;
    T1.set_mul(p, context, R, Pn);
    {
        Helper h(context, 2 * p + 6);
        Products s(context, h);
        s.check_scratch();
        Kept q;
        s.sqr_keep(T2, p, Q, 0, q);
        s.mul_kept(T1, p, T1, 1, q);
        s.mul_kept(T3, p, T2, 1, q);
    }
    Helper::mul_BigFloat(context, Sn, p, Sn, T3);
    T3.set_add(p, context, Sn, T1);
    T1.set_mul(p, context, Rn, T2);
    T2.set_BigFloat(p, context, R);
    R.set_add(p, context, T1, T2);
    mul_pair_shared_truncated(context, T1, p, Q, p, S, Qn, Q);
    S.set_add(p, context, T1, T3);
}

}  // namespace BinarySplitting
}  // namespace kvp
