#include "functions/newton/invsqrt.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "core/exceptions.h"
#include "functions/newton/invsqrt_step.h"
#include "functions/newton/kept_product.h"
#include "functions/newton/newton_framework.h"
#include "functions/newton/progress_step.h"
#include "transforms/float_transform_frontends.h"

namespace kvp {

// ---- layouts ----

template <typename W>
void plan_invsqrt_kernel_memory(InvsqrtKernelLayout<W>& record, uint64_t e) {
    plan_kernel_level<W>(record, e, 1, e + 4, e + 7, e + 8);
}

// The float form's residual x·Y² takes the argument's words up to the
// product's reach, 2e + 6 of them with a long argument.
template <typename W>
void plan_invsqrt_float_kernel_memory(InvsqrtKernelLayout<W>& record, uint64_t e) {
    plan_kernel_level<W>(record, e, 1, e + 4, e + 7, std::max(e + 8, 2 * e + 6));
}

namespace {

// The inverse square root's steps in memory as a planning run: each step
// counts what it holds (cuts of the workspace, the destination, product
// scratch) and computes nothing. Both outcomes of a residual hold the same
// memory; the two operands differ in the product that forms the residual.
template <typename W>
class InvsqrtPlanning {
public:
    struct Input {};

    InvsqrtPlanning(const InvsqrtKernelLayout<W>& kernel, uint64_t tds, bool is_float, uint64_t p)
        : kernel_(kernel), count_{NewtonLayout<W>{p, tds}}, is_float_(is_float) {}

    void destination(uint64_t words) { count_.hold_destination(words); }
    // The recursion at h runs into y0's room and in this level's
    // destination; below 10 words it is the kernel's.
    Input estimate(Input, uint64_t h, InvsqrtRoom room) {
        count_.hold_cut(room.estimate_words);
        count_.hold_cut(room.correction_words);
        count_.hold_inner(h > 9 ? count(kernel_, count_.figures.tds, is_float_, h)
                                : static_cast<const NewtonLayout<W>&>(kernel_));
        return {};
    }
    // The word's square: two spectra and the multiplier's work. Its plan
    // holds that product kWordSquarePlanWords longer than the run makes it.
    Input product(uint64_t length) {
        if (!is_float_) count_.hold_product(length + kWordSquarePlanWords);
        return {};
    }
    // The float squares without a kept spectrum and forms x·y0² through a
    // product of `reach` words; the square and the correction take less.
    Input residual(Input, Input, uint64_t, Input, uint64_t, uint64_t reach) {
        if (is_float_) count_.hold_product(reach);
        return {};
    }
    // The products and sums run in the memory counted above.
    bool is_zero(const auto&...) const { return false; }
    void exact(const auto&...) const {}
    NewtonEstimate classify(const auto&...) const { return NewtonEstimate::under; }
    void halve(const auto&...) const {}
    Input correction(const auto&...) const { return {}; }
    void combine(const auto&...) const {}

    // The figures of the step at p, its destination at least `destination`.
    static NewtonLayout<W> count(const InvsqrtKernelLayout<W>& kernel, uint64_t tds, bool is_float, uint64_t p,
                                 uint64_t destination = 0) {
        InvsqrtPlanning s(kernel, tds, is_float, p);
        s.destination(destination);
        invsqrt_step(s, Input{}, p);
        return s.count_.figures;
    }

private:
    static constexpr uint64_t kWordSquarePlanWords = 2;

    const InvsqrtKernelLayout<W>& kernel_;
    NewtonStepCount<W> count_;
    bool is_float_;
};

// A driver step counted at n, also below 10 words where the run takes the
// kernel alone, so that the record serves both; the caller's destination
// carries a 128-byte margin above the n + 4 words the step checks.
template <typename W>
void plan_invsqrt(InvsqrtLayout<W>& record, uint64_t n, uint64_t tds,
                  void (*plan_kernel)(InvsqrtKernelLayout<W>&, uint64_t), bool is_float) {
    record.p = n;
    record.tds = tds;
    plan_kernel(record.kernel, kernel_precision(n));
    fill_driver_record<W>(
        record, InvsqrtPlanning<W>::count(record.kernel, tds, is_float, n, n + 4 + LayoutUnits<W>::words_128),
        record.kernel);
}

}  // namespace

template <typename W>
void plan_newton_memory(InvsqrtLayout<W>& record, uint64_t n, uint64_t tds) {
    plan_invsqrt<W>(record, n, tds, &plan_invsqrt_kernel_memory<W>, false);
}

template <typename W>
void plan_newton_memory_ext(InvsqrtLayout<W>& record, uint64_t n, uint64_t tds) {
    plan_invsqrt<W>(record, n, tds, &plan_invsqrt_float_kernel_memory<W>, true);
}

template <typename W>
int plan_newton_memory_query(uint64_t* result_words, uint64_t* temp_words, uint64_t* scratch_bytes, uint64_t n,
                             uint64_t tds) {
    return layout_query<InvsqrtLayout<W>>(&plan_newton_memory<W>, result_words, temp_words, scratch_bytes, n, tds);
}

// Result n + 4 and temporaries n + 7 words in both forms.
template <typename W>
void plan_swap_memory(SwapInvsqrtLayout<W>& record, const SwapContext& context, uint64_t n) {
    record.p = n;
    record.context = context;
    plan_swap_level<W>(record, n + 4, n + 7, swap_kernel_bytes<InvsqrtLayout<W>>(&plan_newton_memory<W>, context),
                       far_inplace_figures<W>(context, n + 8));
}

// The float form has two far products; their far bytes add up.
template <typename W>
void plan_swap_invsqrt_float_memory(SwapInvsqrtLayout<W>& record, const SwapContext& context, uint64_t n) {
    record.p = n;
    record.context = context;
    const FarProductFigures f1 = far_product_figures<W>(context, n + 6);
    const FarProductFigures f2 = far_inplace_figures<W>(context, n + n / 2 + 9);
    plan_swap_level<W>(record, n + 4, n + 7, swap_kernel_bytes<InvsqrtLayout<W>>(&plan_newton_memory_ext<W>, context),
                       FarProductFigures{f1.far + f2.far, std::max(f1.memory, f2.memory)});
}

#define KVP_INVSQRT_LAYOUTS(W)                                                                                  \
    template void plan_invsqrt_kernel_memory<W>(InvsqrtKernelLayout<W>&, uint64_t);                             \
    template void plan_invsqrt_float_kernel_memory<W>(InvsqrtKernelLayout<W>&, uint64_t);                       \
    template void plan_newton_memory<W>(InvsqrtLayout<W>&, uint64_t, uint64_t);                                 \
    template void plan_newton_memory_ext<W>(InvsqrtLayout<W>&, uint64_t, uint64_t);                             \
    template int plan_newton_memory_query<W>(uint64_t*, uint64_t*, uint64_t*, uint64_t, uint64_t);              \
    template void plan_swap_memory<W>(SwapInvsqrtLayout<W>&, const SwapContext&, uint64_t);                     \
    template void plan_swap_invsqrt_float_memory<W>(SwapInvsqrtLayout<W>&, const SwapContext&, uint64_t);

KVP_INVSQRT_LAYOUTS(uint32_t)
KVP_INVSQRT_LAYOUTS(uint64_t)

#undef KVP_INVSQRT_LAYOUTS

// ---- the functions ----

namespace {

// sqrt(W): the odd half power of the seed's word exponent.
template <typename W>
constexpr double root_word = sizeof(W) == 8 ? 0x1p32 : 0x1p16;

// r = r/2 in place: one word down, then times W/2.
template <typename W>
void halve_residual(const ComputeContext& context, BigFloat<W>& r) {
    if (r.length == 0) return;
    r.exponent -= 1;
    r.mul_uW(context, static_cast<W>(W(1) << (8 * sizeof(W) - 1)));
}

// The kernel of both forms: `seed` sets T at precision 0, `residual(Y, p)`
// forms the product b·Y² (or x·Y²) into T at precision p.
//
// An over-estimate's r is every word of the product below the units word:
// the cut leaves the bound check of extract_residual something to test, so
// a step that has not converged is reported instead of being truncated.
template <typename W, typename Seed, typename Residual>
void invsqrt_kernel(const char* name, const ComputeContext& context, BigFloat<W>& T, uint64_t p, W* workspace,
                    uint64_t words, const Seed& seed, const Residual& residual) {
    T.check_capacity(name, p + 4);
    if (p == 0) {
        seed();
        return;
    }
    const uint64_t g = kernel_half(p);
    invsqrt_kernel(name, context, T, g, workspace, words, seed, residual);

    // Y and Z share one cut: the planned workspace of a small object holds
    // 2g + 5 words but not two separately rounded buffers.
    LinearWordBuffer<W> space(workspace, words);
    const BigFloat<W> YZ = space.cut_from_bottom(2 * g + 5);
    BigFloat<W> Y = BigFloat<W>::buffer_view(YZ, 0, g + 3);
    BigFloat<W> Z = BigFloat<W>::buffer_view(YZ, g + 3, g + 2);
    Y.set_BigFloat(g, context, T);

    residual(Y, p);
    const NewtonEstimate estimate = extract_residual(name, context, T, ResidualForm{0, true, 0}, g);
    halve_residual(context, T);
    Z.set_mul(g, context, T, Y);
    newton_combine(context, T, Y, Z, p, estimate);
}

// The inverse square root's steps on in-memory views, of a word b (X = W)
// or a float x (X = BigFloat<W>): the result in T, which first takes the
// residual; Y and Z cut from the workspace before the recursion, so a short
// workspace fails before any work. The recursion at h runs in T's buffer.
template <typename W, typename X>
struct InvsqrtViews {
    using Input = X;
    static constexpr bool is_word = std::is_same_v<X, W>;
    using Object = std::conditional_t<is_word, InvsqrtWord_BigFloatR<W>, InvsqrtFloat_BigFloatR<W>>;
    static constexpr const char* name = is_word ? "InvsqrtWord_BigFloatR::run()" : "InvsqrtFloat_BigFloatR::run()";

    // The float squares without a kept spectrum.
    struct Unkept {};
    using Product = std::conditional_t<is_word, KeptProduct<W>, Unkept>;

    const Object& object;
    const ComputeContext& context;
    StatusNode* status;
    BigFloat<W>& T;
    LinearWordBuffer<W> space;
    BigFloat<W> Y{}, Z{};
    int64_t window = 0;  // the residual's words from here up are not formed
    bool zero = false;

    void destination(uint64_t words) { T.check_capacity(name, words); }
    BigFloat<W>& estimate(const X& x, uint64_t h, InvsqrtRoom room) {
        Y = space.cut_from_bottom(room.estimate_words);
        Z = space.cut_from_bottom(room.correction_words);
        {
            NewtonStatus step(status, ColorString{'G', "0"});
            object.run(context, status, Y, x, h, T.buffer, T.capacity);
        }
        Y.truncate(h);
        return Y;
    }
    Product product(uint64_t length) {
        if constexpr (is_word) {
            return Product{NewtonProduct<W>(context, length, 2), {}};
        } else {
            return Product{};
        }
    }
    BigFloat<W>& residual(Product& P, const X& x, uint64_t p, const BigFloat<W>& y0, uint64_t h, uint64_t reach) {
        if constexpr (is_word) {
            // Y·Y·b is 1 within Y's precision: only the words below the
            // window's top are computed, and b times them carries into it and
            // above, which the cut removes.
            window = y0.exponent + 2 < 0 ? y0.exponent + 2 : 0;
            const NewtonProduct<W>& M = P.M;
            {
                NewtonStatus step(status, " 0S ", product_digits<W>(h));
                BigFloatTransformR::sqr_rx_xf<W>(M.transform_context(), M.multiplier(), M.work(), T,
                                                 2 * y0.exponent, window, M.buffer(1), y0, p, M.buffer(0), P.kept);
            }
            zero = T.length == 0;
            if (zero) return T;
            T.mul_uW(context, x);
            T.cut_to_window(context, window);
        } else {
            {
                NewtonStatus step(status, " 0S ", product_digits<W>(h));
                T.set_sqr(p, context, y0);
            }
            // x·Y² is 1 within Y's precision: the window ends two words above
            // the sentinel, below the leading 1.
            window = 2 - static_cast<int64_t>(h);
            NewtonStatus step(status, " 1M ", product_digits<W>(p));
            const NewtonProduct<W> M(context, reach, 2);
            BigFloatTransformR::mul_rr_xx<W>(M.transform_context(), M.multiplier(), M.work(), T,
                                             -static_cast<int64_t>(p), window, M.buffer(0), T, p, M.buffer(1), x, p);
            zero = T.length == 0;
        }
        return T;
    }
    bool is_zero(const BigFloat<W>&) const { return zero; }
    void exact(const BigFloat<W>& y0, uint64_t p) { T.set_BigFloat(p, context, y0); }
    NewtonEstimate classify(BigFloat<W>& r, uint64_t h) {
        return extract_residual(name, context, r, ResidualForm{window - 1, false, window}, h);
    }
    void halve(BigFloat<W>& r, NewtonEstimate) { halve_residual(context, r); }
    BigFloat<W>& correction(Product& P, const BigFloat<W>& r, uint64_t h, NewtonEstimate e) {
        const bool under = e == NewtonEstimate::under;
        if constexpr (is_word) {
            const NewtonProduct<W>& M = P.M;
            NewtonStatus step(status, under ? " U1M " : " O1M ", product_digits<W>(h));
            BigFloatTransformR::mul_rf_xf<W>(M.transform_context(), M.multiplier(), M.work(), Z, h, M.buffer(1), r,
                                             P.kept);
        } else {
            NewtonStatus step(status, under ? " U2M " : " O2M ", product_digits<W>(h));
            Z.set_mul(h, context, r, Y);
        }
        return Z;
    }
    void combine(const BigFloat<W>& y0, const BigFloat<W>& d, uint64_t p, NewtonEstimate e) {
        newton_combine(context, T, y0, d, p, e);
    }
};

template <typename W>
void fill_figures(InvsqrtFigures& f, const InvsqrtLayout<W>& plan, uint64_t p_max, uint64_t tds) {
    f.p_max = p_max;
    f.tds = tds;
    f.kernel_result_words = plan.kernel.result_words;
    f.kernel_workspace_words = plan.kernel.temp_words;
    f.kernel_scratch_bytes = plan.kernel.scratch_bytes;
    f.result_words = plan.result_words;
    f.workspace_words = plan.temp_words;
    f.scratch_bytes = plan.scratch_bytes;
}

// Both objects from their planner.
template <typename W, typename Object>
void fill_object(Object& object, void (*plan)(InvsqrtLayout<W>&, uint64_t, uint64_t), uint64_t p_max, uint64_t tds) {
    InvsqrtLayout<W> layout;
    plan(layout, p_max, tds);
    fill_figures<W>(object, layout, p_max, tds);
    object.kernel.p_max = layout.kernel.p;
}

// Both drivers: the checks, the kernel below 10 words, else the step.
template <typename W, typename X, typename Object>
void run_driver(const Object& object, const ComputeContext& context, StatusNode* status, BigFloat<W>& T, const X& x,
                uint64_t p, W* workspace, uint64_t words) {
    check_newton_plan(InvsqrtViews<W, X>::name, context, object.tds, object.p_max, p);
    if (p <= 9) {
        object.kernel.run(context, T, x, p, workspace, words);
        return;
    }
    InvsqrtViews<W, X> s{object, context, status, T, LinearWordBuffer<W>(workspace, words)};
    invsqrt_step(s, x, p);
}

}  // namespace

template <typename W>
void InvsqrtWord_BigFloatR_E<W>::run(const ComputeContext& context, BigFloat<W>& T, W b, uint64_t p, W* workspace,
                                     uint64_t words) const {
    const char* name = "InvsqrtWord_BigFloatR_E::run()";
    const auto seed = [&] {
        if (b == 0) throw ArithmeticException(name, "Divide by zero.");
        T.set_double(0, 1.0 / std::sqrt(static_cast<double>(b)));
        // An exact seed (b = 1, 4, ...) must not count its low zero words
        // towards the length that decides the perturbation.
        T.drop_low_zeros();
    };
    const auto residual = [&](const BigFloat<W>& Y, uint64_t q) {
        T.set_sqr(q, context, Y);
        T.mul_uW(context, b);
    };
    invsqrt_kernel(name, context, T, p, workspace, words, seed, residual);
}

template <typename W>
void InvsqrtFloat_BigFloatR_E<W>::run(const ComputeContext& context, BigFloat<W>& T, const BigFloat<W>& x,
                                      uint64_t p, W* workspace, uint64_t words) const {
    const char* name = "InvsqrtFloat_BigFloatR_E::run()";
    const auto seed = [&] {
        if (x.length == 0) throw ArithmeticException(name, "Divide by zero.");
        if (x.sign == 0) throw ArithmeticException(name, "Square root of negative number.");
        x.check_normalization();
        int64_t e = 0;
        const double s = std::sqrt(x.to_double(e));
        // x = d·W^e: 1/sqrt(x) = W^(-e/2)/sqrt(d), an odd -e taking sqrt(W)
        // into the mantissa.
        const int64_t k = -e;
        if (k % 2 == 0) {
            T.set_double(k / 2, 1.0 / s);
        } else {
            T.set_double((k - 1) / 2, root_word<W> / s);
        }
        T.drop_low_zeros();
    };
    const auto residual = [&](const BigFloat<W>& Y, uint64_t q) {
        T.set_sqr(q, context, Y);
        TransformHelper<W>::mul_BigFloat(context, T, q, T, x);
    };
    invsqrt_kernel(name, context, T, p, workspace, words, seed, residual);
}

template <typename W>
InvsqrtWord_BigFloatR<W>::InvsqrtWord_BigFloatR(uint64_t p_max_in, uint64_t tds_in) {
    fill_object<W>(*this, &plan_newton_memory<W>, p_max_in, tds_in);
}

template <typename W>
void InvsqrtWord_BigFloatR<W>::run(const ComputeContext& context, StatusNode* status, BigFloat<W>& T, W b,
                                   uint64_t p, W* workspace, uint64_t words) const {
    run_driver<W, W>(*this, context, status, T, b, p, workspace, words);
}

template <typename W>
InvsqrtFloat_BigFloatR<W>::InvsqrtFloat_BigFloatR(uint64_t p_max_in, uint64_t tds_in) {
    fill_object<W>(*this, &plan_newton_memory_ext<W>, p_max_in, tds_in);
}

template <typename W>
void InvsqrtFloat_BigFloatR<W>::run(const ComputeContext& context, StatusNode* status, BigFloat<W>& T,
                                    const BigFloat<W>& x, uint64_t p, W* workspace, uint64_t words) const {
    run_driver<W, BigFloat<W>>(*this, context, status, T, x, p, workspace, words);
}

template <typename W>
void InvsqrtFloat_BigFloatR<W>::large(const ComputeContext& context, ConsoleStatus* sink, BigFloat<W>& T,
                                      const BigFloat<W>& x, uint64_t p, W* workspace, uint64_t words) const {
    const ProgressStep step(context, sink, "Large Invsqrt...", "Large Invsqrt...");
    const QuietStatus iterating(step.node(), ColorString{'w', "Iterating: "});
    run(context, step.node(), T, x, p, workspace, words);
}

template <typename W>
void InvsqrtFloat_BigFloatR<W>::spawn(const ComputeContext& context, ConsoleStatus* sink, BigFloat<W>& T,
                                      const BigFloat<W>& x, uint64_t p, const AlignedBufferC& buffer) const {
    run_spawned<W>(buffer, workspace_words, context, [&](const ComputeContext& c, W* workspace) {
        large(c, sink, T, x, p, workspace, workspace_words);
    });
}

template <typename W>
int invsqrt_word_BigFloat(const ComputeContext& context, BigFloat<W>& T, W b, uint64_t p, W* workspace,
                          uint64_t workspace_words) {
    const InvsqrtWord_BigFloatR<W> object(p, context.tasks);
    object.run(context, nullptr, T, b, p, workspace, workspace_words);
    return 0;
}

template struct InvsqrtWord_BigFloatR_E<uint32_t>;
template struct InvsqrtWord_BigFloatR_E<uint64_t>;
template struct InvsqrtFloat_BigFloatR_E<uint32_t>;
template struct InvsqrtFloat_BigFloatR_E<uint64_t>;
template class InvsqrtWord_BigFloatR<uint32_t>;
template class InvsqrtWord_BigFloatR<uint64_t>;
template class InvsqrtFloat_BigFloatR<uint32_t>;
template class InvsqrtFloat_BigFloatR<uint64_t>;
template int invsqrt_word_BigFloat<uint32_t>(const ComputeContext&, BigFloat<uint32_t>&, uint32_t, uint64_t,
                                             uint32_t*, uint64_t);
template int invsqrt_word_BigFloat<uint64_t>(const ComputeContext&, BigFloat<uint64_t>&, uint64_t, uint64_t,
                                             uint64_t*, uint64_t);

}  // namespace kvp
