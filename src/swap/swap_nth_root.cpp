/*
 * Computes inverse n-th roots of far floats by recursing on the precision until a level's plan
 * fits in memory, then taking one far Newton step per level on the way back up. level() makes that
 * choice and, for a far step, hands a FarNthRootSteps to inv_nth_root_step, which works through
 * its methods; estimate() leads back into level(). The methods share the window that residual()
 * sets and difference() and classify() read, so residual() has to come first. Several take a
 * temporary by non-const reference and leave it empty after its last use, which keeps the peak of
 * far memory down.
 */
#include "swap/swap_nth_root.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>

#include "core/exceptions.h"
#include "core/raise.h"
#include "functions/newton/newton_layout.h"
#include "functions/newton/progress_step.h"
#include "functions/roots/nth_root.h"
#include "functions/roots/nth_root_step.h"
#include "swap/swap_newton.h"
#include "swap/swap_power.h"

namespace kvp {

namespace {

// Tells whether the whole root at p words can run inside the I/O buffer. On false, plan is either
// untouched or holds sizes that are too large, so a caller may read it only on true.
template <typename W>
bool nth_root_fits(const SwapContext& resources, uint64_t p, InMemoryNewtonPlan& plan) {
    if (!regions_may_fit<W>(resources, 2, p + 4)) return false;
    const InvNthRootFloat_BigFloatR_P<W> object(p, resources.task_count());
    plan = InMemoryNewtonPlan{LayoutUnits<W>::round_words(object.layout.result_words), 2, object.block_words,
                              object.layout.scratch_bytes};
    return plan.bytes<W>() <= resources.memory_bytes;
}

// d / n to h words.
template <typename W>
SwapFloatO<W> far_divide_by_degree(const SwapContext& resources, StatusNode* node, const SwapFloat<W>& d, W n,
                                   uint64_t h) {
    // For a power of two n the factor is 2^w / n: with 32-bit words and n = 8 it is 2^29, and d *
    // 2^29 taken one word lower is d / 8. A zero factor sends the degree to the word divider;
    // level() has already refused such degrees above 2^(w-1), so the signed cast stays positive.
    const W factor = degree_reciprocal_word(n);
    if (factor == 0) return SwapFloatO<W>::set_div_sW(resources, node, d, static_cast<std::make_signed_t<W>>(n), h);
    SwapFloatO<W> q = SwapFloatO<W>::set_mul_uW(resources, node, d, factor, h);
    // A zero quotient has no words to move, so its exponent is left alone.
    if (q.L != 0) q.exp--;
    return q;
}

// x * y^k kept over [lo, hi): the power at p words, then the product of
// its top p + 2 words and x's through a transform of `length` words.
template <typename W>
SwapFloatO<W> root_residual_window(uint64_t p_max, const SwapContext& resources, StatusNode* node,
                                   const SwapFloat<W>& x, const SwapFloatO<W>& y, uint64_t k, uint64_t p,
                                   uint64_t length, int64_t lo, int64_t hi) {
    SwapFloatO<W> T;
    {
        SwapNewtonStep step(node, ColorString{'T', " 0P "});
        Power_BF_uL_SwapFloatO<W>::run(T, SwapPowerPlan{p_max}, resources, node, y, k, p);
    }
    using Transform = FarFloatTransform<W>;
    SwapNewtonStep step(node, " 1M ", swap_step_digits<W>(p));
    const Transform M(resources, node, length);
    FarSpectrum<W> St = consumed_spectrum(M, T, p);
    FarSpectrum<W> Sx = labelled_spectrum(M, "MB-", x, p);
    const SwapNewtonStep l(node, ColorString{'T', "MI-"});
    // Words from hi up are dropped. The caller infers them from y or from the unit, so hi has to
    // be the same position at which it later compares or classifies the result.
    return SwapFloatO<W>(Transform::inverse_fmul(St, Sx, false, lo, hi));
}

// The top h words of y * e, e's storage released once transformed.
template <typename W>
SwapFloatO<W> root_correction(const SwapContext& resources, StatusNode* node, const char* label,
                              const SwapFloat<W>& y, SwapFloatO<W>& e, uint64_t h) {
    SwapNewtonStep step(node, label, swap_step_digits<W>(h), 'T');
    // Each operand enters with its top h + 2 words, so the full product has up to 2h + 4 words and
    // the length leaves two to spare.
    const FarFloatTransform<W> M(resources, node, 2 * h + 6);
    // e goes first, so its storage is gone before y's spectrum is made.
    FarSpectrum<W> Se = consumed_spectrum(M, e, h);
    FarSpectrum<W> Sy = labelled_spectrum(M, "MB-", y, h);
    return top_product(node, Se, Sy, false, h);
}

// The root's step on far floats: each temporary a far float of its own,
// released when last read.
template <typename W>
struct FarNthRootSteps {
    using Input = SwapFloat<W>;

    // estimate() calls back into this object's level(), and residual() takes its p_max as the
    // precision limit of the power.
    const InvNthRootFloat_SwapFloatO<W>& object;
    // Passed down by estimate(), so an exception from a deeper level carries the name of the form
    // that was called.
    const char* name;
    const SwapContext& resources;
    StatusNode* node;
    int64_t window = 0;  // the product's words from here up are not formed

    // Far floats take the words they hold.
    void destination(uint64_t) const {}
    SwapFloatO<W> estimate(W n, const SwapFloat<W>& x, uint64_t h, NthRootRoom) {
        SwapFloatO<W> y;
        {
            SwapNewtonStep level(node, ColorString{'G', "0"});
            y = object.level(name, resources, node, n, x, h);
        }
        y.truncate(h);
        return y;
    }
    // Odd n: x y^(n+1) agrees with y above position window - 1. Even n:
    // above the window the product is the unit over zeros or zeros over all
    // ones. The far transform is one word shorter than the in-memory
    // product, as its plan has it.
    SwapFloatO<W> residual(W n, const SwapFloat<W>& x, const SwapFloatO<W>& y0, uint64_t k, uint64_t p, uint64_t h,
                           uint64_t reach) {
        // The bounds are word positions. With p = 14 and h = 10 an even n forms the words from -14
        // up to -8, six in all. An odd n shifts both ends by y0's magnitude m, because there the
        // product is close to y0 and not to 1.
        int64_t lo = -static_cast<int64_t>(p);
        if ((n & 1) != 0) {
            const int64_t m = y0.mag();
            // The min keeps the window from rising above y0's top word should h be below 2.
            window = std::min(m, m - static_cast<int64_t>(h) + 2);
            lo += m;
        } else {
            window = std::min<int64_t>(0, 2 - static_cast<int64_t>(h));
        }
        return root_residual_window<W>(object.p_max, resources, node, x, y0, k, p, reach - 1, lo, window);
    }
    SwapFloatO<W> difference(SwapFloatO<W>& P, const SwapFloatO<W>& y0, uint64_t h) {
        // Yc is cut at the window to line up with the product, whose upper words were never
        // formed. y0 itself stays whole, since subtract() still needs it.
        SwapFloat<W> Yc = y0;
        Yc.clip_top(resources.buffer, resources.memory_bytes, window);
        // The highest words below the window decide the case. When the two values lie on either
        // side of a carry into the window, a plain subtraction of the lower parts goes wrong: in
        // decimal, 1|02 and 0|98 differ by 4, not by 98 - 2 = 96.
        const W a = P.word(window - 1), b = Yc.word(window - 1);
        SwapFloatO<W> D;
        SwapNewtonStep step(node, ColorString{'T', " 2A "});
        switch (root_window_top(a, b)) {
            case RootWindowTop::difference:
                D = SwapFloatO<W>::sub(resources, node, P, Yc, h + 2);
                break;
            case RootWindowTop::product_below:
                // D stands for product minus estimate, so it takes the sign opposite to y0's here
                // and y0's own sign in the next case. subtract() relies on that to move y0 the
                // right way.
                D = SwapFloatO<W>::rsub(resources, node, Yc, P, window, h + 2, y0.sign != 0 ? 0 : 1);
                break;
            case RootWindowTop::estimate_below:
                D = SwapFloatO<W>::rsub(resources, node, P, Yc, window, h + 2, y0.sign);
                break;
            case RootWindowTop::diverged:
                // Top words that fit none of the three cases mean that y0 does not agree with the
                // product as far as the window assumes, so no correction can be formed.
                throw AlgorithmFailedException(name, "Convergence Failure:\n    topA = " + std::to_string(a) +
                                                         "\n    topB = " + std::to_string(b));
        }
        P = SwapFloatO<W>();
        return D;
    }
    // h words are enough, because D starts near the window: with p = 14 and h = 10, only about six
    // of its words lie above the lowest position formed.
    SwapFloatO<W> quotient(SwapFloatO<W>& D, W n, uint64_t h) {
        SwapNewtonStep step(node, ColorString{'T', " 3D "});
        SwapFloatO<W> q = far_divide_by_degree<W>(resources, node, D, n, h);
        D = SwapFloatO<W>();
        return q;
    }
    SwapFloatO<W> subtract(const SwapFloatO<W>& y0, const SwapFloatO<W>& q, uint64_t p) {
        SwapNewtonStep step(node, ColorString{'T', " 4A "});
        return SwapFloatO<W>::sub(resources, node, y0, q, p);
    }
    bool is_zero(const SwapFloatO<W>& P) const { return P.L == 0; }
    // Moves y0 out, so no far words are copied and the caller's y0 must not be read afterwards.
    SwapFloatO<W> exact(SwapFloatO<W>& y0, uint64_t) const { return std::move(y0); }
    NewtonEstimate classify(SwapFloatO<W>& P, uint64_t) {
        const NewtonEstimate e = far_residual_estimate<W>(name, P, window);
        // When x y^n falls short of 1 the window holds the complement of the gap: in decimal,
        // 0.9997 shows 97 for a gap of 3 in the last place. Only this case is converted; an excess
        // over 1 already stands there as its own magnitude.
        if (e == NewtonEstimate::under) far_residual_magnitude(resources, node, P, " U2N ");
        return e;
    }
    // |P| / n first, then y times it.
    SwapFloatO<W> correction(SwapFloatO<W>& P, const SwapFloatO<W>& y0, W n, uint64_t h, NewtonEstimate e) {
        // The estimate picks only the status labels here. Its direction is applied in combine(),
        // so the correction itself is a plain magnitude times y0.
        const bool under = e == NewtonEstimate::under;
        SwapFloatO<W> E;
        {
            SwapNewtonStep step(node, ColorString{'T', under ? " U3D " : " O2D "});
            E = far_divide_by_degree<W>(resources, node, P, n, h);
            P = SwapFloatO<W>();
        }
        return root_correction<W>(resources, node, under ? " U4M " : " O3M ", y0, E, h);
    }
    SwapFloatO<W> combine(const SwapFloatO<W>& y0, const SwapFloatO<W>& d, uint64_t p, NewtonEstimate e) {
        // Under means that y0 is too small, so the correction is added; otherwise it is taken off.
        if (e == NewtonEstimate::under) {
            SwapNewtonStep step(node, ColorString{'T', " U5A "});
            return SwapFloatO<W>::add(resources, node, y0, d, p);
        }
        SwapNewtonStep step(node, ColorString{'T', " O4A "});
        return SwapFloatO<W>::sub(resources, node, y0, d, p);
    }
};

}  // namespace

template <typename W>
SwapFloatO<W> InvNthRootFloat_SwapFloatO<W>::run(const SwapContext& resources, StatusNode* node, W n,
                                                 const SwapFloat<W>& x, uint64_t p) const {
    // Both forms run the same level() and differ only in the name they pass. The arithmetic
    // depends on n's parity, which residual() tests again for itself.
    return (n & 1) != 0 ? run_expanded(resources, node, n, x, p) : run_factored(resources, node, n, x, p);
}

template <typename W>
SwapFloatO<W> InvNthRootFloat_SwapFloatO<W>::level(const char* name, const SwapContext& resources, StatusNode* node,
                                                   W n, const SwapFloat<W>& x, uint64_t p) const {
    if (p > p_max) throw_invalid_parameters(name, "p is larger than plan.");
    check_root_degree(name, n);

    InMemoryNewtonPlan plan;
    if (nth_root_fits<W>(resources, p, plan)) {
        return solve_newton_in_memory<W>(
            resources, node, plan, {&x}, p,
            [&](const ComputeContext& context, BigFloat<W>& Y, const BigFloat<W>* in, W* scratch, uint64_t words) {
                // Built afresh with the context's own tasks, since the object that nth_root_fits()
                // planned with was local to it.
                const InvNthRootFloat_BigFloatR_P<W> object(p, context.tasks);
                object.run(context, node, Y, n, in[0], p, scratch, words);
            });
    }
    // Below 10 words the in-memory plan hardly shrinks: the precision would
    // only fall word by word to nothing.
    if (p < far_newton_minimum) throw_buffer_too_small(name, p, far_newton_minimum);

    // Each level has its own steps object and so its own window, which the recursion inside
    // estimate() cannot overwrite.
    FarNthRootSteps<W> s{*this, name, resources, node};
    // As p is at least 10 here, the next level runs at p / 2 + 3 words: 100 leads to 53, 29, 17,
    // 11 and 8. The first of these whose plan fits ends the descent, and 8 without a fitting plan
    // is refused above.
    return inv_nth_root_step(s, n, x, p);
}

template <typename W>
SwapFloatO<W> InvNthRootFloat_SwapFloatO<W>::run_expanded(const SwapContext& resources, StatusNode* node, W n,
                                                          const SwapFloat<W>& x, uint64_t p) const {
    return level("InvNthRootFloat_SwapFloatO::run_expanded()", resources, node, n, x, p);
}

template <typename W>
SwapFloatO<W> InvNthRootFloat_SwapFloatO<W>::run_factored(const SwapContext& resources, StatusNode* node, W n,
                                                          const SwapFloat<W>& x, uint64_t p) const {
    return level("InvNthRootFloat_SwapFloatO::run_factored()", resources, node, n, x, p);
}

template <typename W>
SwapFloatO<W> InvNthRoot_SwapFloatO<W>::progress(const InvNthRootFloat_SwapFloatO<W>& root,
                                                 const SwapContext& resources, ConsoleStatus* parent, W n,
                                                 const SwapFloat<W>& x, uint64_t p) {
    const std::string text = "Radical x^(-1/" + std::to_string(n) + ")...";
    // ProgressStep takes a ComputeContext, so a default one carries just the event log; the root
    // itself runs on resources.
    ComputeContext log_context;
    log_context.event_log = resources.event_log;
    const ProgressStep step(log_context, parent, text, text);
    // Declared after step and so closed before it, once the root has been computed.
    const SwapNewtonStep iterating(step.node(), ColorString{'w', "Iterating: "});
    return root.run(resources, step.node(), n, x, p);
}

template class InvNthRootFloat_SwapFloatO<uint32_t>;
template class InvNthRootFloat_SwapFloatO<uint64_t>;
template class InvNthRoot_SwapFloatO<uint32_t>;
template class InvNthRoot_SwapFloatO<uint64_t>;

}  // namespace kvp
