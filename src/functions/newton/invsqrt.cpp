#include "functions/newton/invsqrt.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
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

// The two inverse square roots differ in their kernels' products and in the
// length of the full-precision product.
template <typename W>
void plan_invsqrt(InvsqrtLayout<W>& record, uint64_t n, uint64_t tds,
                  void (*plan_kernel)(InvsqrtKernelLayout<W>&, uint64_t), uint64_t product_length) {
    record.p = n;
    record.tds = tds;
    plan_kernel(record.kernel, kernel_precision(n));
    plan_driver_level<W>(record, record.kernel, n + 4, n / 2 + 5, n / 2 + 3, product_length);
}

}  // namespace

template <typename W>
void plan_newton_memory(InvsqrtLayout<W>& record, uint64_t n, uint64_t tds) {
    plan_invsqrt<W>(record, n, tds, &plan_invsqrt_kernel_memory<W>, n + 8);
}

template <typename W>
void plan_newton_memory_ext(InvsqrtLayout<W>& record, uint64_t n, uint64_t tds) {
    plan_invsqrt<W>(record, n, tds, &plan_invsqrt_float_kernel_memory<W>, n + n / 2 + 9);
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
void halve(const ComputeContext& context, BigFloat<W>& r) {
    if (r.length == 0) return;
    r.exponent -= 1;
    r.mul_uW(context, static_cast<W>(W(1) << (8 * sizeof(W) - 1)));
}

// T = Y + Z after an under-estimate, Y - Z after an over-estimate, then the
// final unit.
template <typename W>
void combine(const ComputeContext& context, BigFloat<W>& T, const BigFloat<W>& Y, const BigFloat<W>& Z, uint64_t p,
             NewtonEstimate estimate) {
    if (estimate == NewtonEstimate::under) {
        T.set_add(p, context, Y, Z);
    } else {
        T.set_sub(p, context, Y, Z);
    }
    newton_perturb(T, p);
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
    halve(context, T);
    Z.set_mul(g, context, T, Y);
    combine(context, T, Y, Z, p, estimate);
}

// The start of both drivers: the checks, the kernel below 10 words, and Y
// at half precision h by the driver itself in T's buffer (`recurse(Y, h)`),
// cut to its top h + 2 words. Y and Z are cut before the recursion, so a
// short workspace fails before any work. Returns false when the kernel has
// finished the run.
template <typename W, class Kernel, class Recurse>
bool start_driver(const char* name, const InvsqrtFigures& plan, const ComputeContext& context, StatusNode* status,
                  BigFloat<W>& T, uint64_t p, W* workspace, uint64_t words, BigFloat<W>& Y, BigFloat<W>& Z,
                  const Kernel& kernel, const Recurse& recurse) {
    check_newton_plan(name, context, plan.tds, plan.p_max, p);
    if (p <= 9) {
        kernel();
        return false;
    }
    const uint64_t c = p / 2, h = c + 1;
    T.check_capacity(name, p + 4);
    LinearWordBuffer<W> space(workspace, words);
    Y = space.cut_from_bottom(c + 5);
    Z = space.cut_from_bottom(c + 3);
    {
        NewtonStatus step(status, ColorString{'G', "0"});
        recurse(Y, h);
    }
    Y.truncate(h);
    return true;
}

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
    InvsqrtLayout<W> plan;
    plan_newton_memory<W>(plan, p_max_in, tds_in);
    fill_figures<W>(*this, plan, p_max_in, tds_in);
    kernel.p_max = plan.kernel.p;
}

template <typename W>
void InvsqrtWord_BigFloatR<W>::run(const ComputeContext& context, StatusNode* status, BigFloat<W>& T, W b,
                                   uint64_t p, W* workspace, uint64_t words) const {
    const char* name = "InvsqrtWord_BigFloatR::run()";
    BigFloat<W> Y{}, Z{};
    const bool driver = start_driver<W>(
        name, *this, context, status, T, p, workspace, words, Y, Z,
        [&] { kernel.run(context, T, b, p, workspace, words); },
        [&](BigFloat<W>& estimate, uint64_t h) { run(context, status, estimate, b, h, T.buffer, T.capacity); });
    if (!driver) return;
    const uint64_t h = p / 2 + 1;

    // Y·Y·b is 1 within Y's precision: only the words below a are computed,
    // and b times them carries into a and above, which the cut removes.
    const int64_t a = Y.exponent + 2 < 0 ? Y.exponent + 2 : 0;
    const NewtonProduct<W> M(context, p + 6, 2);
    BigFloatTransformR kept;
    {
        NewtonStatus step(status, " 0S ", product_digits<W>(h));
        BigFloatTransformR::sqr_rx_xf<W>(M.transform_context(), M.multiplier(), M.work(), T, 2 * Y.exponent, a,
                                         M.buffer(1), Y, p, M.buffer(0), kept);
    }
    if (T.length == 0) {
        T.set_BigFloat(p, context, Y);
        return;
    }
    T.mul_uW(context, b);
    T.cut_to_window(context, a);
    const NewtonEstimate estimate = extract_residual(name, context, T, ResidualForm{a - 1, false, a}, h);
    halve(context, T);
    {
        NewtonStatus step(status, estimate == NewtonEstimate::under ? " U1M " : " O1M ", product_digits<W>(h));
        BigFloatTransformR::mul_rf_xf<W>(M.transform_context(), M.multiplier(), M.work(), Z, h, M.buffer(1), T, kept);
    }
    combine(context, T, Y, Z, p, estimate);
}

template <typename W>
InvsqrtFloat_BigFloatR<W>::InvsqrtFloat_BigFloatR(uint64_t p_max_in, uint64_t tds_in) {
    InvsqrtLayout<W> plan;
    plan_newton_memory_ext<W>(plan, p_max_in, tds_in);
    fill_figures<W>(*this, plan, p_max_in, tds_in);
    kernel.p_max = plan.kernel.p;
}

template <typename W>
void InvsqrtFloat_BigFloatR<W>::run(const ComputeContext& context, StatusNode* status, BigFloat<W>& T,
                                    const BigFloat<W>& x, uint64_t p, W* workspace, uint64_t words) const {
    const char* name = "InvsqrtFloat_BigFloatR::run()";
    BigFloat<W> Y{}, Z{};
    const bool driver = start_driver<W>(
        name, *this, context, status, T, p, workspace, words, Y, Z,
        [&] { kernel.run(context, T, x, p, workspace, words); },
        [&](BigFloat<W>& estimate, uint64_t h) { run(context, status, estimate, x, h, T.buffer, T.capacity); });
    if (!driver) return;
    const uint64_t h = p / 2 + 1;
    {
        NewtonStatus step(status, " 0S ", product_digits<W>(h));
        T.set_sqr(p, context, Y);
    }
    // x·Y² is 1 within Y's precision: the window ends two words above the
    // sentinel, below the leading 1.
    const int64_t top = 2 - static_cast<int64_t>(h);
    {
        NewtonStatus step(status, " 1M ", product_digits<W>(p));
        const NewtonProduct<W> M(context, h + p + 8, 2);
        BigFloatTransformR::mul_rr_xx<W>(M.transform_context(), M.multiplier(), M.work(), T,
                                         -static_cast<int64_t>(p), top, M.buffer(0), T, p, M.buffer(1), x, p);
    }
    if (T.length == 0) {
        T.set_BigFloat(p, context, Y);
        return;
    }
    const NewtonEstimate estimate = extract_residual(name, context, T, ResidualForm{top - 1, false, top}, h);
    halve(context, T);
    {
        NewtonStatus step(status, estimate == NewtonEstimate::under ? " U2M " : " O2M ", product_digits<W>(h));
        Z.set_mul(h, context, T, Y);
    }
    combine(context, T, Y, Z, p, estimate);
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
    ComputeContext run_context;
    W* workspace = spawn_workspace<W>(buffer, workspace_words, context, run_context);
    large(run_context, sink, T, x, p, workspace, workspace_words);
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
