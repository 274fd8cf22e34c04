#include "swap/swap_division.h"

#include <algorithm>
#include <utility>

#include "core/exceptions.h"
#include "core/raise.h"
#include "functions/newton/division.h"
#include "functions/newton/progress_step.h"
#include "functions/newton/reciprocal.h"
#include "swap/swap_newton.h"

namespace kvp {

namespace {

template <typename W>
bool reciprocal_fits(const SwapContext& resources, uint64_t p, InMemoryNewtonPlan& plan) {
    return in_memory_plan_fits<W, Reciprocal_BigFloatR<W>>(resources, p, 2, p + 19, plan);
}

template <typename W>
bool division_fits(const SwapContext& resources, uint64_t p, InMemoryNewtonPlan& plan) {
    return in_memory_plan_fits<W, Division_BigFloatR<W>>(resources, p, 3, p + 2, plan);
}


}  // namespace

template <typename W>
SwapDivisionHooks<W>& swap_division_hooks() {
    static SwapDivisionHooks<W> hooks;
    return hooks;
}

// ---- the reciprocal ----

template <typename W>
Reciprocal_SwapFloatO<W>::Reciprocal_SwapFloatO(const SwapContext& context, uint64_t p) : p_max(p), planned(context) {}

template <typename W>
SwapFloatO<W> Reciprocal_SwapFloatO<W>::run(const SwapContext& resources, StatusNode* node, const SwapFloat<W>& x,
                                           uint64_t p) const {
    const char* name = "Reciprocal_SwapFloatO::run()";
    if (p > p_max) throw_invalid_parameters(name, "p is larger than plan.");

    InMemoryNewtonPlan plan;
    if (reciprocal_fits<W>(resources, p, plan)) {
        return solve_newton_in_memory<W>(
            resources, node, plan, {&x}, p,
            [&](const ComputeContext& context, BigFloat<W>& T, const BigFloat<W>* in, W* scratch, uint64_t words) {
                const Reciprocal_BigFloatR<W> object(p, context.tasks);
                object.run(context, node, T, in[0], p, scratch, words);
            });
    }
    if (p < far_newton_minimum) throw_buffer_too_small(name, p, far_newton_minimum);

    const uint64_t h = p / 2 + 1;
    SwapFloatO<W> y0;
    {
        SwapNewtonStep level(node, ColorString{'G', "0"});
        y0 = run(resources, node, x, h);
    }
    y0.truncate(h);
    if (swap_division_hooks<W>().reciprocal) swap_division_hooks<W>().reciprocal(y0);

    using Transform = FarFloatTransform<W>;
    const Transform M(resources, node, p + 8);
    const int64_t te = std::min<int64_t>(0, 2 - static_cast<int64_t>(h));
    const int64_t digits = swap_step_digits<W>(h);
    FarSpectrum<W> Sy;
    SwapFloatO<W> r;
    {
        SwapNewtonStep step(node, " 0M ", digits);
        Sy = labelled_spectrum(M, "MA-", static_cast<const SwapFloat<W>&>(y0), h);
        FarSpectrum<W> Sx = labelled_spectrum(M, "MB-", x, p);
        const SwapNewtonStep l(node, ColorString{'T', "MI-"});
        r = SwapFloatO<W>(Transform::inverse_fmul(Sx, Sy, true, -static_cast<int64_t>(p), te));
    }
    if (r.L == 0) return y0;

    SwapFloatO<W> y;
    if (far_residual_estimate<W>(name, r, te) == NewtonEstimate::over) {
        SwapFloatO<W> d;
        {
            SwapNewtonStep step(node, " O1M ", digits);
            FarSpectrum<W> Sr = consumed_spectrum(M, r, h);
            d = top_product(node, Sr, Sy, false, h);
        }
        SwapNewtonStep step(node, ColorString{'T', " O2A "});
        y = SwapFloatO<W>::sub(resources, node, y0, d, p);
    } else {
        r.normalize(resources.buffer, resources.memory_bytes);
        {
            SwapNewtonStep step(node, ColorString{'T', " U1N "});
            r.twos_complement(node, resources.buffer, resources.memory_bytes);
        }
        SwapFloatO<W> d;
        {
            SwapNewtonStep step(node, " U2M ", digits);
            FarSpectrum<W> Sr = consumed_spectrum(M, r, h);
            d = top_product(node, Sr, Sy, false, h);
        }
        SwapNewtonStep step(node, ColorString{'T', " U3A "});
        y = SwapFloatO<W>::add(resources, node, y0, d, p);
    }
    perturb_long_result(resources, node, name, y, p);
    return y;
}

// ---- the quotient ----

template <typename W>
Division_SwapFloatO<W>::Division_SwapFloatO(const SwapContext& context, uint64_t p_in)
    : p(p_in), h(p_in / 2 + 1), reciprocal(context, p_in / 2 + 1) {
    min_workspace_bytes = std::max<uint64_t>(far_multiplier_figures<W>(context, p + 9).memory, 2 * sizeof(W));
}

template <typename W>
SwapFloatO<W> Division_SwapFloatO<W>::run(const SwapContext& resources, StatusNode* node, const SwapFloat<W>& A,
                                          const SwapFloat<W>& B) const {
    const char* name = "Division_SwapFloatO::run()";
    if (resources.memory_bytes < min_workspace_bytes)
        throw_buffer_too_small(name, resources.memory_bytes, min_workspace_bytes);
    if (A.L == 0) return SwapFloatO<W>();

    InMemoryNewtonPlan plan;
    if (division_fits<W>(resources, p, plan)) {
        return solve_newton_in_memory<W>(
            resources, node, plan, {&A, &B}, p,
            [&](const ComputeContext& context, BigFloat<W>& T, const BigFloat<W>* in, W* scratch, uint64_t words) {
                const Division_BigFloatR<W> object(p, context.tasks);
                object.run(context, node, T, in[0], in[1], scratch, words);
            });
    }
    if (p < far_newton_minimum) throw_buffer_too_small(name, p, far_newton_minimum);

    SwapFloatO<W> y;
    {
        SwapNewtonStep level(node, ColorString{'R', "0"});
        y = reciprocal.run(resources, node, B, h);
    }
    y.truncate(h);
    if (swap_division_hooks<W>().quotient) swap_division_hooks<W>().quotient(y);

    using Transform = FarFloatTransform<W>;
    const int64_t digits = swap_step_digits<W>(h);
    const Transform M1(resources, node, p + 9);
    FarSpectrum<W> Sy;
    SwapFloatO<W> q0;
    {
        SwapNewtonStep step(node, " 0M ", digits);
        Sy = labelled_spectrum(M1, "MA-", static_cast<const SwapFloat<W>&>(y), h);
        FarSpectrum<W> SA = labelled_spectrum(M1, "MB-", A, h);
        q0 = top_product(node, SA, Sy, true, h);
    }

    // B·q0 agrees with A above te1 - 1; only the words below it differ.
    const int64_t N = A.mag();
    const int64_t te1 = std::min(N, N - static_cast<int64_t>(h) + 3);
    SwapFloatO<W> Bq;
    {
        SwapNewtonStep step(node, " 1M ", digits);
        const Transform M2(resources, node, p + 9);
        FarSpectrum<W> Sq = labelled_spectrum(M2, "MA-", static_cast<const SwapFloat<W>&>(q0), h);
        FarSpectrum<W> SB = labelled_spectrum(M2, "MB-", B, p);
        const SwapNewtonStep l(node, ColorString{'T', "MI-"});
        Bq = SwapFloatO<W>(Transform::inverse_fmul(Sq, SB, false, N - static_cast<int64_t>(p), te1));
    }

    SwapFloat<W> A_low = A;
    A_low.clip_top(resources.buffer, resources.memory_bytes, te1);
    const W tB = Bq.word(te1 - 1), tA = A_low.word(te1 - 1);
    constexpr W ones = static_cast<W>(~W(0));
    SwapFloatO<W> r;
    {
        SwapNewtonStep step(node, ColorString{'T', " 2A "});
        if (tB == tA) {
            r = SwapFloatO<W>::sub(resources, node, Bq, A_low, h + 3);
            r.negate();
        } else if (tB == ones && tA == 0) {
            r = SwapFloatO<W>::rsub(resources, node, A_low, Bq, te1, h + 3, A.sign);
        } else if (tB == 0 && tA == ones) {
            r = SwapFloatO<W>::rsub(resources, node, Bq, A_low, te1, h + 3, A.sign != 0 ? 0 : 1);
        } else {
            throw AlgorithmFailedException(name, "Convergence Failure:\n    topA = " + std::to_string(tB) +
                                                     "\n    topB = " + std::to_string(tA));
        }
        Bq = SwapFloatO<W>();
    }

    SwapFloatO<W> e;
    {
        SwapNewtonStep step(node, " 3M ", digits);
        FarSpectrum<W> Sr = consumed_spectrum(M1, r, h);
        e = top_product(node, Sr, Sy, false, h);
    }
    y = SwapFloatO<W>();
    SwapNewtonStep step(node, ColorString{'T', " 4A "});
    return SwapFloatO<W>::add(resources, node, q0, e, p);
}

template <typename W>
SwapFloatO<W> Division_SwapFloatO<W>::large(const SwapContext& resources, ConsoleStatus* parent,
                                            const SwapFloat<W>& A, const SwapFloat<W>& B) const {
    ComputeContext log_context;
    log_context.event_log = resources.event_log;
    const ProgressStep step(log_context, parent, "Large Division", "Large Division...");
    const SwapNewtonStep iterating(step.node(), ColorString{'w', "Iterating: "});
    return run(resources, step.node(), A, B);
}

template SwapDivisionHooks<uint32_t>& swap_division_hooks<uint32_t>();
template SwapDivisionHooks<uint64_t>& swap_division_hooks<uint64_t>();
template class Reciprocal_SwapFloatO<uint32_t>;
template class Reciprocal_SwapFloatO<uint64_t>;
template class Division_SwapFloatO<uint32_t>;
template class Division_SwapFloatO<uint64_t>;

}  // namespace kvp
