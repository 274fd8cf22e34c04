// In-place addition and subtraction of ExactFloat values inside the
// destination's buffer. The buffer is the window of word positions
// [Tmin, Tmax) the result must fit: A grows downward toward the buffer base or
// by one word upward, and its existing words never move, so a running sum
// touches only B's words and the carry.
#include "core/raise.h"
#include "numbers/compute_context.h"
#include "numbers/exact_kernels.h"
#include "numbers/number_views.h"
#include "numbers/residue.h"

namespace kvp {

namespace {

using exact_detail::add;
using exact_detail::add_one;
using exact_detail::complement;
using exact_detail::copy;
using exact_detail::fill;
using exact_detail::strip_top_zeros;
using exact_detail::sub;

// The word that fills a gap when a borrow runs through positions that held zeros.
template <typename W>
constexpr W kOnes = static_cast<W>(~W(0));

// Position of the buffer's lowest word. The exponent and the word pointer move together, so
// growing down does not change it: exponent 10 at offset 4 gives 6, and 3 words lower, 7 at offset
// 1 still gives 6.
template <typename W>
int64_t window_min(const ExactFloat<W>& x) {
    return x.exponent - static_cast<int64_t>(x.offset());
}
// One past the highest position the buffer can hold: a window starting at 6 with capacity 16 ends
// at 22, and a value whose magnitude() is 22 has no word left for a carry.
template <typename W>
int64_t window_max(const ExactFloat<W>& x) {
    return window_min(x) + static_cast<int64_t>(x.capacity);
}

// Extends A downward by s words: the word pointer and exponent move down.
template <typename W>
void grow_down(ExactFloat<W>& x, uint64_t s) {
    // No bounds check and no clearing: the caller has compared the new exponent with Tmin, and
    // must write the s uncovered words itself. The top position, exponent plus length, stays the
    // same.
    x.words -= s;
    x.length += s;
    x.exponent -= static_cast<int64_t>(s);
}

// Writes just past the top without a check, so room must be assured beforehand: the uadd methods
// refuse a result whose top is already at Tmax, and set_add asks for length + 1 words.
template <typename W>
void append_one(ExactFloat<W>& x) {
    x.words[x.length] = 1;
    x.length++;
}

// A carry left at position k (just above the last word that received B).
template <typename W>
void carry_above(const ComputeContext& context, ExactFloat<W>& x, uint64_t k, uint64_t carry) {
    if (carry == 0) return;
    // B reached the top of the sum, so the carry becomes a new top word.
    if (k >= x.length) {
        append_one(x);
        return;
    }
    // Only a word that wraps to zero passes the carry on: 0xFFFFFFFF becomes 0 and the next word
    // is tried, while 7 becomes 8 and ends it.
    if (++x.words[k] != 0) return;
    // The first test covers k being the top word, where no words remain for the carry to run
    // through.
    if (k + 1 == x.length || add_one<W>(context, 1, x.words + k + 1, x.length - k - 1) != 0) append_one(x);
}

// A borrow left at position k; returns true when the magnitude underflowed.
template <typename W>
bool borrow_above(const ComputeContext& context, ExactFloat<W>& x, uint64_t k, uint64_t borrow) {
    if (borrow == 0) return false;
    if (k >= x.length) return true;
    // The old value is tested: a nonzero word absorbs the borrow, while a zero word wraps to all
    // ones and passes it on.
    if (x.words[k]-- != 0) return false;
    if (k + 1 == x.length) return true;
    return add_one<W>(context, -1, x.words + k + 1, x.length - k - 1) != 0;
}

// The words hold 2^(W*L) minus the true magnitude: negate them and flip the
// sign.
template <typename W>
void repair_underflow(const ComputeContext& context, ExactFloat<W>& x) {
    // With one 32-bit word, 3 - 5 leaves 0xFFFFFFFE; the complement is 1, adding one gives 2, and
    // the flipped sign makes it -2. The true magnitude is not zero here, so the addition cannot
    // carry out.
    complement<W>(context, x.words, x.words, x.length);
    add_one<W>(context, 1, x.words, x.length);
    x.sign = static_cast<uint8_t>(x.sign ^ 1);
}

// A zero result keeps the word pointer but takes the sign and exponent a
// zero has.
template <typename W>
void normalise(const ComputeContext& context, ExactFloat<W>& x) {
    // Cancellation can clear several top words at once. Low zero words are kept, so a nonzero
    // result keeps its exponent.
    x.length = strip_top_zeros<W>(context, x.words, x.length);
    if (x.length == 0) {
        x.sign = 1;
        x.exponent = 0;
    }
}

// Two's complement of words[0..n) in place (n > 0, the words not all zero).
template <typename W>
void negate_in_place(const ComputeContext& context, W* words, uint64_t n) {
    complement<W>(context, words, words, n);
    add_one<W>(context, 1, words, n);
}

// Two's complement in place; returns the borrow into the words above: 0 when
// the words were all zero.
template <typename W>
uint64_t negate_low(const ComputeContext& context, W* words, uint64_t n) {
    complement<W>(context, words, words, n);
    return add_one<W>(context, 1, words, n) != 0 ? 0 : 1;
}

// dst = two's complement of src over n words (src not all zero).
template <typename W>
uint64_t negate_copy(const ComputeContext& context, W* dst, const W* src, uint64_t n) {
    complement<W>(context, dst, src, n);
    return add_one<W>(context, 1, dst, n) != 0 ? 0 : 1;
}

}  // namespace

// Adds magnitudes when B's top is not above A's; the sign and residue are left to the caller. The
// free word above A is demanded up front, even if no carry comes, so a throw leaves A untouched.
template <typename W>
void ExactFloat<W>::uaddAB_ip(const ComputeContext& context, const ExactFloat& b) {
    const int64_t tmin = window_min(*this), tmax = window_max(*this);
    if (magnitude() >= tmax) throw_invalid_parameters("ExactFloat::uaddAB_ip()", "Amag >= Tmax");
    if (b.exponent < exponent) {
        if (b.exponent < tmin) throw_invalid_parameters("ExactFloat::uaddAB_ip()", "Bexp < Tmin");
        // Saved because grow_down lowers the exponent, and the test below needs the place where
        // A's own words began.
        const int64_t old_exp = exponent;
        const uint64_t s = static_cast<uint64_t>(exponent - b.exponent);
        grow_down(*this, s);
        // B ends at or below A's lowest word, so nothing is added. With A at exponent 5 and B two
        // words from exponent 1, s is 4: B fills words 0 and 1, zeros fill 2 and 3, and A starts
        // at 4.
        if (b.magnitude() <= old_exp) {
            copy<W>(context, words, b.words, b.length);
            fill<W>(context, words + b.length, s - b.length, W(0));
            return;
        }
        // B's lowest s words have no partner in A and are copied; the rest are added from A's old
        // lowest word up. The carry then enters at index b.length.
        copy<W>(context, words, b.words, s);
        const uint64_t c = add<W>(context, words + s, words + s, b.words + s, b.length - s, 0);
        carry_above(context, *this, b.length, c);
        return;
    }
    const uint64_t off = static_cast<uint64_t>(b.exponent - exponent);
    const uint64_t c = add<W>(context, words + off, words + off, b.words, b.length, 0);
    carry_above(context, *this, off + b.length, c);
}

// Adds magnitudes when B's top is at or above A's. A's words stay at their addresses while B's
// words are laid around them, so the unsigned length differences rely on that order of tops.
template <typename W>
void ExactFloat<W>::uaddBA_ip(const ComputeContext& context, const ExactFloat& b) {
    const int64_t tmin = window_min(*this), tmax = window_max(*this);
    const int64_t amag = magnitude(), bmag = b.magnitude();
    if (bmag >= tmax) throw_invalid_parameters("ExactFloat::uaddBA_ip()", "Bmag >= Tmax");
    const uint64_t old_len = length;
    if (exponent < b.exponent) {
        const uint64_t s = static_cast<uint64_t>(b.exponent - exponent);
        length = static_cast<uint64_t>(bmag - exponent);
        // A lies wholly below B: zeros bridge the gap between them and no carry can arise.
        if (b.exponent >= amag) {
            fill<W>(context, words + old_len, s - old_len, W(0));
            copy<W>(context, words + s, b.words, b.length);
            return;
        }
        const uint64_t overlap = static_cast<uint64_t>(amag - b.exponent);
        // B's words above A go in before the carry is applied, since the carry may run into them.
        // With A three words from exponent 0 and B four from exponent 2, the overlap is 1: B's
        // upper three land at index 3, and index 2 takes the sum.
        copy<W>(context, words + old_len, b.words + overlap, static_cast<uint64_t>(bmag - amag));
        const uint64_t c = add<W>(context, words + s, words + s, b.words, overlap, 0);
        carry_above(context, *this, old_len, c);
        return;
    }
    if (b.exponent < tmin) throw_invalid_parameters("ExactFloat::uaddBA_ip()", "Bexp < Tmin");
    // A's span lies inside B's. With A two words from exponent 3 and B six from exponent 1, s is 2
    // and top is 4: words 0, 1, 4 and 5 are copied from B, and 2 and 3 are added.
    const uint64_t s = static_cast<uint64_t>(exponent - b.exponent);
    words -= s;
    exponent = b.exponent;
    length = b.length;
    const uint64_t top = s + old_len;
    copy<W>(context, words, b.words, s);
    copy<W>(context, words + top, b.words + top, b.length - top);
    const uint64_t c = add<W>(context, words + s, words + s, b.words + s, old_len, 0);
    carry_above(context, *this, top, c);
}

// Computes A - B for a B whose top is not above A's. A difference needs no carry word, so A may
// fill the window right up to Tmax.
template <typename W>
void ExactFloat<W>::usubAB_ip(const ComputeContext& context, const ExactFloat& b) {
    const int64_t tmin = window_min(*this), tmax = window_max(*this);
    if (magnitude() > tmax) throw_invalid_parameters("ExactFloat::usubAB_ip()", "Amag > Tmax");
    bool underflow;
    if (b.exponent < exponent) {
        if (b.exponent < tmin) throw_invalid_parameters("ExactFloat::usubAB_ip()", "Bexp < Tmin");
        const uint64_t s = static_cast<uint64_t>(exponent - b.exponent);
        if (b.magnitude() <= exponent) {
            // A W^s - B = (A - 1) W^s + (W^s - B): A is not zero and B lies
            // wholly below it, so nothing can underflow.
            add_one<W>(context, -1, words, length);
            // Comes after the decrement, which must act on A's own lowest word and not on the new
            // words below it.
            grow_down(*this, s);
            negate_copy<W>(context, words, b.words, b.length);
            // Above B's words, W^s - B is all ones: with s = 3 and B the single 32-bit word 5, the
            // low words are 0xFFFFFFFB, 0xFFFFFFFF, 0xFFFFFFFF.
            fill<W>(context, words + b.length, s - b.length, kOnes<W>);
            normalise(context, *this);
            return;
        }
        grow_down(*this, s);
        // The low s words are zero minus B's low part. If that part is all zero they stay zero and
        // nothing is borrowed from the words above.
        const uint64_t borrow = negate_copy<W>(context, words, b.words, s);
        const uint64_t out = sub<W>(context, words + s, words + s, b.words + s, b.length - s, borrow);
        underflow = borrow_above(context, *this, b.length, out);
    } else {
        const uint64_t off = static_cast<uint64_t>(b.exponent - exponent);
        const uint64_t out = sub<W>(context, words + off, words + off, b.words, b.length, 0);
        underflow = borrow_above(context, *this, off + b.length, out);
    }
    // Level tops do not mean A >= B: the top words may still compare the other way, and the
    // wrapped difference is then negated.
    if (underflow) repair_underflow(context, *this);
    normalise(context, *this);
}

// Computes B - A into A's buffer for a B whose top is at or above A's. Since A - B = -(B - A),
// both branches flip the sign.
template <typename W>
void ExactFloat<W>::usubBA_ip(const ComputeContext& context, const ExactFloat& b) {
    const int64_t tmin = window_min(*this), tmax = window_max(*this);
    const int64_t amag = magnitude(), bmag = b.magnitude();
    if (bmag > tmax) throw_invalid_parameters("ExactFloat::usubBA_ip()", "Bmag > Tmax");
    const uint64_t old_len = length;
    bool underflow;
    if (exponent < b.exponent) {
        sign = static_cast<uint8_t>(sign ^ 1);
        length = static_cast<uint64_t>(bmag - exponent);
        const uint64_t s = static_cast<uint64_t>(b.exponent - exponent);
        if (b.exponent >= amag) {
            // B W^s - A = (B - 1) W^s + (W^s - A).
            negate_in_place<W>(context, words, old_len);
            fill<W>(context, words + old_len, s - old_len, kOnes<W>);
            copy<W>(context, words + s, b.words, b.length);
            // The decrement is made on the copy, so B itself is unchanged. It supplies the W^s
            // from which A was subtracted.
            add_one<W>(context, -1, words + s, b.length);
            normalise(context, *this);
            return;
        }
        const uint64_t borrow = negate_low<W>(context, words, s);
        const uint64_t overlap = static_cast<uint64_t>(amag - b.exponent);
        // B's upper words must be in place before borrow_above runs, as the borrow left at old_len
        // is taken from them.
        copy<W>(context, words + old_len, b.words + overlap, static_cast<uint64_t>(bmag - amag));
        // The operands are reversed against usubAB_ip: B's word is the minuend, and A's word is
        // both the subtrahend and the destination.
        const uint64_t out = sub<W>(context, words + s, b.words, words + s, overlap, borrow);
        underflow = borrow_above(context, *this, old_len, out);
    } else {
        if (b.exponent < tmin) throw_invalid_parameters("ExactFloat::usubBA_ip()", "Bexp < Tmin");
        const uint64_t s = static_cast<uint64_t>(exponent - b.exponent);
        words -= s;
        exponent = b.exponent;
        length = b.length;
        sign = static_cast<uint8_t>(sign ^ 1);
        const uint64_t top = s + old_len;
        copy<W>(context, words, b.words, s);
        copy<W>(context, words + top, b.words + top, b.length - top);
        const uint64_t out = sub<W>(context, words + s, b.words + s, words + s, old_len, 0);
        underflow = borrow_above(context, *this, top, out);
    }
    // With level tops A may exceed B; the repair then flips the sign a second time, back to A's
    // own.
    if (underflow) repair_underflow(context, *this);
    normalise(context, *this);
}

namespace {

// a += b (negate_b false) or a -= b (true) in a's buffer: equal signs of a
// and the signed b add magnitudes, opposite ones subtract.
template <typename W>
void add_signed_ip(ExactFloat<W>& a, const ComputeContext& context, const ExactFloat<W>& b, bool negate_b) {
    if (b.length == 0) return;
    // There are no words to combine, so a takes b's value; for a difference the sign and the
    // residue have to be negated together.
    if (a.length == 0) {
        a.set_ExactFloat(context, b);
        if (negate_b) {
            a.sign = static_cast<uint8_t>(a.sign ^ 1);
            a.residue = residue_negate(a.residue);
        }
        return;
    }
    // Compares top positions, not values, which is just the condition the four unsigned methods
    // need. Equal tops go to the AB forms.
    const bool b_larger = b.magnitude() > a.magnitude();
    // With a positive, b negative and negate_b true, the signs differ and the test gives true: a -
    // b adds magnitudes and keeps a's sign.
    if ((a.sign == b.sign) != negate_b) {
        b_larger ? a.uaddBA_ip(context, b) : a.uaddAB_ip(context, b);
    } else {
        b_larger ? a.usubBA_ip(context, b) : a.usubAB_ip(context, b);
    }
    // The unsigned methods do not touch the residue, so a.residue still belongs to the old value
    // here.
    a.residue = negate_b ? residue_sub(a.residue, b.residue) : residue_add(a.residue, b.residue);
}

}  // namespace

template <typename W>
void ExactFloat<W>::add_ip(const ComputeContext& context, const ExactFloat& b) {
    add_signed_ip(*this, context, b, false);
}

template <typename W>
void ExactFloat<W>::sub_ip(const ComputeContext& context, const ExactFloat& b) {
    add_signed_ip(*this, context, b, true);
}

// Out-of-place sum of two values of equal sign. The word pointer is reset to the buffer base
// before any operand word is read, so the operands need storage of their own.
template <typename W>
void ExactFloat<W>::set_add(const ComputeContext& context, const ExactFloat& a_in, const ExactFloat& b_in) {
    const ExactFloat* pa = &a_in;
    const ExactFloat* pb = &b_in;
    // Puts the operand with the higher top in A, so only A can have words above the overlap.
    if (pa->length != 0 && pb->length != 0 && pa->magnitude() < pb->magnitude()) {
        const ExactFloat* t = pa;
        pa = pb;
        pb = t;
    }
    const ExactFloat& a = *pa;
    const ExactFloat& b = *pb;
    words = buffer;
    if (a.length == 0 || b.length == 0) {
        set_ExactFloat(context, a.length != 0 ? a : b);
        return;
    }
    if (a.sign != b.sign) throw_invalid_parameters("ExactFloat::set_add()", "Not implemented yet.");
    sign = a.sign;
    residue = residue_add(a.residue, b.residue);
    const int64_t amag = a.magnitude(), bmag = b.magnitude();
    uint64_t c;
    uint64_t top;  // the first copied word of A above B
    if (b.exponent < a.exponent) {
        exponent = b.exponent;
        length = static_cast<uint64_t>(amag - b.exponent);
        // The extra word is for a carry out of the top, reserved before it is known whether one
        // occurs.
        check_capacity("ExactFloat::set_add()", length + 1);
        const uint64_t s = static_cast<uint64_t>(a.exponent - b.exponent);
        // Touching operands, with bmag equal to a.exponent, take the path below: the overlap is 0,
        // add returns no carry, and all of A is copied above B.
        if (bmag < a.exponent) {
            copy<W>(context, words, b.words, b.length);
            fill<W>(context, words + b.length, s - b.length, W(0));
            copy<W>(context, words + s, a.words, a.length);
            return;
        }
        const uint64_t overlap = static_cast<uint64_t>(bmag - a.exponent);
        copy<W>(context, words, b.words, s);
        c = add<W>(context, words + s, b.words + s, a.words, overlap, 0);
        top = b.length;
        copy<W>(context, words + top, a.words + overlap, a.length - overlap);
    } else {
        exponent = a.exponent;
        length = a.length;
        check_capacity("ExactFloat::set_add()", length + 1);
        const uint64_t off = static_cast<uint64_t>(b.exponent - a.exponent);
        top = off + b.length;
        copy<W>(context, words, a.words, off);
        c = add<W>(context, words + off, a.words + off, b.words, b.length, 0);
        copy<W>(context, words + top, a.words + top, length - top);
    }
    // When B reaches A's top, top equals length; add_one over no words hands the carry back and it
    // becomes the new top word.
    if (c != 0 && add_one<W>(context, 1, words + top, length - top) != 0) append_one(*this);
}

// The member templates are defined in this source file, so callers elsewhere link against these
// instantiations; another member defined here needs its own entry.
#define KVP_EXACT_FLOAT_ADD_INSTANTIATE(W)                                                                   \
    template void ExactFloat<W>::uaddAB_ip(const ComputeContext&, const ExactFloat<W>&);                     \
    template void ExactFloat<W>::uaddBA_ip(const ComputeContext&, const ExactFloat<W>&);                     \
    template void ExactFloat<W>::usubAB_ip(const ComputeContext&, const ExactFloat<W>&);                     \
    template void ExactFloat<W>::usubBA_ip(const ComputeContext&, const ExactFloat<W>&);                     \
    template void ExactFloat<W>::add_ip(const ComputeContext&, const ExactFloat<W>&);                        \
    template void ExactFloat<W>::sub_ip(const ComputeContext&, const ExactFloat<W>&);                        \
    template void ExactFloat<W>::set_add(const ComputeContext&, const ExactFloat<W>&, const ExactFloat<W>&);

KVP_EXACT_FLOAT_ADD_INSTANTIATE(uint32_t)
KVP_EXACT_FLOAT_ADD_INSTANTIATE(uint64_t)

#undef KVP_EXACT_FLOAT_ADD_INSTANTIATE

}  // namespace kvp
