// The signed integer view: setters and copies, word multiplication, shifts,
// comparisons, normalisation, sums and differences. Its products go through
// the algorithm tables and are multiply's product front-ends
// (multiply/product_frontends.cpp).
#include <cstring>

#include "core/fatal.h"
#include "core/raise.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "numbers/view_kernels.h"
#include "numbers/word_kernels.h"

namespace kvp {

using view_detail::add_word_at;
using view_detail::copy_words;
using view_detail::inverse;
using view_detail::kWordBits;
using view_detail::kWordShift;
using view_detail::muladd_in_place;
using view_detail::mul_to;
using view_detail::sign_of;
using view_detail::signed_order;

namespace {

// Magnitude order of two integers of equal length, top word first.
template <typename W>
int compare_equal_length(const BigInt<W>& a, const BigInt<W>& b) {
    // The test reads i before the decrement, so the body sees length - 1 down to 0 and the
    // unsigned index never wraps inside it.
    for (uint64_t i = a.length; i-- > 0;) {
        if (a.words[i] != b.words[i]) return a.words[i] < b.words[i] ? -1 : 1;
    }
    return 0;
}

// Different-sign sum (or equal-sign difference) of two integers: the smaller
// magnitude comes off the larger, the result takes the larger one's sign.
template <typename W>
void set_signed_difference(BigInt<W>& out, const BigInt<W>& a, const BigInt<W>& b) {
    // The longer operand counts as the larger without a look at its words, which holds only when
    // neither has a zero top word.
    int order = a.length == b.length ? compare_equal_length(a, b) : (a.length < b.length ? -1 : 1);
    if (order == 0) {
        out.words = out.buffer;
        out.set_zero();
        return;
    }
    if (order < 0) {
        out.set_sub(b, a);
        // When b has the larger magnitude, the result's sign is the opposite of a's in both uses:
        // 3 + (-5) and 3 - 5 each compute 5 - 3 = 2 and mark it negative.
        out.sign = inverse(a.sign);
    } else {
        out.set_sub(a, b);
        out.sign = sign_of(a.sign);
    }
    // Zero has to carry sign 1, because signum looks at the sign before the length.
    if (out.length == 0) out.sign = 1;
}

// Adds the magnitudes of two operands whose effective signs agree. set_add leaves the sign alone,
// so it is set here afterwards.
template <typename W>
void set_signed_sum(BigInt<W>& out, const BigInt<W>& a, const BigInt<W>& b) {
    if (a.length >= b.length) {
        out.set_add(a, b);
    } else {
        out.set_add(b, a);
    }
    out.sign = sign_of(a.sign);
}

// The signed sum a + b (negate_b false) or difference a - b (true).
template <typename W>
void set_signed_sum(BigInt<W>& out, const BigInt<W>& a, const BigInt<W>& b, bool negate_b) {
    if (a.length == 0) {
        out.set_BigInt(default_context(), b);
        // negate skips a zero, so 0 - 0 keeps sign 1.
        if (negate_b) out.negate();
        return;
    }
    if (b.length == 0) {
        out.set_BigInt(default_context(), a);
        return;
    }
    // Subtracting b is adding b with its sign turned. For 5 - (-3) the turned sign matches a's, so
    // the magnitudes are added to 8; for 5 - 3 it differs and they are subtracted.
    if (sign_of(a.sign) == (negate_b ? inverse(b.sign) : sign_of(b.sign))) {
        set_signed_sum(out, a, b);
    } else {
        set_signed_difference(out, a, b);
    }
}

}  // namespace

// Sets a non-negative one-word value at the start of buffer. Zero returns before the capacity
// check, since it stores no word.
template <typename W>
void BigInt<W>::set_word(W w) {
    words = buffer;
    sign = 1;
    if (w == 0) {
        length = 0;
        return;
    }
    check_capacity("BigInt::set_word()", 1);
    words[0] = w;
    length = 1;
}

template <typename W>
void BigInt<W>::set_u64(uint64_t v) {
    words = buffer;
    sign = 1;
    const uint64_t n = view_detail::u64_word_count<W>(v);
    if (n != 0) {
        check_capacity("BigInt::set_u64()", n);
        view_detail::store_u64<W>(words, v);
    }
    length = n;
}

// The words are taken as they are, without stripping, so a must already have a non-zero top word
// or be empty. The result is never negative.
template <typename W>
void BigInt<W>::set_BasicInt(const BasicInt<W>& a) {
    words = buffer;
    check_capacity("BigInt::set_BasicInt()", a.length);
    copy_words<W>(nullptr, words, a.words, a.length);
    length = a.length;
    sign = 1;
}

template <typename W>
void BigInt<W>::set_BasicInt(const ComputeContext& context, const W* source, uint64_t n) {
    words = buffer;
    // Room is asked for all n words, zero top words included, although only the kept ones are
    // copied.
    check_capacity("BigInt::set_BasicInt()", n);
    // Zero top words are never copied.
    const uint64_t kept = view_detail::strip_top<W>(context, W(0), source, n);
    copy_words<W>(&context, words, source, kept);
    length = kept;
    sign = 1;
}

template <typename W>
void BigInt<W>::set_BigInt(const ComputeContext& context, const BigInt& a) {
    words = buffer;
    check_capacity("BigInt::set_BigInt()", a.length);
    copy_words<W>(&context, words, a.words, a.length);
    length = a.length;
    // A zero source gives sign 1 whatever sign it carried.
    sign = a.length == 0 ? 1 : a.sign;
}

template <typename W>
void BigInt<W>::set_BigFloat(const BigFloat<W>& a) {
    words = buffer;
    // magnitude() is asked only of a non-zero source. A result of 0 or less sets zero; otherwise
    // it is the number of words read from position 0 up and becomes the length as it stands.
    const int64_t m = a.length == 0 ? 0 : a.magnitude();
    if (m <= 0) {
        set_zero();
        return;
    }
    check_capacity("BigInt::set_BigFloat()", static_cast<uint64_t>(m));
    a.get_words(words, 0, static_cast<uint64_t>(m));
    length = static_cast<uint64_t>(m);
    sign = a.sign;
}

// Only the magnitude enters, so 5 and -5 give the same value.
template <typename W>
uint64_t BigInt<W>::hash() const {
    return words_residue<W>(words, length);
}

template <typename W>
void BigInt<W>::mul_uW(const ComputeContext& context, W w) {
    if (length == 0) return;
    muladd_in_place(*this, context, w, W(0), "BigInt::mul_uW()");
}

// Product of a and one unsigned word, with a's sign. With 32-bit words, 0xFFFFFFFF * 2 stores
// 0xFFFFFFFE, the carry 1 goes on top and the length becomes 2.
template <typename W>
void BigInt<W>::set_mul_uW(const ComputeContext& context, const BigInt& a, W w) {
    if (a.length == 0 || w == 0) {
        words = buffer;
        set_zero();
        return;
    }
    const uint64_t n = a.length;
    // The extra word is required even when the carry is zero, because words[n] is written in
    // either case.
    check_capacity("BigInt::set_mul_uW()", n + 1);
    // Pointer and sign are read before words moves to buffer, so a may be this object.
    const W* source = a.words;
    const uint8_t s = a.sign;
    words = buffer;
    const W carry = mul_to<W>(context, words, source, n, w, W(0));
    words[n] = carry;
    length = n + (carry != 0 ? 1 : 0);
    sign = s;
}

// Shifts the magnitude up by d whole words and s bits; the sign stays. With 32-bit words,
// 0x80000001 shifted by 33 has d = 1 and s = 1 and becomes 0, 2, 1 from the lowest word up.
template <typename W>
BigInt<W>& BigInt<W>::operator<<=(uint64_t k) {
    if (k == 0 || length == 0) return *this;
    const uint64_t d = k >> kWordShift<W>;
    const unsigned s = static_cast<unsigned>(k) & static_cast<unsigned>(kWordBits<W> - 1);
    const uint64_t n = length;
    check_capacity("BigInt::operator<<=()", offset() + n + d + 1);
    // Whole-word shifts go apart, because the other branch would shift by the full word width,
    // which is undefined for s = 0.
    if (s == 0) {
        std::memmove(words + d, words, n * sizeof(W));
        length = n + d;
    } else {
        const W top = static_cast<W>(words[n - 1] >> (kWordBits<W> - s));
        words[n + d] = top;
        length = n + d + (top != 0 ? 1 : 0);
        // Runs from the top down: the targets lie at or above the sources, so the other direction
        // would overwrite words not yet read.
        for (uint64_t i = n - 1; i >= 1; i--) {
            words[i + d] = static_cast<W>((words[i] << s) | (words[i - 1] >> (kWordBits<W> - s)));
        }
        words[d] = static_cast<W>(words[0] << s);
    }
    // Cleared last, since these low words were sources of the shift above.
    for (uint64_t i = 0; i < d; i++) words[i] = 0;
    return *this;
}

// Shifts the magnitude down and drops the low bits, so negative values round towards zero: -5
// shifted by 1 gives -2.
template <typename W>
BigInt<W>& BigInt<W>::operator>>=(uint64_t k) {
    if (k == 0 || length == 0) return *this;
    const uint64_t d = k >> kWordShift<W>;
    if (d >= length) {
        set_zero();
        return *this;
    }
    const unsigned s = static_cast<unsigned>(k) & static_cast<unsigned>(kWordBits<W> - 1);
    const uint64_t n = length - d;
    length = n;
    if (s == 0) {
        std::memmove(words, words + d, n * sizeof(W));
        return *this;
    }
    // Runs from the bottom up, because here the targets lie at or below the sources.
    for (uint64_t i = 0; i + 1 < n; i++) {
        words[i] = static_cast<W>((words[i + d] >> s) | (words[i + d + 1] << (kWordBits<W> - s)));
    }
    const W top = static_cast<W>(words[n - 1 + d] >> s);
    words[n - 1] = top;
    // At most one word is lost: if the old top word shifts out to zero, its set bits have moved
    // into the word below. With 32-bit words, 0, 1 shifted by 1 leaves the single word 0x80000000.
    if (top == 0) {
        length = n - 1;
        if (length == 0) sign = 1;
    }
    return *this;
}

template <typename W>
void BigInt<W>::negate() {
    if (length != 0) sign = sign != 0 ? 0 : 1;
}

// Adds w at word position i to the magnitude and ignores the sign, so adding 1 at position 0 turns
// -5 into -6. Position i = length is allowed and puts w right above the top word; a zero value is
// refused.
template <typename W>
void BigInt<W>::add_ip(W w, uint64_t i) {
    if (length == 0 || i > length) fatal_error("BigInt::add_ip(): Magnitude is out of range.");
    check_capacity("BigInt::add_ip()", offset() + length + 1);
    words[length] = 0;
    // The zero word at the top absorbs the carry.
    add_word_at<W>(words, length + 1, i, w);
    if (words[length] != 0) length++;
}

template <typename W>
int BigInt<W>::compare_magnitude(const BigInt& a, const BigInt& b) {
    // Lengths decide first, so both operands must be free of zero top words.
    if (a.length != b.length) return a.length > b.length ? 1 : -1;
    for (uint64_t i = a.length; i > 0; i--) {
        if (a.words[i - 1] != b.words[i - 1]) return a.words[i - 1] > b.words[i - 1] ? 1 : -1;
    }
    return 0;
}

template <typename W>
int BigInt<W>::compare(const BigInt& a, const BigInt& b) {
    return signed_order(a, b);
}

template <typename W>
int BigInt<W>::signum() const {
    // The length is not checked here; the result is right for zero only because zero is kept with
    // sign 1.
    if (sign == 0) return -1;
    return length != 0 ? 1 : 0;
}

template <typename W>
uint64_t BigInt<W>::check_normalization() const {
    if (length != 0 && words[length - 1] == 0) fatal_error("BigInt::check_normalization(): Top word is zero.");
    return length;
}

template <typename W>
void BigInt<W>::strip_top_zeros() {
    length = strip_top_words<W>(W(0), words, length);
    if (length == 0) sign = 1;
}

// Adds magnitudes only and leaves the sign to the caller. With 32-bit words, two words of
// 0xFFFFFFFF plus 1 give 0, 0 and carry 1, so the length grows to 3.
template <typename W>
void BigInt<W>::set_add(const BigInt& a_in, const BigInt& b_in) {
    // The longer operand leads; a swapped call would otherwise read past the
    // shorter one's words.
    const BigInt& a = a_in.length >= b_in.length ? a_in : b_in;
    const BigInt& b = a_in.length >= b_in.length ? b_in : a_in;
    check_capacity("BigInt::set_add()", a.length + 1);
    words = buffer;
    uint64_t carry = add_words_to<W>(words, a.words, b.words, b.length, 0);
    if (a.length > b.length) {
        // The words above the shorter operand are copied first, then the carry out of the common
        // part runs through the copy.
        copy_bytes(words + b.length, a.words + b.length, (a.length - b.length) * sizeof(W));
        carry = add_carry_bounded<W>(words + b.length, a.length - b.length, carry);
    }
    words[a.length] = static_cast<W>(carry);
    // The carry is 0 or 1 here and so doubles as the growth in length.
    length = a.length + carry;
}

// Subtracts magnitudes and needs a >= b. The sign is left to the caller, except that a zero result
// gets sign 1.
template <typename W>
void BigInt<W>::set_sub(const BigInt& a, const BigInt& b) {
    check_capacity("BigInt::set_sub()", a.length);
    // A longer B (both normalised) is the larger: refuse it before anything
    // is written, as it would not fit into len(A) words anyway.
    if (b.length > a.length) throw_unsupported_negative("BigInt::set_sub()");
    words = buffer;
    if (b.length == 0) {
        copy_bytes(words, a.words, a.length * sizeof(W));
    } else {
        uint64_t borrow = sub_words_to<W>(words, a.words, b.words, b.length, 0);
        if (a.length > b.length) {
            const uint64_t rest = a.length - b.length;
            copy_bytes(words + b.length, a.words + b.length, rest * sizeof(W));
            if (borrow != 0) {
                borrow = 1;
                for (uint64_t i = b.length; i < a.length; i++) {
                    // A zero word turns into all ones and passes the borrow on; the first non-zero
                    // word absorbs it. With 32-bit words, 0, 0, 1 minus 1 becomes two words of
                    // 0xFFFFFFFF and a zero top.
                    if (words[i]-- != 0) {
                        borrow = 0;
                        break;
                    }
                }
            }
        }
        // Equal lengths with b larger show up only here, after words has been overwritten; length
        // still has its earlier value then.
        if (borrow != 0) throw_unsupported_negative("BigInt::set_sub()");
    }
    // Any number of top words can cancel, so the whole result is scanned rather than just the last
    // word.
    length = strip_top_words<W>(W(0), words, a.length);
    if (length == 0) sign = 1;
}

template <typename W>
void BigInt<W>::set_add_signed(const BigInt& a, const BigInt& b) {
    set_signed_sum(*this, a, b, false);
}

template <typename W>
void BigInt<W>::set_sub_signed(const BigInt& a, const BigInt& b) {
    set_signed_sum(*this, a, b, true);
}

template class BigInt<uint32_t>;
template class BigInt<uint64_t>;

}  // namespace kvp
