/*
 * Computes inverse square roots of a far float or of a single word through one shared recursion.
 * Each public run wraps its operand and enters invsqrt_far, which checks the buffer, solves in
 * memory when the plan fits, and otherwise hands a FarInvsqrtSteps object to invsqrt_step. That
 * object's estimate re-enters invsqrt_far at a lower precision, so control descends until a level
 * fits in memory, and the result is refined on the way back up. The residual, its classification
 * and the correction share the window position and the estimate's kept spectrum, so they depend on
 * running in that order.
 */
#include "swap/swap_invsqrt.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/exceptions.h"
#include "core/raise.h"
#include "functions/newton/invsqrt.h"
#include "functions/newton/invsqrt_step.h"
#include "functions/newton/progress_step.h"
#include "swap/swap_newton.h"

namespace kvp {

namespace {

// The operand of either form: a far float, or (no float) the word n.
template <typename W>
struct InvsqrtOperand {
    // Borrowed, so x must outlive the whole recursion; null selects the word form, and with a
    // float n is never read.
    const SwapFloat<W>* x = nullptr;
    W n = 0;
};

// The end of the recursion. The float form has x loaded into region 1, which the body sees as
// in[0]; the word form has no input region and takes n from the operand.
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

// Declared ahead because the two recurse into each other: estimate calls this function, whose far
// path builds a FarInvsqrtSteps.
template <typename W>
SwapFloatO<W> invsqrt_far(const InvsqrtPlan_SwapFloatO<W>& object, const SwapContext& resources, StatusNode* node,
                          const InvsqrtOperand<W>& op, uint64_t p);

// The inverse square root's steps on far floats, of either operand: each
// temporary a far float of its own, released when last read; y0's spectrum
// is kept from the square for the correction.
template <typename W>
struct FarInvsqrtSteps {
    using Input = InvsqrtOperand<W>;
    using Transform = FarFloatTransform<W>;

    using Product = FarKeptProduct<W>;

    const InvsqrtPlan_SwapFloatO<W>& object;
    const SwapContext& resources;
    StatusNode* node;
    const char* name;
    bool is_float;
    int64_t window = 0;  // the residual's words from here up are its leading unit

    // Far floats take the words they hold.
    void destination(uint64_t) const {}
    SwapFloatO<W> estimate(const InvsqrtOperand<W>& op, uint64_t h, InvsqrtRoom) {
        SwapFloatO<W> y0;
        {
            SwapNewtonStep level(node, ColorString{'G', "0"});
            y0 = invsqrt_far(object, resources, node, op, h);
            // A level may return more words than it was asked for; the cut comes before y0's
            // exponent is used to place the word form's window.
            y0.truncate(h);
        }
        if (object.approximation_hook) object.approximation_hook(y0);
        return y0;
    }
    // The kept spectrum starts empty: residual fills it and correction uses it up.
    Product product(uint64_t length) { return Product{Transform(resources, node, length), FarSpectrum<W>()}; }
    // The residual's words at the window's top and above are its leading
    // unit (or the all-ones words just under it); they are never formed.
    SwapFloatO<W> residual(Product& P, const InvsqrtOperand<W>& op, uint64_t p, const SwapFloatO<W>& y0, uint64_t h,
                           uint64_t reach) {
        // With h = 51 a float's window is -49, so the sign is read from word -50. The word form
        // follows y0's lowest word instead: exp = -51 also gives -49, but a short y0 such as 1
        // with exp = 0 would give 2, and the cap at 0 keeps the units word outside the window.
        window = is_float ? 2 - static_cast<int64_t>(h) : std::min<int64_t>(y0.exp + 2, 0);
        SwapFloatO<W> r;
        {
            SwapNewtonStep step(node, " 0S ", swap_step_digits<W>(h), 'T');
            P.kept = P.M.load_operand(y0, h);
            // The float form takes the square to p words, as x is still to be multiplied in. The
            // word form takes only the positions from 2·y0.exp, the square's lowest, up to the
            // window; the higher words can be left out because n times them lands at or above the
            // window.
            r = SwapFloatO<W>(is_float ? Transform::inverse_fsqr(P.kept, true, p)
                                       : Transform::inverse_fsqr(P.kept, true, 2 * y0.exp, window));
        }
        if (r.L == 0) return r;
        if (is_float) {
            SwapNewtonStep step(node, " 1M ", swap_step_digits<W>(p));
            const Transform T2(resources, node, reach);
            FarSpectrum<W> SS = labelled_spectrum(T2, "MA-", static_cast<const SwapFloat<W>&>(r), p);
            // The square now lives on in SS; emptying r here frees its words before x is
            // transformed.
            r = SwapFloatO<W>();
            FarSpectrum<W> Sx = labelled_spectrum(T2, "MB-", *op.x, p);
            const SwapNewtonStep product(node, ColorString{'T', "MI-"});
            // Only positions -p up to the window are formed: for p = 100 and h = 51 that is -100
            // up to -49, or 51 words.
            r = SwapFloatO<W>(Transform::inverse_fmul(SS, Sx, false, -static_cast<int64_t>(p), window));
        } else {
            SwapNewtonStep step(node, ColorString{'T', " 1M "});
            // The product may carry into a word at the window; classify clips it off after reading
            // the sign.
            r.mul_udw(resources, node, op.n);
        }
        return r;
    }
    bool is_zero(const SwapFloatO<W>& r) const { return r.L == 0; }
    SwapFloatO<W> exact(SwapFloatO<W>& y0, uint64_t) const { return std::move(y0); }
    NewtonEstimate classify(SwapFloatO<W>& r, uint64_t h) {
        // The sign word must be read before clipping and normalizing, which may change the words
        // at the top.
        const NewtonEstimate e = far_residual_estimate<W>(name, r, window);
        r.clip_top(resources.buffer, resources.memory_bytes, window);
        if (e == NewtonEstimate::under) r.normalize(resources.buffer, resources.memory_bytes);
        // A float's window already ends at 2 - h, while a word's can end higher when y0 is short,
        // so only the word form needs the size test. It stands before the negation, so a failing
        // level ends without that extra pass over far memory.
        if (!is_float) check_far_residual<W>(name, e, r, h);
        if (e == NewtonEstimate::under) {
            SwapNewtonStep step(node, ColorString{'T', " U2N "});
            r.twos_complement(node, resources.buffer, resources.memory_bytes);
        }
        return e;
    }
    void halve(SwapFloatO<W>& r, NewtonEstimate e) {
        SwapNewtonStep step(node, ColorString{'T', e == NewtonEstimate::under ? " U3S " : " O2S "});
        // With n = 4 and y0 = 1/2 the product is exactly the unit, so clipping leaves nothing
        // below the window to halve.
        if (r.L == 0) return;
        // Halves without a bit shift: lowering the exponent divides by 2^B, B being the word's
        // bits, and the multiplication puts back 2^(B-1). For 32-bit words that is 2^31 / 2^32 =
        // 1/2.
        r.exp--;
        r.mul_udw(resources, node, W(1) << (sizeof(W) * 8 - 1));
    }
    // The top h words of y0·r over y0's kept spectrum; r's storage goes
    // with its spectrum.
    SwapFloatO<W> correction(Product& P, SwapFloatO<W>& r, uint64_t h, NewtonEstimate e) {
        // The over-estimate's step numbers run one lower because it has no negation step.
        SwapNewtonStep step(node, e == NewtonEstimate::under ? " U4M " : " O3M ", swap_step_digits<W>(h), 'T');
        FarSpectrum<W> Sr = P.M.load_operand(r, h);
        r = SwapFloatO<W>();
        // This is the last use of y0's spectrum, so it is not kept.
        return top_product(node, Sr, P.kept, false, h, false);
    }
    SwapFloatO<W> combine(const SwapFloatO<W>& y0, SwapFloatO<W>& d, uint64_t p, NewtonEstimate e) {
        return far_newton_combine(resources, node, name, y0, d, p, e, FarCombineLabels{" U5A ", " O4A ", false});
    }
};

// Each far level asks for h = p/2 + 1 words, so 1000 goes to 501, 251, 126, 64, 33, 17 and 9 until
// a plan fits. If none does by then, the level below the minimum is refused.
template <typename W>
SwapFloatO<W> invsqrt_far(const InvsqrtPlan_SwapFloatO<W>& object, const SwapContext& resources, StatusNode* node,
                          const InvsqrtOperand<W>& op, uint64_t p) {
    const bool is_float = op.x != nullptr;
    const char* name = is_float ? "InvsqrtFloat_SwapFloatO::run()" : "InvsqrtWord_SwapFloatO::run()";
    // The object and the buffer are the same at each level, so this can only stop the first one. A
    // default-constructed object has a minimum of 0 and passes.
    if (object.min_workspace_bytes > resources.memory_bytes)
        throw_buffer_too_small(name, resources.memory_bytes, object.min_workspace_bytes);

    InMemoryNewtonPlan plan;
    // The float form needs two regions, for the result and for x; the word form needs one for the
    // result.
    const bool fits = is_float ? in_memory_plan_fits<W, InvsqrtFloat_BigFloatR<W>>(resources, p, 2, p + 4, plan)
                               : in_memory_plan_fits<W, InvsqrtWord_BigFloatR<W>>(resources, p, 1, p + 4, plan);
    if (fits) return solve_invsqrt_in_memory(resources, node, op, plan, p);
    if (p < far_newton_minimum)
        throw_buffer_too_small(is_float ? name : "InvsqrtWord_SwapFloatO()", p, far_newton_minimum);

    FarInvsqrtSteps<W> s{object, resources, node, name, is_float};
    return invsqrt_step(s, op, p);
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

// Either form's plan: its precision and least I/O buffer.
template <typename W>
void plan_far_form(InvsqrtPlan_SwapFloatO<W>& object,
                   void (*plan)(SwapInvsqrtLayout<W>&, const SwapContext&, uint64_t), const SwapContext& context,
                   uint64_t p) {
    // The minimum belongs to the precision planned here, whereas the recursion goes by the p
    // passed to run.
    SwapInvsqrtLayout<W> layout;
    plan(layout, context, p);
    object.p = p;
    object.min_workspace_bytes = layout.ram;
}

}  // namespace

template <typename W>
InvsqrtFloat_SwapFloatO<W>::InvsqrtFloat_SwapFloatO(const SwapContext& context, uint64_t p) {
    plan_far_form<W>(*this, &plan_swap_invsqrt_float_memory<W>, context, p);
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
    plan_far_form<W>(*this, &plan_swap_memory<W>, context, p);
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

// The header declares these instantiations extern, so both word widths must be defined here, where
// the member bodies are visible.
template struct InvsqrtPlan_SwapFloatO<uint32_t>;
template struct InvsqrtPlan_SwapFloatO<uint64_t>;
template class InvsqrtFloat_SwapFloatO<uint32_t>;
template class InvsqrtFloat_SwapFloatO<uint64_t>;
template class InvsqrtWord_SwapFloatO<uint32_t>;
template class InvsqrtWord_SwapFloatO<uint64_t>;
template struct InvSqrt_SwapFloatO<uint32_t>;
template struct InvSqrt_SwapFloatO<uint64_t>;

}  // namespace kvp
