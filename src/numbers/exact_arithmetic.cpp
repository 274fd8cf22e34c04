// Exact arithmetic of BasicInt and ExactFloat values with their residues.
#include <cstring>

#include "core/assertion.h"
#include "core/raise.h"
#include "numbers/basecase.h"
#include "numbers/compute_context.h"
#include "numbers/exact_kernels.h"
#include "numbers/number_views.h"
#include "numbers/residue.h"
#include "numbers/word_kernels.h"

namespace kvp {

// ---------------------------------------------------------------- BasicInt

template <typename W>
BasicInt<W>& BasicInt<W>::operator+=(const BasicInt& a) {
    // The sum may need one word more than the current length, and that slot is written even when
    // no carry reaches it.
    check_capacity("BasicInt::operator+=()", length + 1);
    if (a.length > length) assertion_failure(invalid_function_parameters_text, "", "");
    // The zero slot above the top stops the carry.
    words[length] = 0;
    add_words_run<W>(words, a.words, a.length, 0);
    // With 32-bit words, {0xFFFFFFFF} += {1} leaves {0, 1}, so the length grows to 2.
    if (words[length] != 0) length++;
    // The residue is derived from the operands' residues, not from the new words, so it stays an
    // independent check on them.
    residue = residue_add(residue, a.residue);
    return *this;
}

template <typename W>
BasicInt<W>& BasicInt<W>::operator-=(const BasicInt& a) {
    check_capacity("BasicInt::operator-=()", length + 1);
    if (a.length > length) throw_unsupported_negative("BasicInt::operator-=()");
    // The sentinel above the top stops the borrow; consuming it means A was
    // larger.
    words[length] = 1;
    sub_words_run<W>(words, a.words, a.length, 0);
    if (words[length] == 0) throw_unsupported_negative("BasicInt::operator-=()");
    // A borrow can empty top words: {0, 1} - {1} leaves one word of all ones. Equal operands leave
    // none, and a zero difference is refused.
    const uint64_t n = strip_top_words<W>(W(0), words, length);
    if (n == 0) throw_unsupported_zero("BasicInt::operator-=()");
    length = n;
    residue = residue_sub(residue, a.residue);
    return *this;
}

template <typename W>
void BasicInt<W>::set_sub(const BasicInt& a, const BasicInt& b) {
    // A longer B counts as larger, which relies on lengths that include no zero top words.
    if (b.length > a.length) throw_unsupported_negative("BasicInt::set_sub()");
    check_capacity("BasicInt::set_sub()", a.length + 1);
    const uint64_t borrow = sub_words_to<W>(words, a.words, b.words, b.length, 0);
    if (a.length > b.length) std::memcpy(words + b.length, a.words + b.length, (a.length - b.length) * sizeof(W));
    // The sentinel must be in place before the borrow moves up, as it is what ends the loop below
    // when A's remaining words are all zero.
    words[a.length] = 1;
    if (borrow != 0) {
        // Zero words wrap to all ones and pass the borrow on; the first non-zero word absorbs it.
        // {0, 0, 1} - {1} becomes {max, max, 0} with the sentinel intact, while for equal lengths
        // the borrow goes straight into the sentinel.
        W* w = words + b.length;
        while ((*w)-- == 0) w++;
    }
    if (words[a.length] == 0) throw_unsupported_negative("BasicInt::set_sub()");
    const uint64_t n = strip_top_words<W>(W(0), words, a.length);
    if (n == 0) throw_unsupported_zero("BasicInt::set_sub()");
    length = n;
    residue = residue_sub(a.residue, b.residue);
}

template <typename W>
void BasicInt<W>::set_add(const BasicInt& a, const BasicInt& b) {
    // Only the shorter operand's length is added word by word; above it the longer operand's words
    // just take the carry.
    const BasicInt& l = b.length > a.length ? b : a;
    const BasicInt& s = b.length > a.length ? a : b;
    const uint64_t n = l.length;
    check_capacity("BasicIntR::set_add()", n + 1);
    const uint64_t carry = add_words_to<W>(words, l.words, s.words, s.length, 0);
    // In place over the longer operand its top words are already there.
    if (n > s.length && l.words != words) std::memcpy(words + s.length, l.words + s.length, (n - s.length) * sizeof(W));
    // Cleared before the carry is added, so that a carry through all of the upper words ends here:
    // {max, max} + {1} gives {0, 0, 1} and length 3.
    words[n] = 0;
    increment_words<W>(words + s.length, carry);
    length = words[n] != 0 ? n + 1 : n;
    residue = residue_add(a.residue, b.residue);
}

template <typename W>
void BasicInt<W>::set_mulB(const BasicInt& a, const BasicInt& b) {
    const uint64_t n = a.length + b.length;
    check_capacity("BasicIntR::set_mulB()", n);
    // Binary-splitting terms are never zero; a zero operand still gives a
    // normal zero rather than a length read from below the words.
    if (a.length == 0 || b.length == 0) {
        length = 0;
        residue = 0;
        return;
    }
    if (a.length == 1 && b.length == 1) {
        mul_word_pair<W>(words, a.words[0], b.words[0]);
    } else if (b.length > a.length) {
        basecase_mul<W>(words, b.words, b.length, a.words, a.length);
    } else {
        basecase_mul<W>(words, a.words, a.length, b.words, b.length);
    }
    // Non-zero top words make the product at least n - 1 words long, so one test is enough. With
    // 32-bit words 3 * 5 fills {15, 0} and has length 1, while 2^16 * 2^16 fills {0, 1} and keeps
    // length 2.
    length = words[n - 1] == 0 ? n - 1 : n;
    // residue_mul updates its first argument, so it works on a copy and leaves the operand alone.
    uint64_t r = a.residue;
    residue_mul(r, b.residue);
    residue = r;
}

template <typename W>
void BasicInt<W>::set_sqrB(const BasicInt& a) {
    const uint64_t n = 2 * a.length;
    check_capacity("BasicInt::set_sqrB()", n);
    if (a.length == 0) {
        length = 0;
        residue = 0;
        return;
    }
    if (a.length == 1) {
        mul_word_pair<W>(words, a.words[0], a.words[0]);
    } else {
        basecase_sqr<W>(words, a.words, a.length);
    }
    // As in set_mulB, at most the top word can be zero.
    length = words[n - 1] == 0 ? n - 1 : n;
    uint64_t r = a.residue;
    residue_mul(r, a.residue);
    residue = r;
}

// ---------------------------------------------------------------- ExactFloat

namespace {

// Takes a borrow out of words[k..n): a borrow that finds no word there or
// runs out of the top means the difference was negative.
template <typename W>
void take_borrow(const ComputeContext& context, W* words, uint64_t k, uint64_t n, const char* name) {
    // A non-zero word absorbs the borrow at once. A zero word wraps to all ones and the borrow
    // goes on as -1 into the words above: {0, 0, 3} with k = 1 becomes {0, max, 2}.
    if (k >= n) throw_unsupported_negative(name);
    if (words[k]-- != 0) return;
    if (exact_detail::add_one<W>(context, -1, words + k + 1, n - k - 1) != 0) throw_unsupported_negative(name);
}

}  // namespace

// Exponents count whole words, and magnitude() is the position just above the top word. Operands
// of equal sign are lined up by exponent and subtracted as plain word arrays, so A must be at
// least as large as B in absolute value.
template <typename W>
void ExactFloat<W>::set_sub(const ComputeContext& context, const ExactFloat& a, const ExactFloat& b) {
    static constexpr const char* kName = "ExactFloat::set_sub()";
    words = buffer;
    if (a.length == 0) {
        set_ExactFloat(context, b);
        sign = static_cast<uint8_t>(sign ^ 1);
        residue = residue_negate(residue);
        return;
    }
    if (b.length == 0) {
        set_ExactFloat(context, a);
        return;
    }
    const int64_t amag = a.magnitude(), bmag = b.magnitude();
    // This catches only a B that reaches higher than A. With equal magnitudes a larger B shows up
    // later, as a borrow that leaves the top. Passing here also ensures that B's words fit inside
    // the n words below.
    if (amag < bmag) throw_unsupported_negative(kName);
    if (a.sign != b.sign) throw_invalid_parameters(kName, "Not implemented yet.");

    const uint8_t s = a.sign;
    // Residues follow the signed value, as the negation for a zero A shows, so one subtraction
    // serves both signs.
    const uint64_t r = residue_sub(a.residue, b.residue);
    uint64_t n;
    int64_t e;
    if (b.exponent < a.exponent) {
        // B reaches below A: the low words are B's complement part.
        e = b.exponent;
        n = static_cast<uint64_t>(amag - b.exponent);
        check_capacity(kName, n + 1);
        // A is moved up over zero words so that B can be subtracted from word 0. For A = {7} at
        // exponent 2 and B = {1} at exponent 0, {0, 0, 7} becomes {max, max, 6} at exponent 0.
        const uint64_t shift = static_cast<uint64_t>(a.exponent - b.exponent);
        exact_detail::fill<W>(context, words, shift, W(0));
        exact_detail::copy<W>(context, words + shift, a.words, a.length);
        if (exact_detail::sub<W>(context, words, words, b.words, b.length, 0) != 0) {
            take_borrow<W>(context, words, b.length, n, kName);
        }
    } else {
        e = a.exponent;
        n = a.length;
        check_capacity(kName, n + 1);
        // B starts at or above A's lowest word, so A's words below off and from top up are copied
        // unchanged. A = {5, 6, 7} and B = {8} one word higher give off = 1, top = 2 and a borrow
        // that turns the 7 into 6.
        const uint64_t off = static_cast<uint64_t>(b.exponent - a.exponent);
        const uint64_t top = off + b.length;
        exact_detail::copy<W>(context, words, a.words, off);
        const uint64_t borrow = exact_detail::sub<W>(context, words + off, a.words + off, b.words, b.length, 0);
        // The upper words must be copied before take_borrow, which changes them in place.
        exact_detail::copy<W>(context, words + top, a.words + top, n - top);
        if (borrow != 0) take_borrow<W>(context, words, top, n, kName);
    }
    // Zero words are dropped only at the top, so the exponent needs no adjustment.
    n = exact_detail::strip_top_zeros<W>(context, words, n);
    if (n == 0) throw_unsupported_zero(kName);
    length = n;
    exponent = e;
    sign = s;
    residue = r;
}

// The member templates are defined in a .cpp, so other translation units can link only to what is
// instantiated here; a new member or word type needs its own entry.
#define KVP_EXACT_ARITHMETIC_INSTANTIATE(W)                                                              \
    template BasicInt<W>& BasicInt<W>::operator+=(const BasicInt<W>&);                                   \
    template BasicInt<W>& BasicInt<W>::operator-=(const BasicInt<W>&);                                   \
    template void BasicInt<W>::set_sub(const BasicInt<W>&, const BasicInt<W>&);                          \
    template void BasicInt<W>::set_add(const BasicInt<W>&, const BasicInt<W>&);                          \
    template void BasicInt<W>::set_mulB(const BasicInt<W>&, const BasicInt<W>&);                         \
    template void BasicInt<W>::set_sqrB(const BasicInt<W>&);                                             \
    template void ExactFloat<W>::set_sub(const ComputeContext&, const ExactFloat<W>&, const ExactFloat<W>&);

KVP_EXACT_ARITHMETIC_INSTANTIATE(uint32_t)
KVP_EXACT_ARITHMETIC_INSTANTIATE(uint64_t)

#undef KVP_EXACT_ARITHMETIC_INSTANTIATE

}  // namespace kvp
