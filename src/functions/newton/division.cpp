/*
 * Plans and runs the quotient A/B at one fixed precision. The same division_step body goes over
 * two storages: one adds up the words and bytes each stage would hold, the other does the
 * arithmetic on views cut from the caller's workspace. The object's constructor runs the plan and
 * keeps its figures, and run tests the context and workspace against them before it cuts anything,
 * so a change to a cut or product length must be made in both storages. Precisions up to 9 words
 * bypass the step and multiply by a full reciprocal. The far-memory plan is worked out by formula
 * instead of by running the step.
 */
#include "functions/newton/division.h"

#include <algorithm>
#include <string>

#include "core/exceptions.h"
#include "core/raise.h"
#include "functions/newton/division_step.h"
#include "functions/newton/kept_product.h"
#include "functions/newton/newton_framework.h"
#include "functions/newton/progress_step.h"
#include "multiply/algorithm_table.h"
#include "multiply/mul_algorithm.h"
#include "platform/system/status_nodes.h"
#include "transforms/float_transform_frontends.h"

namespace kvp {

// ---- layouts ----

// The spectra a quotient's step keeps at once: y's, one for A, B and r in
// turn, and q0's.
constexpr uint64_t kDivisionSpectra = 3;

namespace {

// The quotient's step in memory as a planning run into the record: y is cut
// first, the reciprocal runs above it, q0 and r are cut there once it ended;
// the product holds kDivisionSpectra spectra and the multiplier's work.
template <typename W>
struct DivisionPlanning {
    // Operands carry no data while planning: the figures depend on the precision and the task
    // count alone.
    struct Input {};
    DivisionLayout<W>& record;

    void destination(uint64_t words) { record.result_words = words; }
    // For p = 100 the step passes h = 51 and room for 54, 53 and 56 words. Each of the three is
    // rounded by itself because each becomes its own cut of the workspace.
    Input reciprocal(Input, uint64_t h, DivisionRoom room) {
        using U = LayoutUnits<W>;
        plan_newton_memory_b<W>(record.reciprocal, h, record.tds);
        record.a_words = U::round_words(std::max(room.reciprocal_words, record.reciprocal.result_words));
        record.b1_words = U::round_words(room.estimate_words);
        record.b2_words = U::round_words(room.remainder_words);
        // The larger of the two, not their sum: the reciprocal's workspace and the later q0 and r
        // occupy the same words at different times.
        record.temp_words = record.a_words + std::max(record.b1_words + record.b2_words, record.reciprocal.temp_words);
        record.scratch_bytes = record.reciprocal.scratch_bytes;
        return {};
    }
    Input product(uint64_t length) {
        MultiplierBuffer buffer;
        MultiplierGuard multiplier(AlgorithmTable::build_multiplier<W>(&buffer, length, record.tds));
        record.spectrum_bytes = multiplier->spectrum_bytes;
        record.work_bytes = multiplier->work_bytes;
        // The reciprocal's scratch is free again before the product takes its own, so the larger
        // need decides. This reads the figure that reciprocal() stored, and so relies on the step
        // calling that first.
        record.scratch_bytes =
            std::max(kDivisionSpectra * record.spectrum_bytes + record.work_bytes, record.scratch_bytes);
        return {};
    }
    // The products and sums run in the memory counted above.
    Input estimate(const auto&...) const { return {}; }
    // Any value will do: it feeds the window positions m and lo, which the planning methods
    // ignore.
    int64_t magnitude(const auto&...) const { return 0; }
    Input back_product(const auto&...) const { return {}; }
    Input remainder(const auto&...) const { return {}; }
    Input correction(const auto&...) const { return {}; }
    void combine(const auto&...) const {}
};

}  // namespace

template <typename W>
void plan_newton_memory_full(DivisionLayout<W>& record, uint64_t n, uint64_t tds) {
    // tds has to be in the record before the step runs, since both the reciprocal's plan and the
    // multiplier are sized with it. The step is counted for n <= 9 too, and its word figures then
    // size the workspace of the short path.
    record.p = n;
    record.m = n / 2 + 1;
    record.tds = tds;
    DivisionPlanning<W> s{record};
    division_step(s, {}, {}, n);
    // Short divisions multiply in full instead of through shared spectra.
    if (n <= 9) record.scratch_bytes = std::max(record.scratch_bytes, newton_product_bytes<W>(2 * n + 6, tds));
}

template <typename W>
int plan_newton_memory_full_query(uint64_t* result_words, uint64_t* temp_words, uint64_t* scratch_bytes, uint64_t n,
                                  uint64_t tds) {
    return layout_query<DivisionLayout<W>>(&plan_newton_memory_full<W>, result_words, temp_words, scratch_bytes, n, tds);
}

template <typename W>
void plan_swap_newton_memory(SwapDivisionLayout<W>& record, const SwapContext& context, uint64_t n) {
    const uint64_t m = n / 2 + 1;
    record.p = n;
    record.m = m;
    record.context = context;
    plan_swap_reciprocal_memory<W>(record.reciprocal, context, m);
    // With n = 100, m is 51 and the three cuts are 54, 53 and 56 words. The 2 * m + 7 passed below
    // is the sum of the last two, 109, giving 163 words of temporaries.
    record.a_words = std::max(n + 5 - m, m + 2);
    record.b1_words = m + 2;
    record.b2_words = m + 5;

    uint64_t kernel_bytes = 0;
    // Above swap_kernel_words the memory counted is that of the reciprocal's kernel; up to it, a
    // complete in-memory division of n words.
    if (n > swap_kernel_words) {
        kernel_bytes = reciprocal_kernel_bytes<W>(context);
    } else {
        DivisionLayout<W> kernel;
        plan_newton_memory_full<W>(kernel, n, context.task_count());
        kernel_bytes = kernel.total();
    }
    // Three far spectra of the multiplier at once, or the reciprocal's.
    const FarProductFigures t = far_multiplier_figures<W>(context, n + 9);
    plan_swap_level<W>(record, n + 2, record.a_words + 2 * m + 7, kernel_bytes,
                       FarProductFigures{std::max(3 * t.far, record.reciprocal.product_far), t.memory});
}

#define KVP_DIVISION_LAYOUTS(W)                                                                                 \
    template void plan_newton_memory_full<W>(DivisionLayout<W>&, uint64_t, uint64_t);                           \
    template int plan_newton_memory_full_query<W>(uint64_t*, uint64_t*, uint64_t*, uint64_t, uint64_t);         \
    template void plan_swap_newton_memory<W>(SwapDivisionLayout<W>&, const SwapContext&, uint64_t);

KVP_DIVISION_LAYOUTS(uint32_t)
KVP_DIVISION_LAYOUTS(uint64_t)

#undef KVP_DIVISION_LAYOUTS

// ---- the function ----

namespace {

// The quotient's step on in-memory views: y, then P and e in its words; q0
// and r above it. The scratch was checked against the object before.
template <typename W>
struct DivisionViews {
    using Input = BigFloat<W>;
    static constexpr const char* name = "Division_BigFloatR::run()";

    // Buffer 0 keeps y's spectrum, buffer 1 takes A, B and r in turn,
    // buffer 2 takes q0.
    using Product = KeptProduct<W>;

    const Division_BigFloatR<W>& object;
    const ComputeContext& context;
    StatusNode* status;
    BigFloat<W>& T;
    LinearWordBuffer<W>& space;
    // R starts as y, and its words are later overwritten by B·q0 and then by e. That works because
    // y itself is last read in estimate; afterwards its kept spectrum stands in for it.
    BigFloat<W> R{}, Q{}, E{};

    void destination(uint64_t) const {}
    BigFloat<W>& reciprocal(const BigFloat<W>& B, uint64_t h, DivisionRoom) {
        // R is cut first and the reciprocal gets all the space above it. Cutting Q and E before
        // the reciprocal has ended would leave it less workspace than the plan counted.
        R = space.cut_from_bottom(object.reciprocal_words);
        {
            NewtonStatus step(status, ColorString{'R', "0"});
            object.reciprocal.run(context, status, R, B, h, space.next(), space.left());
            R.truncate(h);
        }
        Q = space.cut_from_bottom(object.estimate_words);
        E = space.cut_from_bottom(object.remainder_words);
        return R;
    }
    Product product(uint64_t length) {
        return Product{NewtonProduct<W>(context, length, kDivisionSpectra, false), {}};
    }
    // Has to come before correction: the transform of y made here, in buffer 0 and described by
    // P.kept, is what correction multiplies r by.
    BigFloat<W>& estimate(Product& P, const BigFloat<W>& A, const BigFloat<W>& y, uint64_t h) {
        const NewtonProduct<W>& M = P.M;
        BigFloatTransformR::mul_rr_xf<W>(M.transform_context(), M.multiplier(), M.work(), Q, h, M.buffer(1), A,
                                         M.buffer(0), y, P.kept);
        return Q;
    }
    int64_t magnitude(const BigFloat<W>& A) const { return A.magnitude(); }
    // Forms just the words in [lo, m). For p = 100, h = 51 and a = 0 that is [-100, -48), 52 words
    // where the full product has about 151, and they fit the 54 or more words of R.
    BigFloat<W> back_product(Product& P, const BigFloat<W>& B, uint64_t p, const BigFloat<W>& q0, uint64_t h,
                             int64_t lo, int64_t m) {
        const NewtonProduct<W>& M = P.M;
        BigFloat<W> Bq = BigFloat<W>::buffer_view(R, object.reciprocal_words);
        NewtonStatus step(status, " 1M ", product_digits<W>(h));
        BigFloatTransformR::mul_rr_xx<W>(M.transform_context(), M.multiplier(), M.work(), Bq, lo, m, M.buffer(1), B,
                                         p, M.buffer(2), q0, p);
        return Bq;
    }
    BigFloat<W>& remainder(const BigFloat<W>& A, const BigFloat<W>& Bq, int64_t m, uint64_t words) {
        // A is cut at m because Bq holds nothing from there up; subtracting it from the whole of A
        // would leave A's top words in r. The sign passed on is that of the uncut A.
        BigFloat<W> A_low = A;
        A_low.cut_to_window(context, m);
        remainder_below<W>(name, context, E, words, A_low, Bq, m, A.sign);
        return E;
    }
    // Overwrites the words of B·q0, so r must already be complete in E.
    BigFloat<W> correction(Product& P, const BigFloat<W>& r, uint64_t h) {
        const NewtonProduct<W>& M = P.M;
        BigFloat<W> Z = BigFloat<W>::buffer_view(R, object.reciprocal_words);
        NewtonStatus step(status, " 2M ", product_digits<W>(h));
        BigFloatTransformR::mul_rf_xf<W>(M.transform_context(), M.multiplier(), M.work(), Z, h, M.buffer(1), r,
                                         P.kept);
        return Z;
    }
    // The unnamed first argument is y, whose words hold e by now. T is not written before this
    // sum, so a step that throws earlier leaves it untouched.
    void combine(const BigFloat<W>&, const BigFloat<W>& q0, const BigFloat<W>& e, uint64_t p) {
        T.set_add(p, context, q0, e);
    }
};

}  // namespace

template <typename W>
Division_BigFloatR<W>::Division_BigFloatR(uint64_t p_max_in, uint64_t tds_in)
    : p_max(p_max_in), h(p_max_in / 2 + 1), tds(tds_in), reciprocal(p_max_in / 2 + 1, tds_in) {
    DivisionLayout<W> plan;
    plan_newton_memory_full<W>(plan, p_max_in, tds_in);
    spectrum_bytes = plan.spectrum_bytes;
    work_bytes = plan.work_bytes;
    reciprocal_words = plan.a_words;
    estimate_words = plan.b1_words;
    remainder_words = plan.b2_words;
    result_words = plan.result_words;
    workspace_words = plan.temp_words;
    scratch_bytes = plan.scratch_bytes;
}

template <typename W>
void Division_BigFloatR<W>::run(const ComputeContext& context, StatusNode* status, BigFloat<W>& T,
                                const BigFloat<W>& A, const BigFloat<W>& B, W* workspace, uint64_t words) const {
    const char* name = "Division_BigFloatR::run()";
    // Equality is required, not a minimum, because the spectrum and work sizes were planned for
    // exactly this task count.
    if (context.tasks != tds) throw_invalid_parameters("Division_BigFloatR<wtype>::run()", "Mismatching tds.");
    if (context.scratch_bytes < scratch_bytes) throw_buffer_too_small(name, context.scratch_bytes, scratch_bytes);
    if (words < workspace_words) throw_buffer_too_small(name, words, workspace_words);
    // Returns before any cut or product. T.words goes back to the start of its buffer first, so
    // the zero does not keep a position left by an earlier value.
    if (A.length == 0) {
        T.words = T.buffer;
        T.set_zero();
        return;
    }
    const uint64_t p = p_max;
    LinearWordBuffer<W> space(workspace, words);
    // Here the reciprocal is taken to all p words, not half, and no correction follows. For p = 9,
    // R takes 12 words and the kernel works in what is left above it.
    if (p <= 9) {
        const Reciprocal_BigFloatR_E<W> kernel{p, tds};
        BigFloat<W> R = space.cut_from_bottom(p + 3);
        kernel.run(context, R, B, p, space.next(), space.left());
        T.set_mul(p, context, A, R);
        return;
    }

    DivisionViews<W> s{*this, context, status, T, space};
    division_step(s, A, B, p);
}

template <typename W>
void Division_BigFloatR<W>::large(const ComputeContext& context, ConsoleStatus* sink, BigFloat<W>& T,
                                  const BigFloat<W>& A, const BigFloat<W>& B, W* workspace, uint64_t words) const {
    // The step is declared before the line that hangs on its node, so that line is destroyed
    // first.
    const ProgressStep step(context, sink, "Large Division", "Large Division...");
    // Drawn at once, where the inverse roots' steps wait for the run's first item.
    const NewtonStatus iterating(step.node(), ColorString{'w', "Iterating: "});
    run(context, step.node(), T, A, B, workspace, words);
}

template <typename W>
void Division_BigFloatR<W>::spawn(const ComputeContext& context, ConsoleStatus* sink, BigFloat<W>& T,
                                  const BigFloat<W>& A, const BigFloat<W>& B, const AlignedBufferC& buffer) const {
    // The inner run must get c, not the outer context: c carries the scratch taken from the block,
    // which run compares with scratch_bytes.
    run_spawned<W>(buffer, workspace_words, context, [&](const ComputeContext& c, W* workspace) {
        large(c, sink, T, A, B, workspace, workspace_words);
    });
}

template <typename W>
int division_BigFloat(const ComputeContext& context, BigFloat<W>& T, const BigFloat<W>& A, const BigFloat<W>& B,
                      uint64_t p, W* workspace, uint64_t workspace_words) {
    // Taking the task count from the context makes run's tds check hold. The plan is redone on
    // each call, and failures leave as exceptions, so 0 is the sole return value.
    const Division_BigFloatR<W> object(p, context.tasks);
    object.run(context, nullptr, T, A, B, workspace, workspace_words);
    return 0;
}

// These match the extern template declarations of the header; another word type would need a line
// in both places and in the layouts above.
template class Division_BigFloatR<uint32_t>;
template class Division_BigFloatR<uint64_t>;
template int division_BigFloat<uint32_t>(const ComputeContext&, BigFloat<uint32_t>&, const BigFloat<uint32_t>&,
                                         const BigFloat<uint32_t>&, uint64_t, uint32_t*, uint64_t);
template int division_BigFloat<uint64_t>(const ComputeContext&, BigFloat<uint64_t>&, const BigFloat<uint64_t>&,
                                         const BigFloat<uint64_t>&, uint64_t, uint64_t*, uint64_t);

}  // namespace kvp
