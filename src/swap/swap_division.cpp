/*
 * Divides and inverts far floats with Newton steps, each of which refines a result of about half
 * the length. A run first tries to do the whole job in memory and takes the far path only when no
 * in-memory plan fits. On that path the generic reciprocal_step and division_step work through the
 * step structs here, whose estimates call run again at the smaller length h. The struct methods
 * depend on each other's order, because the spectrum of the estimate or reciprocal is stored in
 * Product.kept by one method and read by a later one.
 */
#include "swap/swap_division.h"

#include <algorithm>
#include <utility>

#include "core/exceptions.h"
#include "core/raise.h"
#include "functions/newton/division.h"
#include "functions/newton/division_step.h"
#include "functions/newton/progress_step.h"
#include "functions/newton/reciprocal.h"
#include "functions/newton/reciprocal_step.h"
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
    // There is one set of hooks per word type, shared by all runs and threads of the process.
    static SwapDivisionHooks<W> hooks;
    return hooks;
}

// ---- the reciprocal ----

namespace {

// The reciprocal's steps on far floats: each temporary a far float of its
// own, released when last read.
template <typename W>
struct FarReciprocalSteps {
    using Input = SwapFloat<W>;
    using Transform = FarFloatTransform<W>;
    static constexpr const char* name = "Reciprocal_SwapFloatO::run()";

    // The step's far transform and y0's spectrum.
    using Product = FarKeptProduct<W>;

    const Reciprocal_SwapFloatO<W>& object;
    const SwapContext& resources;
    StatusNode* node;
    // Written by residual and read by classify, so residual has to run first.
    int64_t te = 0;

    // Far floats take the words they hold.
    void destination(uint64_t) const {}
    // Recurses through the public run, so the smaller reciprocal can move into memory even when
    // the larger one did not fit. h is checked there against p_max.
    SwapFloatO<W> estimate(const SwapFloat<W>& x, uint64_t h, ReciprocalRoom) {
        SwapFloatO<W> y0;
        {
            SwapNewtonStep level(node, ColorString{'G', "0"});
            y0 = object.run(resources, node, x, h);
        }
        y0.truncate(h);
        // The hook gets the estimate after the cut to h words and before the step uses it, so a
        // change it makes carries into the refinement.
        if (swap_division_hooks<W>().reciprocal) swap_division_hooks<W>().reciprocal(y0);
        return y0;
    }
    // The spectrum starts out empty; residual fills it.
    Product product(uint64_t length) { return Product{Transform(resources, node, length), FarSpectrum<W>()}; }
    SwapFloatO<W> residual(Product& P, const SwapFloat<W>& x, uint64_t p, const SwapFloatO<W>& y0, uint64_t h) {
        // x·y0 is close to 1, so the words that matter lie below a position set by the accuracy of
        // y0. h = 100 gives te = -98; for h of 2 or less te is 0.
        te = std::min<int64_t>(0, 2 - static_cast<int64_t>(h));
        SwapNewtonStep step(node, " 0M ", swap_step_digits<W>(h));
        // The spectrum of y0 stays in P, so that correction can multiply by y0 again without a
        // second forward transform. Both products must therefore use the same transform P.M.
        P.kept = labelled_spectrum(P.M, "MA-", static_cast<const SwapFloat<W>&>(y0), h);
        FarSpectrum<W> Sx = labelled_spectrum(P.M, "MB-", x, p);
        const SwapNewtonStep l(node, ColorString{'T', "MI-"});
        return SwapFloatO<W>(Transform::inverse_fmul(Sx, P.kept, true, -static_cast<int64_t>(p), te));
    }
    bool is_zero(const SwapFloatO<W>& r) const { return r.L == 0; }
    // With a zero residual y0 is already the reciprocal. It is moved out, and the caller must not
    // read it afterwards.
    SwapFloatO<W> exact(SwapFloatO<W>& y0, uint64_t) const { return std::move(y0); }
    NewtonEstimate classify(SwapFloatO<W>& r, uint64_t) {
        const NewtonEstimate e = far_residual_estimate<W>(name, r, te);
        // Only an estimate that is too small takes this extra pass over r, which has to happen
        // before correction consumes r.
        if (e == NewtonEstimate::under) far_residual_magnitude(resources, node, r, " U1N ");
        return e;
    }
    SwapFloatO<W> correction(Product& P, SwapFloatO<W>& r, uint64_t h, NewtonEstimate e) {
        SwapNewtonStep step(node, e == NewtonEstimate::over ? " O1M " : " U2M ", swap_step_digits<W>(h));
        FarSpectrum<W> Sr = consumed_spectrum(P.M, r, h);
        return top_product(node, Sr, P.kept, false, h);
    }
    // The refinement is y = y0 + y0·(1 - x·y0). For x = 4 and y0 = 0.24 the residual is 0.04, the
    // correction 0.0096 and the result 0.2496: an error of 4 % becomes 0.16 %.
    SwapFloatO<W> combine(const SwapFloatO<W>& y0, SwapFloatO<W>& d, uint64_t p, NewtonEstimate e) {
        return far_newton_combine(resources, node, name, y0, d, p, e, FarCombineLabels{" U3A ", " O2A ", true});
    }
};

}  // namespace

template <typename W>
Reciprocal_SwapFloatO<W>::Reciprocal_SwapFloatO(const SwapContext& context, uint64_t p) : p_max(p), planned(context) {}

template <typename W>
SwapFloatO<W> Reciprocal_SwapFloatO<W>::run(const SwapContext& resources, StatusNode* node, const SwapFloat<W>& x,
                                           uint64_t p) const {
    const char* name = "Reciprocal_SwapFloatO::run()";
    if (p > p_max) throw_invalid_parameters(name, "p is larger than plan.");

    InMemoryNewtonPlan plan;
    // The in-memory attempt comes first, so the minimum length below applies only to the far path.
    // A short p that has no in-memory plan ends in the buffer exception.
    if (reciprocal_fits<W>(resources, p, plan)) {
        return solve_newton_in_memory<W>(
            resources, node, plan, {&x}, p,
            [&](const ComputeContext& context, BigFloat<W>& T, const BigFloat<W>* in, W* scratch, uint64_t words) {
                // The in-memory object is built inside the callback because its task count comes
                // from the context handed in there.
                const Reciprocal_BigFloatR<W> object(p, context.tasks);
                object.run(context, node, T, in[0], p, scratch, words);
            });
    }
    if (p < far_newton_minimum) throw_buffer_too_small(name, p, far_newton_minimum);

    FarReciprocalSteps<W> s{*this, resources, node};
    return reciprocal_step(s, x, p);
}

// ---- the quotient ----

namespace {

// The quotient's step on far floats; B·q0 goes through a transform of its
// own.
template <typename W>
struct FarDivisionSteps {
    using Input = SwapFloat<W>;
    using Transform = FarFloatTransform<W>;
    using Product = typename FarReciprocalSteps<W>::Product;
    static constexpr const char* name = "Division_SwapFloatO::run()";

    const Division_SwapFloatO<W>& object;
    const SwapContext& resources;
    StatusNode* node;

    void destination(uint64_t) const {}
    // The object's reciprocal is planned for p/2 + 1 words, and a larger h makes its run throw.
    SwapFloatO<W> reciprocal(const SwapFloat<W>& B, uint64_t h, DivisionRoom) {
        SwapFloatO<W> y;
        {
            SwapNewtonStep level(node, ColorString{'R', "0"});
            y = object.reciprocal.run(resources, node, B, h);
        }
        y.truncate(h);
        if (swap_division_hooks<W>().quotient) swap_division_hooks<W>().quotient(y);
        return y;
    }
    Product product(uint64_t length) { return Product{Transform(resources, node, length), FarSpectrum<W>()}; }
    SwapFloatO<W> estimate(Product& P, const SwapFloat<W>& A, const SwapFloatO<W>& y, uint64_t h) {
        SwapNewtonStep step(node, " 0M ", swap_step_digits<W>(h));
        // Kept for correction, which multiplies the remainder by the same reciprocal y.
        P.kept = labelled_spectrum(P.M, "MA-", static_cast<const SwapFloat<W>&>(y), h);
        FarSpectrum<W> SA = labelled_spectrum(P.M, "MB-", A, h);
        return top_product(node, SA, P.kept, true, h);
    }
    int64_t magnitude(const SwapFloat<W>& A) const { return A.mag(); }
    SwapFloatO<W> back_product(Product&, const SwapFloat<W>& B, uint64_t p, const SwapFloatO<W>& q0, uint64_t h,
                               int64_t lo, int64_t m) {
        SwapNewtonStep step(node, " 1M ", swap_step_digits<W>(h));
        // Only the words from lo up to m are wanted, so the transform is shorter than the full
        // product: for p = 100 and h = 51 that product has up to 151 words, the transform a length
        // of 109.
        const Transform M2(resources, node, p + 9);
        FarSpectrum<W> Sq = labelled_spectrum(M2, "MA-", static_cast<const SwapFloat<W>&>(q0), h);
        FarSpectrum<W> SB = labelled_spectrum(M2, "MB-", B, p);
        const SwapNewtonStep l(node, ColorString{'T', "MI-"});
        return SwapFloatO<W>(Transform::inverse_fmul(Sq, SB, false, lo, m));
    }
    SwapFloatO<W> remainder(const SwapFloat<W>& A, SwapFloatO<W>& Bq, int64_t m, uint64_t words) {
        SwapFloat<W> A_low = A;
        // Bq holds no words from position m upward, so A is cut to the same range before the two
        // are compared.
        A_low.clip_top(resources.buffer, resources.memory_bytes, m);
        // The cut numbers are known only up to a multiple of W^m, W being the word base. The top
        // word of each tells whether the true difference crosses such a multiple.
        const W tB = Bq.word(m - 1), tA = A_low.word(m - 1);
        constexpr W ones = static_cast<W>(~W(0));
        SwapFloatO<W> r;
        SwapNewtonStep step(node, ColorString{'T', " 2A "});
        if (tB == tA) {
            r = SwapFloatO<W>::sub(resources, node, Bq, A_low, words);
            // The subtraction gave B·q0 - A, and the remainder is A - B·q0.
            r.negate();
        } else if (tB == ones && tA == 0) {
            // A has passed a multiple of W^m that B·q0 has not reached. With three decimal digits,
            // A = 003 and Bq = 998 mean 1003 - 998 = 5.
            r = SwapFloatO<W>::rsub(resources, node, A_low, Bq, m, words, A.sign);
        } else if (tB == 0 && tA == ones) {
            // The opposite crossing, so the sign is the reverse of A's: A = 998 and Bq = 003 mean
            // 998 - 1003 = -5.
            r = SwapFloatO<W>::rsub(resources, node, Bq, A_low, m, words, A.sign != 0 ? 0 : 1);
        } else {
            // Any other pair of top words means that q0 is too far from the quotient for one step
            // to correct.
            throw AlgorithmFailedException(name, "Convergence Failure:\n    topA = " + std::to_string(tB) +
                                                     "\n    topB = " + std::to_string(tA));
        }
        Bq = SwapFloatO<W>();
        return r;
    }
    SwapFloatO<W> correction(Product& P, SwapFloatO<W>& r, uint64_t h) {
        SwapNewtonStep step(node, " 3M ", swap_step_digits<W>(h));
        // Uses P.M, in which the spectrum of y was taken, and not the transform of back_product.
        FarSpectrum<W> Sr = consumed_spectrum(P.M, r, h);
        return top_product(node, Sr, P.kept, false, h);
    }
    SwapFloatO<W> combine(SwapFloatO<W>& y, const SwapFloatO<W>& q0, const SwapFloatO<W>& e, uint64_t p) {
        // y is released before the addition, since its last use was through the kept spectrum. The
        // result is q0 + y·(A - B·q0): for A = 10, B = 4 and y = 0.24, q0 = 2.4, the remainder is
        // 0.4 and the sum 2.496.
        y = SwapFloatO<W>();
        SwapNewtonStep step(node, ColorString{'T', " 4A "});
        return SwapFloatO<W>::add(resources, node, q0, e, p);
    }
};

}  // namespace

template <typename W>
Division_SwapFloatO<W>::Division_SwapFloatO(const SwapContext& context, uint64_t p_in)
    : p(p_in), h(p_in / 2 + 1), reciprocal(context, p_in / 2 + 1) {
    // p + 9 is the length of the transform in back_product.
    min_workspace_bytes = std::max<uint64_t>(far_multiplier_figures<W>(context, p + 9).memory, 2 * sizeof(W));
}

template <typename W>
SwapFloatO<W> Division_SwapFloatO<W>::run(const SwapContext& resources, StatusNode* node, const SwapFloat<W>& A,
                                          const SwapFloat<W>& B) const {
    const char* name = "Division_SwapFloatO::run()";
    // The workspace is checked before anything else, so a buffer that is too small throws even for
    // a zero dividend or a division that would fit in memory.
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

    FarDivisionSteps<W> s{*this, resources, node};
    return division_step(s, A, B, p);
}

template <typename W>
SwapFloatO<W> Division_SwapFloatO<W>::large(const SwapContext& resources, ConsoleStatus* parent,
                                            const SwapFloat<W>& A, const SwapFloat<W>& B) const {
    // This context carries nothing but the event log for the progress step; the division itself
    // runs on resources.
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
