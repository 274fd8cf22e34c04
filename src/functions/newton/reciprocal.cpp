#include "functions/newton/reciprocal.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/raise.h"
#include "functions/newton/kept_product.h"
#include "functions/newton/newton_framework.h"
#include "functions/newton/reciprocal_step.h"
#include "transforms/float_transform_frontends.h"

namespace kvp {

// ---- layouts ----

template <typename W>
void plan_reciprocal_kernel_memory(ReciprocalKernelLayout<W>& record, uint64_t e, uint64_t tds) {
    plan_kernel_level<W>(record, e, tds, e + 3, e + 6, e + 8);
}

namespace {

// The reciprocal's steps in memory as a planning run: each step counts what
// it holds (cuts of the workspace, the destination, product scratch) and
// computes nothing. Both outcomes of a residual hold the same memory.
template <typename W>
class ReciprocalPlanning {
public:
    struct Input {};

    ReciprocalPlanning(const ReciprocalKernelLayout<W>& kernel, uint64_t tds, uint64_t p)
        : kernel_(kernel), count_{NewtonLayout<W>{p, tds}} {}

    void destination(uint64_t words) { count_.hold_destination(words); }
    // The recursion at h runs into y0's room and in this level's
    // destination; below 10 words it is the kernel's.
    Input estimate(Input, uint64_t h, ReciprocalRoom room) {
        count_.hold_cut(room.estimate_words);
        count_.hold_cut(room.correction_words);
        count_.hold_inner(h > 9 ? count(kernel_, count_.figures.tds, h)
                                : static_cast<const NewtonLayout<W>&>(kernel_));
        return {};
    }
    // Two spectra and the multiplier's work.
    Input product(uint64_t length) {
        count_.hold_product(length);
        return {};
    }
    // The products and sums run in the memory counted above.
    Input residual(const auto&...) const { return {}; }
    bool is_zero(const auto&...) const { return false; }
    void exact(const auto&...) const {}
    NewtonEstimate classify(const auto&...) const { return NewtonEstimate::under; }
    Input correction(const auto&...) const { return {}; }
    void combine(const auto&...) const {}

    // The figures of the step at p, its destination at least `destination`.
    static NewtonLayout<W> count(const ReciprocalKernelLayout<W>& kernel, uint64_t tds, uint64_t p,
                                 uint64_t destination = 0) {
        ReciprocalPlanning s(kernel, tds, p);
        s.destination(destination);
        reciprocal_step(s, Input{}, p);
        return s.count_.figures;
    }

private:
    const ReciprocalKernelLayout<W>& kernel_;
    NewtonStepCount<W> count_;
};

}  // namespace

// A driver step counted at n, also below 10 words where the run takes the
// kernel alone, so that the record serves both; the caller's destination
// carries a 128-byte margin above the n + 3 words the step checks.
template <typename W>
void plan_newton_memory_b(ReciprocalLayout<W>& record, uint64_t n, uint64_t tds) {
    record.p = n;
    record.tds = tds;
    plan_reciprocal_kernel_memory<W>(record.kernel, kernel_precision(n), tds);
    fill_driver_record<W>(
        record, ReciprocalPlanning<W>::count(record.kernel, tds, n, n + 3 + LayoutUnits<W>::words_128), record.kernel);
}

template <typename W>
int plan_newton_memory_b_query(uint64_t* result_words, uint64_t* temp_words, uint64_t* scratch_bytes, uint64_t n,
                               uint64_t tds) {
    return layout_query<ReciprocalLayout<W>>(&plan_newton_memory_b<W>, result_words, temp_words, scratch_bytes, n, tds);
}

template <typename W>
uint64_t reciprocal_kernel_bytes(const SwapContext& context) {
    return swap_kernel_bytes<ReciprocalLayout<W>>(&plan_newton_memory_b<W>, context);
}

template <typename W>
void plan_swap_reciprocal_memory(SwapReciprocalLayout<W>& record, const SwapContext& context, uint64_t n) {
    record.p = n;
    record.context = context;
    plan_swap_level<W>(record, n + 2, n + 2, reciprocal_kernel_bytes<W>(context),
                       far_inplace_figures<W>(context, n + 8));
}

// ---- the functions ----

namespace {

// Word exponents stay within this; a larger top position of x cannot be
// negated into the seed's exponent.
constexpr int64_t kExponentLimit = (int64_t(1) << 61) - 1;

template <typename W>
void seed(const char* name, BigFloat<W>& T, const BigFloat<W>& x) {
    if (x.length == 0) throw ArithmeticException(name, "Divide by zero.");
    x.check_normalization();
    int64_t e = 0;
    const double d = x.to_double(e);
    if (e > kExponentLimit || e < -kExponentLimit) throw_exponent_overflow(name, e, kExponentLimit);
    T.set_double(-e, 1.0 / d);
    // Low zero words would count as length and draw a perturbation.
    T.drop_low_zeros();
}

// The reciprocal's steps on in-memory views: the result in T, which first
// takes the residual; Y and Z cut from the workspace.
template <typename W>
struct ReciprocalViews {
    using Input = BigFloat<W>;
    static constexpr const char* name = "Reciprocal_BigFloatR::run()";

    using Product = KeptProduct<W>;

    const Reciprocal_BigFloatR<W>& object;
    const ComputeContext& context;
    StatusNode* status;
    BigFloat<W>& T;
    LinearWordBuffer<W> space;
    BigFloat<W> Y{}, Z{};

    void destination(uint64_t words) { T.check_capacity(name, words); }
    BigFloat<W>& estimate(const BigFloat<W>& x, uint64_t h, ReciprocalRoom room) {
        Y = space.cut_from_bottom(room.estimate_words);
        {
            NewtonStatus step(status, ColorString{'G', "0"});
            object.run(context, status, Y, x, h, T.buffer, T.capacity);
        }
        Y.truncate(h);
        Z = space.cut_from_bottom(room.correction_words);
        return Y;
    }
    Product product(uint64_t length) { return Product{NewtonProduct<W>(context, length, 2), {}}; }
    BigFloat<W>& residual(Product& P, const BigFloat<W>& x, uint64_t p, const BigFloat<W>& y0, uint64_t h) {
        const NewtonProduct<W>& M = P.M;
        NewtonStatus step(status, " 0M ", product_digits<W>(h));
        BigFloatTransformR::mul_rr_xf<W>(M.transform_context(), M.multiplier(), M.work(), T, -static_cast<int64_t>(p),
                                         2 - static_cast<int64_t>(h), M.buffer(0), x, p, M.buffer(1), y0, p, P.kept);
        return T;
    }
    bool is_zero(const BigFloat<W>& r) const { return r.length == 0; }
    void exact(const BigFloat<W>& y0, uint64_t p) { T.set_BigFloat(p, context, y0); }
    // The window ends below the leading 1: an over-estimate's r is P itself.
    NewtonEstimate classify(BigFloat<W>& r, uint64_t h) {
        const int64_t top = 2 - static_cast<int64_t>(h);
        return extract_residual(name, context, r, ResidualForm{top - 1, false, top}, h);
    }
    BigFloat<W>& correction(Product& P, const BigFloat<W>& r, uint64_t h, NewtonEstimate e) {
        const NewtonProduct<W>& M = P.M;
        NewtonStatus step(status, e == NewtonEstimate::under ? " U1M " : " O1M ", product_digits<W>(h));
        BigFloatTransformR::mul_rf_xf<W>(M.transform_context(), M.multiplier(), M.work(), Z, h, M.buffer(0), r,
                                         P.kept);
        return Z;
    }
    void combine(const BigFloat<W>& y0, const BigFloat<W>& d, uint64_t p, NewtonEstimate e) {
        newton_combine(context, T, y0, d, p, e);
    }
};

}  // namespace

template <typename W>
void Reciprocal_BigFloatR_E<W>::run(const ComputeContext& context, BigFloat<W>& T, const BigFloat<W>& x, uint64_t p,
                                    W* workspace, uint64_t workspace_words) const {
    const char* name = "Reciprocal_BigFloatR_E::run()";
    check_newton_plan(name, context, tds, p_max, p);
    T.check_capacity(name, p + 3);
    if (p == 0) {
        seed(name, T, x);
        return;
    }
    const uint64_t g = kernel_half(p);
    run(context, T, x, g, workspace, workspace_words);

    // Y and Z share one cut: the planned 16 words hold 2g + 5 words but not
    // two separately rounded 32-bit buffers.
    LinearWordBuffer<W> space(workspace, workspace_words);
    const BigFloat<W> YZ = space.cut_from_bottom(2 * g + 5);
    BigFloat<W> Y = BigFloat<W>::buffer_view(YZ, 0, g + 3);
    BigFloat<W> Z = BigFloat<W>::buffer_view(YZ, g + 3, g + 2);
    Y.set_BigFloat(g, context, T);

    T.set_mul(p, context, Y, x);
    const NewtonEstimate estimate = extract_residual(name, context, T, ResidualForm{0, true, 0}, g);
    Z.set_mul(g, context, T, Y);
    newton_combine(context, T, Y, Z, p, estimate);
}

template <typename W>
Reciprocal_BigFloatR<W>::Reciprocal_BigFloatR(uint64_t p_max_in, uint64_t tds_in) {
    ReciprocalLayout<W> plan;
    plan_newton_memory_b<W>(plan, p_max_in, tds_in);
    p_max = p_max_in;
    tds = tds_in;
    kernel = Reciprocal_BigFloatR_E<W>{plan.kernel.p, tds_in};
    kernel_result_words = plan.kernel.result_words;
    kernel_workspace_words = plan.kernel.temp_words;
    kernel_scratch_bytes = plan.kernel.scratch_bytes;
    result_words = plan.result_words;
    workspace_words = plan.temp_words;
    scratch_bytes = plan.scratch_bytes;
}

template <typename W>
void Reciprocal_BigFloatR<W>::run(const ComputeContext& context, StatusNode* status, BigFloat<W>& T,
                                  const BigFloat<W>& x, uint64_t p, W* workspace, uint64_t words) const {
    const char* name = "Reciprocal_BigFloatR::run()";
    check_newton_plan(name, context, tds, p_max, p);
    if (p <= 9) {
        kernel.run(context, T, x, p, workspace, words);
        return;
    }
    ReciprocalViews<W> s{*this, context, status, T, LinearWordBuffer<W>(workspace, words)};
    reciprocal_step(s, x, p);
}

template <typename W>
void Reciprocal_BigFloatR<W>::spawn(const ComputeContext& context, StatusNode* status, BigFloat<W>& T,
                                    const BigFloat<W>& x, uint64_t p, const AlignedBufferC& buffer) const {
    run_spawned<W>(buffer, workspace_words, context, [&](const ComputeContext& c, W* workspace) {
        run(c, status, T, x, p, workspace, workspace_words);
    });
}

template <typename W>
int reciprocal_BigFloat(const ComputeContext& context, BigFloat<W>& T, const BigFloat<W>& x, uint64_t p,
                        W* workspace, uint64_t workspace_words) {
    const Reciprocal_BigFloatR<W> object(p, context.tasks);
    object.run(context, nullptr, T, x, p, workspace, workspace_words);
    return 0;
}

#define KVP_RECIPROCAL_LAYOUTS(W)                                                                              \
    template void plan_reciprocal_kernel_memory<W>(ReciprocalKernelLayout<W>&, uint64_t, uint64_t);            \
    template void plan_newton_memory_b<W>(ReciprocalLayout<W>&, uint64_t, uint64_t);                           \
    template int plan_newton_memory_b_query<W>(uint64_t*, uint64_t*, uint64_t*, uint64_t, uint64_t);           \
    template uint64_t reciprocal_kernel_bytes<W>(const SwapContext&);                                          \
    template void plan_swap_reciprocal_memory<W>(SwapReciprocalLayout<W>&, const SwapContext&, uint64_t);

KVP_RECIPROCAL_LAYOUTS(uint32_t)
KVP_RECIPROCAL_LAYOUTS(uint64_t)

#undef KVP_RECIPROCAL_LAYOUTS

template struct Reciprocal_BigFloatR_E<uint32_t>;
template struct Reciprocal_BigFloatR_E<uint64_t>;
template class Reciprocal_BigFloatR<uint32_t>;
template class Reciprocal_BigFloatR<uint64_t>;
template int reciprocal_BigFloat<uint32_t>(const ComputeContext&, BigFloat<uint32_t>&, const BigFloat<uint32_t>&,
                                           uint64_t, uint32_t*, uint64_t);
template int reciprocal_BigFloat<uint64_t>(const ComputeContext&, BigFloat<uint64_t>&, const BigFloat<uint64_t>&,
                                           uint64_t, uint64_t*, uint64_t);

}  // namespace kvp
