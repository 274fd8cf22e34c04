#include "swap/swap_invsqrt.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/exceptions.h"
#include "core/raise.h"
#include "functions/newton/invsqrt.h"
#include "functions/newton/progress_step.h"
#include "swap/swap_newton.h"

namespace kvp {

namespace {

// The operand of either form: a far float, or (no float) the word n.
template <typename W>
struct InvsqrtOperand {
    const SwapFloat<W>* x = nullptr;
    W n = 0;
};

template <typename W>
SwapFloatO<W> solve_invsqrt_in_memory(const SwapContext& resources, StatusNode* node, const InvsqrtOperand<W>& op,
                                      const InMemoryNewtonPlan& plan, uint64_t p) {
    if (op.x != nullptr) {
        return solve_newton_in_memory<W>(
            resources, node, plan, {op.x}, p,
            [&](const ComputeContext& context, BigFloat<W>& T, const BigFloat<W>* in, W* scratch, uint64_t words) {
                const InvsqrtFloat_BigFloatR<W> object(p, context.tasks);
                object.run(context, node, T, in[0], p, scratch, words);
            });
    }
    return solve_newton_in_memory<W>(
        resources, node, plan, {}, p,
        [&](const ComputeContext& context, BigFloat<W>& T, const BigFloat<W>*, W* scratch, uint64_t words) {
            const InvsqrtWord_BigFloatR<W> object(p, context.tasks);
            object.run(context, node, T, op.n, p, scratch, words);
        });
}

template <typename W>
SwapFloatO<W> invsqrt_far(const InvsqrtPlan_SwapFloatO<W>& object, const SwapContext& resources, StatusNode* node,
                          const InvsqrtOperand<W>& op, uint64_t p) {
    const bool is_float = op.x != nullptr;
    const char* name = is_float ? "InvsqrtFloat_SwapFloatO::run()" : "InvsqrtWord_SwapFloatO::run()";
    if (object.min_workspace_bytes > resources.memory_bytes)
        throw_buffer_too_small(name, resources.memory_bytes, object.min_workspace_bytes);

    InMemoryNewtonPlan plan;
    const bool fits = is_float ? in_memory_plan_fits<W, InvsqrtFloat_BigFloatR<W>>(resources, p, 2, p + 4, plan)
                               : in_memory_plan_fits<W, InvsqrtWord_BigFloatR<W>>(resources, p, 1, p + 4, plan);
    if (fits) return solve_invsqrt_in_memory(resources, node, op, plan, p);
    if (p < far_newton_minimum)
        throw_buffer_too_small(is_float ? name : "InvsqrtWord_SwapFloatO()", p, far_newton_minimum);

    const uint64_t h = p / 2 + 1;
    SwapFloatO<W> y0;
    {
        SwapNewtonStep level(node, ColorString{'G', "0"});
        y0 = invsqrt_far(object, resources, node, op, h);
        y0.truncate(h);
    }
    if (object.approximation_hook) object.approximation_hook(y0);

    // The residual's words at Wt and above are its leading unit (or the
    // all-ones words just under it); they are never formed.
    using Transform = FarFloatTransform<W>;
    const Transform T1(resources, node, p + 6);
    const int64_t Wt = is_float ? 2 - static_cast<int64_t>(h) : std::min<int64_t>(y0.exp + 2, 0);
    const int64_t digits = swap_step_digits<W>(h);
    FarSpectrum<W> Sy;
    SwapFloatO<W> P;
    {
        SwapNewtonStep step(node, " 0S ", digits, 'T');
        Sy = T1.load_operand(y0, h);
        P = SwapFloatO<W>(is_float ? Transform::inverse_fsqr(Sy, true, p)
                                   : Transform::inverse_fsqr(Sy, true, 2 * y0.exp, Wt));
    }
    if (is_float) {
        if (P.L != 0) {
            SwapNewtonStep step(node, " 1M ", swap_step_digits<W>(p));
            const Transform T2(resources, node, p + h + 8);
            FarSpectrum<W> SS = labelled_spectrum(T2, "MA-", static_cast<const SwapFloat<W>&>(P), p);
            P = SwapFloatO<W>();
            FarSpectrum<W> Sx = labelled_spectrum(T2, "MB-", *op.x, p);
            const SwapNewtonStep product(node, ColorString{'T', "MI-"});
            P = SwapFloatO<W>(Transform::inverse_fmul(SS, Sx, false, -static_cast<int64_t>(p), Wt));
        }
    } else if (P.L != 0) {
        SwapNewtonStep step(node, ColorString{'T', " 1M "});
        P.mul_udw(resources, node, op.n);
    }
    if (P.L == 0) return y0;

    const NewtonEstimate estimate = far_residual_estimate<W>(name, P, Wt);
    P.clip_top(resources.buffer, resources.memory_bytes, Wt);

    const auto halve = [&](const char* label) {
        SwapNewtonStep step(node, ColorString{'T', label});
        if (P.L == 0) return;
        P.exp--;
        P.mul_udw(resources, node, W(1) << (sizeof(W) * 8 - 1));
    };
    // The top h words of y0·P over y0's kept spectrum; P's storage goes
    // with its spectrum.
    const auto correction = [&](const char* label) {
        SwapNewtonStep step(node, label, digits, 'T');
        FarSpectrum<W> SP = T1.load_operand(P, h);
        P = SwapFloatO<W>();
        return top_product(node, SP, Sy, false, h, false);
    };
    SwapFloatO<W> y1;
    if (estimate == NewtonEstimate::under) {
        P.normalize(resources.buffer, resources.memory_bytes);
        if (!is_float) check_far_residual<W>(name, estimate, P, h);
        {
            SwapNewtonStep step(node, ColorString{'T', " U2N "});
            P.twos_complement(node, resources.buffer, resources.memory_bytes);
        }
        halve(" U3S ");
        const SwapFloatO<W> C = correction(" U4M ");
        SwapNewtonStep step(node, ColorString{'T', " U5A "});
        y1 = SwapFloatO<W>::add(resources, node, y0, C, p);
    } else {
        if (!is_float) check_far_residual<W>(name, estimate, P, h);
        halve(" O2S ");
        const SwapFloatO<W> C = correction(" O3M ");
        SwapNewtonStep step(node, ColorString{'T', " O4A "});
        y1 = SwapFloatO<W>::sub(resources, node, y0, C, p);
    }
    perturb_long_result<W>(resources, nullptr, name, y1, p);
    return y1;
}

// A whole run as a titled step: the title to the event log and the sink.
template <typename W, typename Run>
SwapFloatO<W> titled_run(const SwapContext& resources, ConsoleStatus* sink, const std::string& title, Run&& run) {
    ComputeContext log_context;
    log_context.event_log = resources.event_log;
    const ProgressStep step(log_context, sink, title, title);
    const SwapNewtonStep iterating(step.node(), ColorString{'w', "Iterating: "});
    return run(step.node());
}

}  // namespace

template <typename W>
InvsqrtFloat_SwapFloatO<W>::InvsqrtFloat_SwapFloatO(const SwapContext& context, uint64_t p) {
    SwapInvsqrtLayout<W> layout;
    plan_swap_invsqrt_float_memory<W>(layout, context, p);
    this->p = p;
    this->min_workspace_bytes = layout.ram;
}

template <typename W>
SwapFloatO<W> InvsqrtFloat_SwapFloatO<W>::run(const SwapContext& resources, StatusNode* node, const SwapFloat<W>& x,
                                              uint64_t p) const {
    return invsqrt_far<W>(*this, resources, node, InvsqrtOperand<W>{&x, 0}, p);
}

template <typename W>
SwapFloatO<W> InvsqrtFloat_SwapFloatO<W>::large(const SwapContext& resources, ConsoleStatus* sink,
                                                const SwapFloat<W>& x, uint64_t p) const {
    return titled_run<W>(resources, sink, "Large Invsqrt...",
                         [&](StatusNode* node) { return run(resources, node, x, p); });
}

template <typename W>
InvsqrtWord_SwapFloatO<W>::InvsqrtWord_SwapFloatO(const SwapContext& context, uint64_t p) {
    SwapInvsqrtLayout<W> layout;
    plan_swap_memory<W>(layout, context, p);
    this->p = p;
    this->min_workspace_bytes = layout.ram;
}

template <typename W>
SwapFloatO<W> InvsqrtWord_SwapFloatO<W>::run(const SwapContext& resources, StatusNode* node, W n, uint64_t p) const {
    return invsqrt_far<W>(*this, resources, node, InvsqrtOperand<W>{nullptr, n}, p);
}

template <typename W>
SwapFloatO<W> InvSqrt_SwapFloatO<W>::progress(const InvsqrtWord_SwapFloatO<W>& object, const SwapContext& resources,
                                              ConsoleStatus* sink, W n, uint64_t p) {
    return titled_run<W>(resources, sink, "InvSqrt(" + std::to_string(n) + ")...",
                         [&](StatusNode* node) { return object.run(resources, node, n, p); });
}

template struct InvsqrtPlan_SwapFloatO<uint32_t>;
template struct InvsqrtPlan_SwapFloatO<uint64_t>;
template class InvsqrtFloat_SwapFloatO<uint32_t>;
template class InvsqrtFloat_SwapFloatO<uint64_t>;
template class InvsqrtWord_SwapFloatO<uint32_t>;
template class InvsqrtWord_SwapFloatO<uint64_t>;
template struct InvSqrt_SwapFloatO<uint32_t>;
template struct InvSqrt_SwapFloatO<uint64_t>;

}  // namespace kvp
