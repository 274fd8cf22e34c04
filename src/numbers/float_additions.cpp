// Sums and differences of floats, to a precision in words.
#include <algorithm>

#include "core/raise.h"
#include "numbers/add_windows.h"
#include "numbers/compute_context.h"
#include "numbers/double_double.h"
#include "numbers/number_views.h"
#include "numbers/view_kernels.h"
#include "numbers/word_kernels.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

using view_detail::inverse;
using view_detail::sign_of;
using view_detail::strip_top;

namespace {

// The window [lo, hi) that a sum or difference keeps: from the top of either
// operand down to p + 1 words. A zero operand has no words and is left out
// of the bounds: its magnitude 0 could otherwise lift the top above the
// other operand (top zero words) or push the other operand's words out of a
// short window altogether.
struct SumWindow {
    int64_t lo;
    int64_t hi;
};

template <typename W>
SumWindow sum_window(uint64_t p, const BigFloat<W>& a, const BigFloat<W>& b) {
    if (a.length == 0 && b.length == 0) return SumWindow{0, 0};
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
    return SumWindow{lo, hi};
}

}  // namespace

template <typename W>
void BigFloat<W>::set_uadd(uint64_t p, const ComputeContext& context, const BigFloat& a, const BigFloat& b) {
    words = buffer;
    sign = 1;
    const SumWindow w = sum_window(p, a, b);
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
    const SumWindow w = sum_window(p, a, b);
    const uint64_t n = static_cast<uint64_t>(w.hi - w.lo);
    check_capacity("BigFloat::set_usub()", n);
    exponent = w.lo;
    length = n;
    if (usub_window<W>(*this, context, 0, a, b, w.lo, w.hi) != 0) throw_unsupported_negative("BigFloat::set_usub()");
    length = strip_top<W>(context, W(0), words, length);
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
    length = strip_top<W>(context, W(0), words, length);
    if (length == 0) {
        exponent = 0;
        sign = 1;
    }
}

namespace {

// The signed sum a + b (negate_b false) or difference a - b (true): equal
// signs of a and the signed b add magnitudes, opposite ones subtract the
// smaller from the larger, which gives its sign.
template <typename W>
void set_signed(BigFloat<W>& r, uint64_t p, const ComputeContext& context, const BigFloat<W>& a,
                const BigFloat<W>& b, bool negate_b) {
    if (a.length == 0) {
        r.set_BigFloat(p, context, b);
        if (negate_b) r.sign = inverse(r.sign);
        return;
    }
    if (b.length == 0) {
        r.set_BigFloat(p, context, a);
        return;
    }
    if (sign_of(a.sign) == (negate_b ? inverse(b.sign) : sign_of(b.sign))) {
        r.set_uadd(p, context, a, b);
        r.sign = sign_of(a.sign);
        return;
    }
    const int c = BigFloat<W>::compare_magnitude(a, b);
    if (c == 0) {
        r.words = r.buffer;
        r.set_zero();
    } else if (c < 0) {
        r.set_usub(p, context, b, a);
        r.sign = inverse(a.sign);
    } else {
        r.set_usub(p, context, a, b);
        r.sign = sign_of(a.sign);
    }
}

}  // namespace

template <typename W>
void BigFloat<W>::set_add(uint64_t p, const ComputeContext& context, const BigFloat& a, const BigFloat& b) {
    set_signed(*this, p, context, a, b, false);
}

template <typename W>
void BigFloat<W>::set_sub(uint64_t p, const ComputeContext& context, const BigFloat& a, const BigFloat& b) {
    set_signed(*this, p, context, a, b, true);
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
    template void BigFloat<W>::set_dd(int64_t, const DoubleDouble&);

KVP_FLOAT_ADDITIONS_INSTANTIATE(uint32_t)
KVP_FLOAT_ADDITIONS_INSTANTIATE(uint64_t)

#undef KVP_FLOAT_ADDITIONS_INSTANTIATE

}  // namespace kvp
