/*
 * Plans the memory of the inverse n-th root and computes the root. A planning storage and the
 * in-memory views offer the same operations, and inv_nth_root_step() drives either, so the sizes
 * follow the sequence of the computation. A run cuts two temporaries from the caller's block;
 * level() then works its way down to lower precisions, rotating the three numbers, until 9 words
 * or fewer go to the kernel, which descends to a floating-point start value. On the way back each
 * level refines the estimate the one below left in T1.
 */
#include "functions/roots/nth_root.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>

#include "core/exceptions.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "functions/newton/newton_framework.h"
#include "functions/roots/nth_root_step.h"
#include "numbers/compute_context.h"
#include "numbers/dd_parse.h"
#include "numbers/double_double.h"
#include "transforms/float_transform_frontends.h"

namespace kvp {

namespace {

constexpr const char* kKernelName = "InvNthRootFloat_BigFloatR_E::run()";

// Q = R / n to precision p.
template <typename W>
void divide_by_degree(const ComputeContext& context, BigFloat<W>& Q, const BigFloat<W>& R, W n, uint64_t p) {
    // For a power of two the product by 2^w / n, read one word lower, replaces the division: with
    // n = 8 and 32-bit words, R · 2^29 / 2^32 = R / 8. A zero product has no word to move, so its
    // exponent stays.
    const W factor = degree_reciprocal_word(n);
    if (factor != 0) {
        Q.set_mul_uW(p, context, R, factor);
        if (Q.length != 0) Q.exponent--;
    } else {
        // The cast keeps its value because check_root_degree() bounds n by 2^(w-1), and that bound
        // itself, a power of two, takes the branch above.
        Q.set_div_sW(p, context, R, static_cast<std::make_signed_t<W>>(n));
    }
}

// ln W, parsed once.
template <typename W>
const DoubleDouble& log_word() {
    static const DoubleDouble value = parse_dd_decimal(sizeof(W) == 4 ? "22.18070977791824990135142788666165017842"
                                                                      : "44.36141955583649980270285577332330035683");
    return value;
}

// An exact double-double of a signed 64-bit integer: high 32 bits times 2^32
// plus the low 32 bits.
DoubleDouble dd_of_i64(int64_t t) {
    // The shift keeps the sign in the high part and the low part is taken unsigned: t = -1 gives
    // -2^32 + 4294967295 = -1. Each part has at most 32 significant bits, so both conversions to
    // double are exact.
    const DoubleDouble high{0.0, static_cast<double>(t >> 32) * 0x1p32};
    const DoubleDouble low{0.0, static_cast<double>(static_cast<uint32_t>(t))};
    return dd_add(high, low);
}

// The start value of x^(-1/n) for a positive normalised x.
template <typename W>
void start_value(BigFloat<W>& y, W n, const BigFloat<W>& x, BigFloat<W>& T1, BigFloat<W>& T2) {
    // Both tests must come before the logarithms below. A negative x is refused for odd degrees
    // too.
    if (x.length == 0) throw ArithmeticException(kKernelName, "Divide by zero.");
    if (x.sign == 0) throw ArithmeticException(kKernelName, "Nth root of negative number.");
    x.check_normalization();
    check_float_range(kKernelName, x);
    int64_t t = 0;
    const double m = x.to_double(t);
    const double log_w = sizeof(W) == 4 ? 22.18070977791825 : 44.3614195558365;
    const double dn = static_cast<double>(n);
    // L is the natural logarithm of the result, from x = m · W^t; its size picks one of the three
    // ways below.
    const double L = -(static_cast<double>(t) * log_w + std::log(m)) / dn;
    // The result is within about 2^-16 of 1, where forming it as one double would drop the low
    // digits of its distance from 1. expm1 keeps them, and the sum with an exact 1 is taken in two
    // words.
    if (std::fabs(L) < 0x1p-16) {
        T2.set_double(0, std::expm1(L));
        T1.words = T1.buffer;
        T1.set_word(1);
        y.set_add(2, default_context(), T1, T2);
        return;
    }
    // The result still fits the range of a double, whose largest value has a logarithm near
    // 709.78, so logarithm and exponential can run in double-double. x.to_dd() sets t anew and
    // must therefore stand in a statement before t is used.
    if (std::fabs(L) < 709.0895657128241) {
        const DoubleDouble md = x.to_dd(t);
        DoubleDouble s = dd_add(dd_log(md), dd_mul(dd_of_i64(t), log_word<W>()));
        s = dd_divide(DoubleDouble{-s.lo, -s.hi}, dd_from_u64(n));
        y.set_dd(0, dd_exp_helper(s));
        return;
    }
    // Far from 1: whole n-th parts of the word exponent go into the result's.
    const int64_t minus_t = -t;
    // The result is m^(-1/n) · W^(-t/n), with -t = q·n + r. For n = 3 and t = 1000, q = -333 and r
    // = -1: the word exponent takes -333 and only W^(-1/3) goes through pow, which could not hold
    // the whole power. A degree above INT64_MAX would turn negative in the cast, so there q stays
    // 0 and r carries everything.
    int64_t q = 0, r = minus_t;
    if (uint64_t(n) <= uint64_t(INT64_MAX)) {
        q = minus_t / static_cast<int64_t>(n);
        r = minus_t % static_cast<int64_t>(n);
    }
    const double v = std::pow(m, -1.0 / dn) * std::pow(2.0, word_bits<W> * static_cast<double>(r) / dn);
    y.set_double(q, v);
}

}  // namespace

// ---- shared with the far-memory root ----

template <typename W>
void check_root_degree(const char* name, W n) {
    if (n == 0) throw_invalid_parameters(name, "Root degree must be at least 1.");
    // The bound itself passes: with 32-bit words 2147483648 is accepted and 2147483649 raises.
    if (n > (W(1) << (word_bits<W> - 1))) throw_invalid_parameters(name, "Root degree is too large.");
}

template <typename W>
W degree_reciprocal_word(W n) {
    // Degree 1 also answers 0, since 2^w does not fit a word; the caller then divides by 1.
    if (n < 2 || (n & (n - 1)) != 0) return 0;
    // 2^w itself cannot be written in W, so half of it is divided and the quotient doubled. This
    // is exact for a power of two up to 2^(w-1), where it gives 1 · 2 = 2.
    return static_cast<W>((W(1) << (word_bits<W> - 1)) / n * 2);
}

template <typename W>
RootWindowTop root_window_top(W a, W b) {
    constexpr W ones = static_cast<W>(~W(0));
    // The difference wraps, so 1 and all ones mean neighbours, but they also arise across the
    // word's end: a = 0, b = all ones gives step 1. The tests on a and b keep those two pairs out
    // of `difference` and leave them to the cases below.
    const W step = static_cast<W>(a - b);
    if (step == 0 || (step == 1 && a != 0) || (step == ones && b != 0)) return RootWindowTop::difference;
    if (a == ones && b == 0) return RootWindowTop::product_below;
    if (a == 0 && b == ones) return RootWindowTop::estimate_below;
    return RootWindowTop::diverged;
}

#define KVP_ROOT_SHARED(W)                              \
    template void check_root_degree<W>(const char*, W); \
    template W degree_reciprocal_word<W>(W);            \
    template RootWindowTop root_window_top<W>(W, W);

// The templates are defined here and only declared in the header, so both word sizes must be
// instantiated for other sources to link.
KVP_ROOT_SHARED(uint32_t)
KVP_ROOT_SHARED(uint64_t)

#undef KVP_ROOT_SHARED

// ---- layouts ----

template <typename W>
void plan_nth_root_base_memory(NthRootBaseLayout<W>& record, uint64_t m) {
    using U = LayoutUnits<W>;
    // For m = 10 this gives p = 12, words = 16 and t = 9; t is the same figure as nth_root_half(p)
    // in both of its cases.
    record.p = m + 2;
    record.tds = 1;
    record.words = m + 6;
    static_cast<SquareScratch&>(record) = plan_square_scratch<W>(record.p, 1);
    record.t = record.p > 8 ? record.p / 2 + 3 : m + 1;
    record.y1_words = U::round_words(record.t + 2);
    record.y2_words = U::round_words(m + 4);
    // A kernel run at 9 words raises its estimate to a power at 11 words,
    // which needs 15.
    record.result_words = m + 5;
    record.temp_words = record.y1_words + record.y2_words;
    record.scratch_bytes = round_up_64(std::max(newton_product_bytes<W>(m + 8, 1), record.square_bytes));
}

namespace {

// The root's step in memory as a planning run at the top precision: its
// destination, the two temporaries it cuts (the levels below rotate through
// them and the destination, each within its room) and the scratch of the
// power and the windowed product; it computes nothing. Both forms hold the
// same memory.
template <typename W>
class NthRootPlanning {
public:
    struct Input {};

    // The record must already hold its base plan, its task count and the figures of the squares:
    // the calls below read them and take maxima against them.
    explicit NthRootPlanning(NthRootLayout<W>& record) : record_(record) {}

    void destination(uint64_t words) { record_.result_words = std::max(words, record_.base.result_words); }
    // Counts this level's temporaries only and does not descend. The maxima with the base plan
    // keep room for the kernel's levels when n is small.
    Input estimate(W, Input, uint64_t, NthRootRoom room) {
        using U = LayoutUnits<W>;
        const NthRootBaseLayout<W>& base = record_.base;
        record_.y1_words = std::max(U::round_words(room.estimate_words), base.y1_words);
        record_.y2_words = std::max(U::round_words(room.residual_words), base.y2_words);
        record_.temp_words = std::max(U::round_words(room.estimate_words) + U::round_words(room.residual_words),
                                      base.temp_words);
        return {};
    }
    // The power's squares at p, then the windowed product of `reach` words.
    Input residual(W, Input, Input, uint64_t, uint64_t, uint64_t, uint64_t reach) {
        // The power and the windowed product use the scratch in turn, so the larger of the two
        // counts, not their sum.
        record_.scratch_bytes =
            std::max(round_up_64(std::max(newton_product_bytes<W>(reach, record_.tds), record_.square_bytes)),
                     record_.base.scratch_bytes);
        return {};
    }
    // The sums, quotients and the correction's product run in the memory
    // counted above.
    Input difference(const auto&...) const { return {}; }
    // The remaining operations accept whatever arguments the step passes and ignore them; the
    // tests among them return fixed answers, as there is no number to look at.
    Input quotient(const auto&...) const { return {}; }
    void subtract(const auto&...) const {}
    bool is_zero(const auto&...) const { return false; }
    void exact(const auto&...) const {}
    NewtonEstimate classify(const auto&...) const { return NewtonEstimate::under; }
    Input correction(const auto&...) const { return {}; }
    void combine(const auto&...) const {}

private:
    NthRootLayout<W>& record_;
};

}  // namespace

template <typename W>
void plan_nth_root_memory(NthRootLayout<W>& record, uint64_t n, uint64_t tds) {
    plan_nth_root_base_memory<W>(record.base, 10);
    record.p = n;
    record.tds = tds;
    record.words = n + 4;
    // The squares' figures, like the base plan and tds above, have to be set before the step runs,
    // because residual() and destination() read them.
    static_cast<SquareScratch&>(record) = plan_square_scratch<W>(n, tds);
    NthRootPlanning<W> s(record);
    // The degree does not influence the sizes, so 1 stands for all degrees.
    inv_nth_root_step(s, W(1), typename NthRootPlanning<W>::Input{}, n);
}

template <typename W>
void plan_swap_nth_root_memory(SwapNthRootLayout<W>& record, const SwapContext& context, uint64_t n) {
    constexpr uint64_t w = LayoutUnits<W>::word_bytes;
    plan_swap_square2_memory<W>(record.square, context, n);
    record.result_words = n + 2;
    const uint64_t d = nth_root_half(n);
    const uint64_t q = d + 2;

    const uint64_t kernel_bytes = swap_kernel_bytes<NthRootLayout<W>>(&plan_nth_root_memory<W>, context);
    // The stages follow one another, so ram and far are maxima over them; within a stage the
    // numbers kept in far memory are added to the scratch of its operation. For n = 100, d = 53
    // and q = 55: the first product has 161 words beside 158 words of numbers, the second 112
    // words beside 112.
    record.ram = std::max(kernel_bytes, record.square.ram);
    record.far = record.square.far + w * q;

    const FarProductFigures f1 = far_inplace_figures<W>(context, d + n + 8);
    record.ram = std::max(record.ram, f1.memory);
    record.far = std::max(record.far, f1.far + w * (n + 3 + q));

    const FarProductFigures f2 = far_inplace_figures<W>(context, 2 * d + 6);
    record.ram = std::max(record.ram, f2.memory);
    record.far = std::max(record.far, f2.far + w * (2 * d + 6));
}

#define KVP_NTH_ROOT_LAYOUTS(W)                                                                                 \
    template void plan_nth_root_base_memory<W>(NthRootBaseLayout<W>&, uint64_t);                                \
    template void plan_nth_root_memory<W>(NthRootLayout<W>&, uint64_t, uint64_t);                               \
    template void plan_swap_nth_root_memory<W>(SwapNthRootLayout<W>&, const SwapContext&, uint64_t);

KVP_NTH_ROOT_LAYOUTS(uint32_t)
KVP_NTH_ROOT_LAYOUTS(uint64_t)

#undef KVP_NTH_ROOT_LAYOUTS

// ---- kernel ----

template <typename W>
void InvNthRootFloat_BigFloatR_E<W>::run(const ComputeContext& context, BigFloat<W>& y, W n, const BigFloat<W>& x,
                                         uint64_t p, BigFloat<W>& T1, BigFloat<W>& T2) const {
    if (p == 0) {
        // Every kernel run reaches this point before it computes anything, since each level first
        // calls the one below; a bad degree is thus caught before the first power.
        check_root_degree(kKernelName, n);
        start_value(y, n, x, T1, T2);
        return;
    }
    // From p = 9 the precisions are 7, 6, 5 and so on down to 0: up to 8 words each level gains a
    // single word.
    const uint64_t h = nth_root_half(p);
    // The level below writes T1 and is free to use T2 and y, whose contents do not matter yet. x
    // is read at every level and must not share memory with any of the three.
    run(context, T1, n, x, h, T2, y);
    T1.truncate(h);
    // The degree is widened before the addition, which keeps the sum from depending on the width
    // of W. At p = 9 the power runs at 11 words, within the 12 it was planned for.
    power.run(context, nullptr, y, T1, uint64_t(n) + 1, p + 2);
    T2.set_mul(p + 2, context, y, x);
    // The step is y0 - (x·y0^(n+1) - y0)/n. For x = 4, n = 2, y0 = 0.49: the product is 0.470596,
    // the difference -0.019404, its half -0.009702, and the result 0.499702 against the true 0.5.
    // The quotient only corrects the low part, so h words of it are enough.
    y.set_sub(p + 2, context, T2, T1);
    divide_by_degree(context, T2, y, n, h);
    y.set_sub(p + 2, context, T1, T2);
}

// ---- full precision ----

namespace {

template <typename W>
NthRootLayout<W> nth_root_layout(uint64_t p_max, uint64_t tds) {
    NthRootLayout<W> layout;
    plan_nth_root_memory<W>(layout, p_max, tds);
    return layout;
}

template <typename W>
std::string word_text(W w) {
    return std::to_string(static_cast<uint64_t>(w));
}

}  // namespace

// layout has to stay the first member declared in the class, because kernel and block_words are
// initialised from it.
template <typename W>
InvNthRootFloat_BigFloatR_P<W>::InvNthRootFloat_BigFloatR_P(uint64_t p_max, uint64_t tds)
    : layout(nth_root_layout<W>(p_max, tds)),
      kernel(layout.base.p),
      power(p_max, tds),
      block_words(layout.temp_words) {}

template <typename W>
uint64_t InvNthRootFloat_BigFloatR_P<W>::t1_words(uint64_t p) const {
    // Uses the same rounding and the same base minimum as the plan, so a run at a smaller p still
    // gives the kernel the room it expects.
    return std::max(LayoutUnits<W>::round_words(nth_root_room(p).estimate_words), layout.base.y1_words);
}

template <typename W>
uint64_t InvNthRootFloat_BigFloatR_P<W>::t2_words(uint64_t p) const {
    return std::max(LayoutUnits<W>::round_words(nth_root_room(p).residual_words), layout.base.y2_words);
}

template <typename W>
void InvNthRootFloat_BigFloatR_P<W>::run(const ComputeContext& context, StatusNode* node, BigFloat<W>& y, W n,
                                         const BigFloat<W>& x, uint64_t p, W* block, uint64_t words) const {
    LinearWordBuffer<W> buffer(block, words);
    BigFloat<W> T1 = buffer.cut_from_bottom(t1_words(p));
    BigFloat<W> T2 = buffer.cut_from_bottom(t2_words(p));
    // Parity only selects the name passed on to level(); the step's views look at n again to
    // choose their window.
    if (n & 1) {
        run_expanded(context, node, y, n, x, p, T1, T2);
    } else {
        run_factored(context, node, y, n, x, p, T1, T2);
    }
}

namespace {

// The multiplier of a level's windowed product, its scratch checked.
template <typename W>
void windowed_product(const ComputeContext& context, BigFloat<W>& Z, int64_t lo, int64_t hi, const BigFloat<W>& A,
                      const BigFloat<W>& B, uint64_t p, uint64_t length) {
    const NewtonProduct<W> M(context, length, 2);
    BigFloatTransformR::mul_rr_xx(M.transform_context(), M.multiplier(), M.work(), Z, lo, hi, M.buffer(0), A, p,
                                  M.buffer(1), B, p);
}

// The root's step on in-memory views: y the level's destination, T1 the
// estimate (the level below runs with the views rotated: T1, T2, y), T2
// the window and the quotients.
template <typename W>
struct NthRootViews {
    using Input = BigFloat<W>;

    const InvNthRootFloat_BigFloatR_P<W>& object;
    const char* name;
    const ComputeContext& context;
    StatusNode* node;
    BigFloat<W>& y;
    BigFloat<W>& T1;
    BigFloat<W>& T2;
    int64_t window = 0;  // the product's words from here up are not formed

    // The power checks y.
    void destination(uint64_t) const {}
    BigFloat<W>& estimate(W n, const BigFloat<W>& x, uint64_t h, NthRootRoom) {
        {
            NewtonStatus status(node, ColorString{'G', "0"});
            object.level(name, context, node, T1, n, x, h, T2, y);
        }
        T1.truncate(h);
        return T1;
    }
    // Must run before difference() and classify(), which read the `window` set here. y holds the
    // power only until the product is formed in T2; after that its words are free for the next
    // operation.
    BigFloat<W>& residual(W n, const BigFloat<W>& x, const BigFloat<W>& y0, uint64_t k, uint64_t p, uint64_t h,
                          uint64_t reach) {
        {
            NewtonStatus status(node, ColorString{'T', " 0P "});
            object.power.run(context, node, y, y0, k, p);
        }
        int64_t lo = -static_cast<int64_t>(p);
        if ((n & 1) != 0) {
            // x y is close to T1: its top h - 3 words are T1's and are not
            // formed.
            const int64_t top = x.magnitude() + y.magnitude();
            // With p = 100 and h = 53 the words from top - 100 up to top - 50 are formed, half of
            // the full precision. The even form covers the same count, from -100 up to -50.
            window = top - static_cast<int64_t>(h) + 3;
            lo += top;
        } else {
            // x y is close to 1: its words from position -1 down to -half
            // are cancelled ones or zeros and are not formed.
            window = -static_cast<int64_t>(p / 2);
        }
        NewtonStatus status(node, " 1M ", product_digits<W>(h));
        windowed_product(context, T2, lo, window, y, x, p, reach);
        return T2;
    }
    // Word window - 1 of the two agrees, or a borrow or carry from below
    // reaches it: by one unit inside the word, or across it to the unformed
    // words.
    BigFloat<W>& difference(const BigFloat<W>& P, const BigFloat<W>& y0, uint64_t h) {
        // A copy of the view is cut, so y0 keeps its own extent for the subtraction that ends the
        // level.
        BigFloat<W> Yc = y0;
        Yc.cut_to_window(context, window);
        const W a = P.word_at(window - 1), b = Yc.word_at(window - 1);
        switch (root_window_top(a, b)) {
            case RootWindowTop::difference:
                y.set_sub(h + 3, context, P, Yc);
                break;
            // The product is below the estimate, as 49 is below 50 when only the last digit is
            // seen: 9 over 0. The difference then has the sign opposite to y0's; in the mirrored
            // case below it has the sign of y0.
            case RootWindowTop::product_below:
                y.set_rsub(h + 3, context, Yc, P, window, y0.sign == 0 ? 1 : 0);
                break;
            case RootWindowTop::estimate_below:
                y.set_rsub(h + 3, context, P, Yc, window, y0.sign);
                break;
            // The two values should agree near the window's top; other words there mean that the
            // estimate is not accurate enough for the unformed words to be left out.
            case RootWindowTop::diverged:
                throw AlgorithmFailedException(name, "Convergence Failure:\n    topA = " + word_text(a) +
                                                         "\n    topB = " + word_text(b));
        }
        return y;
    }
    // T2 can be overwritten, since the window it held has already gone into the difference in y.
    BigFloat<W>& quotient(const BigFloat<W>& D, W n, uint64_t h) {
        NewtonStatus status(node, ColorString{'T', " 2D "});
        divide_by_degree(context, T2, D, n, h);
        return T2;
    }
    void subtract(const BigFloat<W>& y0, const BigFloat<W>& q, uint64_t p) { y.set_sub(p, context, y0, q); }
    bool is_zero(const BigFloat<W>& P) const { return P.length == 0; }
    void exact(const BigFloat<W>& y0, uint64_t p) { y.set_BigFloat(p, context, y0); }
    // The word below the cancelled ones or zeros tells an under-estimate (x
    // y^n below 1) from an over-estimate; P becomes |1 - x y^n|.
    NewtonEstimate classify(BigFloat<W>& P, uint64_t h) {
        // The window is changed in place to a magnitude, so the sign of the error survives only in
        // the returned estimate, which correction() and combine() need.
        return extract_residual(name, context, P, ResidualForm{window - 1, false, window}, h);
    }
    BigFloat<W>& correction(const BigFloat<W>& P, const BigFloat<W>& y0, W n, uint64_t h, NewtonEstimate e) {
        const bool under = e == NewtonEstimate::under;
        {
            NewtonStatus status(node, under ? " U2M " : " O2M ", product_digits<W>(h));
            // For x = 4, n = 2, y0 = 0.49: x·y0^2 = 0.9604, P = 0.0396, y0·P = 0.019404, and half
            // of it, 0.009702, is added to y0 for 0.499702, the same step as in the odd form. The
            // quotient replaces P in T2, which is spent once the product is in y.
            y.set_mul(h, context, y0, P);
        }
        NewtonStatus status(node, ColorString{'T', under ? " U3D " : " O3D "});
        divide_by_degree(context, T2, y, n, h);
        return T2;
    }
    void combine(const BigFloat<W>& y0, const BigFloat<W>& d, uint64_t p, NewtonEstimate e) {
        newton_combine(context, y, y0, d, p, e);
    }
};

}  // namespace

template <typename W>
void InvNthRootFloat_BigFloatR_P<W>::level(const char* name, const ComputeContext& context, StatusNode* node,
                                           BigFloat<W>& y, W n, const BigFloat<W>& x, uint64_t p, BigFloat<W>& T1,
                                           BigFloat<W>& T2) const {
    // Runs at each level, so the exceptions carry the name of the form that was started.
    check_newton_plan(name, context, layout.tds, layout.p, p);
    check_root_degree(name, n);
    if (p <= 9) {
        // The kernel's power and scratch are planned for one task. The task count is changed in a
        // copy, so the caller's context keeps its own.
        ComputeContext single = context;
        single.tasks = 1;
        kernel.run(single, y, n, x, p, T1, T2);
        return;
    }
    // The step calls back into level() through estimate() with T1, T2 and y in the roles of y, T1
    // and T2. From p = 100 the half precisions are 53, 29, 17, 11 and 8, the last one going to the
    // kernel.
    NthRootViews<W> s{*this, name, context, node, y, T1, T2};
    inv_nth_root_step(s, n, x, p);
}

template <typename W>
void InvNthRootFloat_BigFloatR_P<W>::run_expanded(const ComputeContext& context, StatusNode* node, BigFloat<W>& y,
                                                  W n, const BigFloat<W>& x, uint64_t p, BigFloat<W>& T1,
                                                  BigFloat<W>& T2) const {
    level("InvNthRootFloat_BigFloatR_P::run_expanded()", context, node, y, n, x, p, T1, T2);
}

template <typename W>
void InvNthRootFloat_BigFloatR_P<W>::run_factored(const ComputeContext& context, StatusNode* node, BigFloat<W>& y,
                                                  W n, const BigFloat<W>& x, uint64_t p, BigFloat<W>& T1,
                                                  BigFloat<W>& T2) const {
    level("InvNthRootFloat_BigFloatR_P::run_factored()", context, node, y, n, x, p, T1, T2);
}

// These definitions satisfy the extern template declarations of the header; another word type
// would need a line in both places.
template class InvNthRootFloat_BigFloatR_E<uint32_t>;
template class InvNthRootFloat_BigFloatR_E<uint64_t>;
template class InvNthRootFloat_BigFloatR_P<uint32_t>;
template class InvNthRootFloat_BigFloatR_P<uint64_t>;

}  // namespace kvp
