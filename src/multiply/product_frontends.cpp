// Products and squares of the number views: short ones here (basecase, or a
// single machine product), longer ones through the algorithm table of the
// word size. The float forms compute only the top words they keep. The views
// reach them through the table handed over at start-up.
#include "multiply/product_frontends.h"

#include "multiply/algorithm_table.h"
#include "multiply/float_operands.h"
#include "multiply/product_dispatch.h"
#include "numbers/basecase.h"
#include "numbers/compute_context.h"
#include "numbers/mul_cutoffs.h"
#include "numbers/number_views.h"
#include "numbers/product_hooks.h"
#include "numbers/residue.h"
#include "numbers/word_kernels.h"

namespace kvp {

namespace {

// The basecase with the longer operand first, or the machine product.
template <typename W>
void short_mul(W* out, const W* a, uint64_t na, const W* b, uint64_t nb) {
    if (na == 1 && nb == 1) {
        mul_word_pair(out, a[0], b[0]);
    } else if (na >= nb) {
        basecase_mul(out, a, na, b, nb);
    } else {
        basecase_mul(out, b, nb, a, na);
    }
}

template <typename W>
void short_sqr(W* out, const W* a, uint64_t n) {
    if (n == 1) {
        mul_word_pair(out, a[0], a[0]);
    } else {
        basecase_mul(out, a, n, a, n);
    }
}

// The exact product of a and b at out; the table from 20 words on.
template <typename W>
void exact_mul(const ComputeContext& context, W* out, const W* a, uint64_t na, const W* b, uint64_t nb) {
    if (na + nb > kBasecaseWords) {
        AlgorithmTable::get_algorithm_mul(context, out, a, na, b, nb);
    } else {
        short_mul(out, a, na, b, nb);
    }
}

template <typename W>
void exact_sqr(const ComputeContext& context, W* out, const W* a, uint64_t n) {
    if (2 * n > kBasecaseWords) {
        AlgorithmTable::get_algorithm_sqr(context, out, a, n);
    } else {
        short_sqr(out, a, n);
    }
}

// n, less one when word n - 1 is zero (a product of normalised operands
// has at most one zero top word).
template <typename W>
inline uint64_t product_length(const W* words, uint64_t n) {
    return n > 0 && words[n - 1] == 0 ? n - 1 : n;
}

inline uint64_t product_residue(uint64_t ra, uint64_t rb) {
    residue_mul(ra, rb);
    return ra;
}

// The BigFloat products: sized is set_mul_small's road, which may run in
// place (the destination one of the operands).
template <typename W>
void float_product(BigFloat<W>& r, uint64_t p, const ComputeContext& context, const BigFloat<W>& a,
                   const BigFloat<W>& b, const char* name, bool sized) {
    if (a.length == 0 || b.length == 0) {
        float_zero(r);
        return;
    }
    const uint64_t P = p + 2;
    const FloatOperand<W> x = top_words(a, P);
    const FloatOperand<W> y = top_words(b, P);
    const uint8_t sign = x.sign == y.sign ? 1 : 0;
    const uint64_t L = x.length + y.length;
    const uint64_t kept = P < L ? P : L;
    const uint64_t drop = L - kept;
    r.check_capacity(name, kept);
    W* out = r.buffer;
    if (sized) {
        mul_truncated_dispatch_sized(context, out, drop, L, x.words, x.length, y.words, y.length);
    } else if (drop > 0 || (x.length > kShortOperand && y.length > kShortOperand)) {
        mul_truncated_dispatch(context, out, drop, L, x.words, x.length, y.words, y.length);
    } else {
        short_mul(out, x.words, x.length, y.words, y.length);
    }
    r.words = out;
    r.length = product_length(out, kept);
    r.exponent = x.exponent + y.exponent + static_cast<int64_t>(drop);
    r.sign = sign;
}

template <typename W>
void int_sqr(BigInt<W>& r, const ComputeContext& context, const BigInt<W>& a) {
    const W* source = a.words;
    const uint64_t n = a.length;
    r.check_capacity("BigInt::set_sqr()", 2 * n);
    r.words = r.buffer;
    if (n == 0) {
        r.set_zero();
        return;
    }
    exact_sqr(context, r.buffer, source, n);
    r.length = product_length(r.buffer, 2 * n);
    r.sign = 1;
}

template <typename W>
void int_mul(BigInt<W>& r, const ComputeContext& context, const BigInt<W>& a, const BigInt<W>& b) {
    const W* x = a.words;
    const W* y = b.words;
    const uint64_t nx = a.length, ny = b.length;
    const uint8_t s = a.sign == b.sign ? 1 : 0;
    r.check_capacity("BigInt::set_mul()", nx + ny);
    r.words = r.buffer;
    if (nx == 0 || ny == 0) {
        r.set_zero();
        return;
    }
    if (nx > kShortOperand && ny > kShortOperand) {
        AlgorithmTable::get_algorithm_mul(context, r.buffer, x, nx, y, ny);
    } else {
        short_mul(r.buffer, x, nx, y, ny);
    }
    r.length = product_length(r.buffer, nx + ny);
    r.sign = s;
}

// A zero second operand gives zero as a zero first one does: the basecase
// must not be handed an empty operand.
template <typename W>
void exact_float_sqr(ExactFloat<W>& out, const ComputeContext& context, const ExactFloat<W>& a) {
    if (a.length == 0) {
        float_zero(out);
        return;
    }
    const W* source = a.words;
    const uint64_t n = a.length;
    const int64_t e = 2 * a.exponent;
    const uint64_t r = product_residue(a.residue, a.residue);
    out.check_capacity("ExactFloat::set_sqr()", 2 * n);
    out.words = out.buffer;
    exact_sqr(context, out.buffer, source, n);
    out.length = product_length(out.buffer, 2 * n);
    out.exponent = e;
    out.sign = 1;
    out.residue = r;
}

// The exact product of a and b above k zero words. Reads every operand field
// before writing: the result may be one of the operands.
template <typename W>
void exact_product_above(ExactFloat<W>& out, const ComputeContext& context, const ExactFloat<W>& a,
                         const ExactFloat<W>& b, uint64_t k, const char* name) {
    if (a.length == 0 || b.length == 0) {
        float_zero(out);
        return;
    }
    const W* x = a.words;
    const W* y = b.words;
    const uint64_t nx = a.length, ny = b.length;
    const int64_t e = a.exponent + b.exponent;
    const uint8_t s = a.sign == b.sign ? 1 : 0;
    const uint64_t r = product_residue(a.residue, b.residue);
    out.check_capacity(name, k + nx + ny);
    out.words = out.buffer;
    for (uint64_t i = 0; i < k; i++) out.buffer[i] = 0;
    exact_mul(context, out.buffer + k, x, nx, y, ny);
    out.length = product_length(out.buffer, k + nx + ny);
    out.exponent = e - static_cast<int64_t>(k);
    out.sign = s;
    out.residue = r;
}

template <typename W>
void exact_float_mul(ExactFloat<W>& r, const ComputeContext& context, const ExactFloat<W>& a, const ExactFloat<W>& b) {
    exact_product_above(r, context, a, b, 0, "ExactFloat::set_mul()");
}

template <typename W>
void exact_float_mul_extend(ExactFloat<W>& r, const ComputeContext& context, const ExactFloat<W>& a,
                            const ExactFloat<W>& b, int64_t t) {
    const int64_t e = a.exponent + b.exponent;
    const uint64_t k = e > t ? static_cast<uint64_t>(e - t) : 0;
    exact_product_above(r, context, a, b, k, "ExactFloat::set_mul(extend)");
}

template <typename W>
void float_mul(BigFloat<W>& r, uint64_t p, const ComputeContext& context, const BigFloat<W>& a, const BigFloat<W>& b) {
    float_product(r, p, context, a, b, "BigFloat::set_mul()", false);
}

template <typename W>
void float_mul_small(BigFloat<W>& r, uint64_t p, const ComputeContext& context, const BigFloat<W>& a,
                     const BigFloat<W>& b) {
    float_product(r, p, context, a, b, "BigFloat::set_mul_small()", true);
}

template <typename W>
void float_sqr(BigFloat<W>& r, uint64_t p, const ComputeContext& context, const BigFloat<W>& a) {
    if (a.length == 0) {
        float_zero(r);
        return;
    }
    const uint64_t P = p + 2;
    const FloatOperand<W> x = top_words(a, P);
    const uint64_t n = x.length;
    const uint64_t L = 2 * n;
    const uint64_t kept = P < L ? P : L;
    const uint64_t drop = L - kept;
    r.check_capacity("BigFloat::set_sqr()", kept);
    W* out = r.buffer;
    if (L > kBasecaseWords || drop > 0) {
        sqr_truncated_dispatch(context, out, drop, L, x.words, n);
    } else {
        short_sqr(out, x.words, n);
    }
    r.words = out;
    r.length = product_length(out, kept);
    r.exponent = static_cast<int64_t>(drop) + 2 * x.exponent;
    r.sign = 1;
}

template <typename W>
constexpr ViewProducts<W> frontends{&int_sqr<W>,       &int_mul<W>,   &exact_float_sqr<W>,
                                    &exact_float_mul<W>, &exact_float_mul_extend<W>, &float_mul<W>,
                                    &float_mul_small<W>, &float_sqr<W>};

}  // namespace

void register_product_frontends() {
    set_view_products<uint32_t>(&frontends<uint32_t>);
    set_view_products<uint64_t>(&frontends<uint64_t>);
}

}  // namespace kvp
