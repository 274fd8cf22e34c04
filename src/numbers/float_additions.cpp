// Sums and differences of floats (to a precision in words) and of signed
// integers (exactly).
#include <algorithm>

#include "core/raise.h"
#include "numbers/add_windows.h"
#include "numbers/compute_context.h"
#include "numbers/double_double.h"
#include "numbers/number_views.h"
#include "numbers/word_kernels.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

namespace {

// The window [lo, hi) that a sum or difference keeps: from the top of either
// operand down to p + 1 words. A zero operand has no words and is left out
// of the bounds: its magnitude 0 could otherwise lift the top above the
// other operand (top zero words) or push the other operand's words out of a
// short window altogether.
struct Window {
    int64_t lo;
    int64_t hi;
};

template <typename W>
Window sum_window(uint64_t p, const BigFloat<W>& a, const BigFloat<W>& b) {
    if (a.length == 0 && b.length == 0) return Window{0, 0};
    int64_t hi, lo;
    if (a.length == 0) {
        hi = b.magnitude();
        lo = b.exponent;
    } else if (b.length == 0) {
        hi = a.magnitude();
        lo = a.exponent;
    } else {
        hi = std::max(a.magnitude(), b.magnitude());
        lo = std::min(a.exponent, b.exponent);
    }
    // hi - lo > p + 1, written so that p + 1 cannot overflow.
    const uint64_t span = static_cast<uint64_t>(hi - lo);
    if (span - 1 > p) lo = hi - static_cast<int64_t>(p) - 1;
    return Window{lo, hi};
}

template <typename W>
uint64_t strip_top(const ComputeContext& context, const W* words, uint64_t n) {
    if (context.parallelizer == nullptr) return strip_top_words<W>(W(0), words, n);
    return par_strip_top_words<W>(W(0), words, n, *context.parallelizer, context.tasks);
}

inline uint8_t sign_of(uint8_t s) { return s != 0 ? 1 : 0; }
inline uint8_t inverse(uint8_t s) { return s != 0 ? 0 : 1; }

// Magnitude order of two integers of equal length, top word first.
template <typename W>
int compare_equal_length(const BigInt<W>& a, const BigInt<W>& b) {
    for (uint64_t i = a.length; i-- > 0;) {
        if (a.words[i] != b.words[i]) return a.words[i] < b.words[i] ? -1 : 1;
    }
    return 0;
}

// Different-sign sum (or equal-sign difference) of two integers: the smaller
// magnitude comes off the larger, the result takes the larger one's sign.
template <typename W>
void set_signed_difference(BigInt<W>& out, const BigInt<W>& a, const BigInt<W>& b) {
    int order = a.length == b.length ? compare_equal_length(a, b) : (a.length < b.length ? -1 : 1);
    if (order == 0) {
        out.words = out.buffer;
        out.set_zero();
        return;
    }
    if (order < 0) {
        out.set_sub(b, a);
        out.sign = inverse(a.sign);
    } else {
        out.set_sub(a, b);
        out.sign = sign_of(a.sign);
    }
    if (out.length == 0) out.sign = 1;
}

template <typename W>
void set_signed_sum(BigInt<W>& out, const BigInt<W>& a, const BigInt<W>& b) {
    if (a.length >= b.length) {
        out.set_add(a, b);
    } else {
        out.set_add(b, a);
    }
    out.sign = sign_of(a.sign);
}

}  // namespace

// ---------------------------------------------------------------- BigFloat

template <typename W>
void BigFloat<W>::set_uadd(uint64_t p, const ComputeContext& context, const BigFloat& a, const BigFloat& b) {
    words = buffer;
    sign = 1;
    const Window w = sum_window(p, a, b);
    const uint64_t n = static_cast<uint64_t>(w.hi - w.lo);
    check_capacity("BigFloat::set_uadd()", n + 1);
    exponent = n == 0 ? 0 : w.lo;
    length = n;
    const uint64_t c = uadd_window<W>(*this, context, 0, a, b, w.lo, w.hi);
    if (c != 0) words[length++] = static_cast<W>(c);
}

template <typename W>
void BigFloat<W>::set_usub(uint64_t p, const ComputeContext& context, const BigFloat& a, const BigFloat& b) {
    words = buffer;
    sign = 1;
    const Window w = sum_window(p, a, b);
    const uint64_t n = static_cast<uint64_t>(w.hi - w.lo);
    check_capacity("BigFloat::set_usub()", n);
    exponent = w.lo;
    length = n;
    if (usub_window<W>(*this, context, 0, a, b, w.lo, w.hi) != 0) throw_unsupported_negative("BigFloat::set_usub()");
    length = strip_top<W>(context, words, length);
    if (length == 0) exponent = 0;
}

template <typename W>
void BigFloat<W>::set_rsub(uint64_t p, const ComputeContext& context, const BigFloat& x, const BigFloat& y, int64_t t,
                           uint8_t s) {
    check_capacity("BigFloat::set_rsub()", p + 1);
    words = buffer;
    length = p + 1;
    exponent = t - static_cast<int64_t>(p + 1);
    sign = s;
    // The caller knows X >= Y below t; a borrow out would only mean the top
    // words did not cancel, which is theirs to guarantee.
    usub_window<W>(*this, context, 0, x, y, exponent, t);
    length = strip_top<W>(context, words, length);
    if (length == 0) {
        exponent = 0;
        sign = 1;
    }
}

template <typename W>
void BigFloat<W>::set_add(uint64_t p, const ComputeContext& context, const BigFloat& a, const BigFloat& b) {
    if (a.length == 0) {
        set_BigFloat(p, context, b);
        return;
    }
    if (b.length == 0) {
        set_BigFloat(p, context, a);
        return;
    }
    if (sign_of(a.sign) == sign_of(b.sign)) {
        set_uadd(p, context, a, b);
        sign = sign_of(a.sign);
        return;
    }
    const int c = compare_magnitude(a, b);
    if (c == 0) {
        words = buffer;
        set_zero();
    } else if (c < 0) {
        set_usub(p, context, b, a);
        sign = sign_of(b.sign);
    } else {
        set_usub(p, context, a, b);
        sign = sign_of(a.sign);
    }
}

template <typename W>
void BigFloat<W>::set_sub(uint64_t p, const ComputeContext& context, const BigFloat& a, const BigFloat& b) {
    if (a.length == 0) {
        set_BigFloat(p, context, b);
        sign = inverse(sign);
        return;
    }
    if (b.length == 0) {
        set_BigFloat(p, context, a);
        return;
    }
    if (sign_of(a.sign) != sign_of(b.sign)) {
        set_uadd(p, context, a, b);
        sign = sign_of(a.sign);
        return;
    }
    const int c = compare_magnitude(a, b);
    if (c == 0) {
        words = buffer;
        set_zero();
    } else if (c < 0) {
        set_usub(p, context, b, a);
        sign = inverse(a.sign);
    } else {
        set_usub(p, context, a, b);
        sign = sign_of(a.sign);
    }
}

template <typename W>
void BigFloat<W>::set_dd(int64_t e, const DoubleDouble& x) {
    const double first = x.lo, second = x.hi;
    if (first == 0.0 && second == 0.0) {
        words = buffer;
        set_zero();
        return;
    }
    // A double takes at most three 32-bit words (two 64-bit ones) once
    // shifted to a word boundary.
    W storage_a[3], storage_b[3];
    BigFloat fa{storage_a, 0, 0, 1, storage_a, 3};
    BigFloat fb{storage_b, 0, 0, 1, storage_b, 3};
    fa.set_double(e, first);
    fb.set_double(e, second);
    // 128 bits (32-bit words) or 192 bits (64-bit words) below the top.
    constexpr uint64_t q = sizeof(W) == 4 ? 3 : 2;
    set_add(q, default_context(), fa, fb);
}

// ---------------------------------------------------------------- BigInt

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
        copy_bytes(words + b.length, a.words + b.length, (a.length - b.length) * sizeof(W));
        carry = add_carry_bounded<W>(words + b.length, a.length - b.length, carry);
    }
    words[a.length] = static_cast<W>(carry);
    length = a.length + carry;
}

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
                    if (words[i]-- != 0) {
                        borrow = 0;
                        break;
                    }
                }
            }
        }
        if (borrow != 0) throw_unsupported_negative("BigInt::set_sub()");
    }
    length = strip_top_words<W>(W(0), words, a.length);
    if (length == 0) sign = 1;
}

template <typename W>
void BigInt<W>::set_add_signed(const BigInt& a, const BigInt& b) {
    if (a.length == 0) {
        set_BigInt(default_context(), b);
        return;
    }
    if (b.length == 0) {
        set_BigInt(default_context(), a);
        return;
    }
    if (sign_of(a.sign) == sign_of(b.sign)) {
        set_signed_sum(*this, a, b);
    } else {
        set_signed_difference(*this, a, b);
    }
}

template <typename W>
void BigInt<W>::set_sub_signed(const BigInt& a, const BigInt& b) {
    if (a.length == 0) {
        set_BigInt(default_context(), b);
        negate();
        return;
    }
    if (b.length == 0) {
        set_BigInt(default_context(), a);
        return;
    }
    if (sign_of(a.sign) != sign_of(b.sign)) {
        set_signed_sum(*this, a, b);
    } else {
        set_signed_difference(*this, a, b);
    }
}

#define KVP_FLOAT_ADDITIONS_INSTANTIATE(W)                                                                    \
    template void BigFloat<W>::set_uadd(uint64_t, const ComputeContext&, const BigFloat<W>&,                  \
                                        const BigFloat<W>&);                                                  \
    template void BigFloat<W>::set_usub(uint64_t, const ComputeContext&, const BigFloat<W>&,                  \
                                        const BigFloat<W>&);                                                  \
    template void BigFloat<W>::set_rsub(uint64_t, const ComputeContext&, const BigFloat<W>&,                  \
                                        const BigFloat<W>&, int64_t, uint8_t);                                \
    template void BigFloat<W>::set_add(uint64_t, const ComputeContext&, const BigFloat<W>&,                   \
                                       const BigFloat<W>&);                                                   \
    template void BigFloat<W>::set_sub(uint64_t, const ComputeContext&, const BigFloat<W>&,                   \
                                       const BigFloat<W>&);                                                   \
    template void BigFloat<W>::set_dd(int64_t, const DoubleDouble&);                                          \
    template void BigInt<W>::set_add(const BigInt<W>&, const BigInt<W>&);                                     \
    template void BigInt<W>::set_sub(const BigInt<W>&, const BigInt<W>&);                                     \
    template void BigInt<W>::set_add_signed(const BigInt<W>&, const BigInt<W>&);                              \
    template void BigInt<W>::set_sub_signed(const BigInt<W>&, const BigInt<W>&);

KVP_FLOAT_ADDITIONS_INSTANTIATE(uint32_t)
KVP_FLOAT_ADDITIONS_INSTANTIATE(uint64_t)

#undef KVP_FLOAT_ADDITIONS_INSTANTIATE

}  // namespace kvp
