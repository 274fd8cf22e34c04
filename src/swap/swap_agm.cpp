/*
 * Computes arithmetic-geometric means of far floats in steps that can resume from a checkpoint.
 * The two-number form on const inputs does one iteration into new numbers and the AGM(1, x) form
 * does a shortened one; both then hand over to the in-place form, which loops until the means
 * agree. Each form opens a frame of its own, and the in-place form gives its inputs to that frame
 * before it overwrites them. After a resume the numbers therefore come from the frame and not from
 * the arguments.
 */
#include "swap/swap_agm.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "algorithms/swap_float_products.h"
#include "checkpoint/checkpoint_manager.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "functions/roots/agm.h"
#include "numbers/double_double.h"
#include "numbers/swap_float.h"
#include "platform/system/event_log.h"
#include "swap/swap_newton.h"

namespace kvp {

namespace {

// The forms' steps; anything later in a checkpoint is refused when the
// frame opens.
constexpr uint64_t agm_copy_last_step = 1;
// Step 0 is a fresh start, 1 the first iteration from the saved x, 2 the stage handed to the
// two-number form.
constexpr uint64_t agm1_last_step = 2;
// Step 1 is any iteration of the loop, 2 the closing arithmetic mean.
constexpr uint64_t agm_in_place_last_step = 2;

// A frame of the checkpoint stack, closed on every way out.
using AgmFrameHandle = std::unique_ptr<StackFrame>;

// x = x/2: one word down, times W/2.
template <typename W>
void agm_halve(const SwapContext& resources, StatusNode* node, SwapFloatO<W>& x) {
    if (x.L == 0) return;
    x.exp -= 1;
    // For 32-bit words the exponent change divides by 2^32 and this factor multiplies by 2^31,
    // which leaves one half.
    x.mul_udw(resources, node, static_cast<W>(W(1) << (sizeof(W) * 8 - 1)));
}

// p·y ≈ sqrt(p) for y ≈ p^(-1/2): both cut to their top q + 2 words, only
// the top q words formed. y's storage goes as it is loaded, p's too unless
// `keep_p`.
template <typename W>
SwapFloatO<W> agm_times_invsqrt(const SwapContext& resources, StatusNode* node, SwapFloatO<W>& p, SwapFloatO<W>& y,
                            uint64_t q, bool keep_p) {
    // Two factors of at most q + 2 words give at most 2q + 4 words, which the length covers: for q
    // = 100 that is 204 words in 206.
    const FarFloatTransform<W> t(resources, node, 2 * q + 6);
    FarSpectrum<W> ys = consumed_spectrum(t, y, q);
    FarSpectrum<W> ps = labelled_spectrum(t, "MB-", static_cast<const SwapFloat<W>&>(p), q);
    if (!keep_p) p = SwapFloatO<W>();
    return top_product(node, ps, ys, false, q);
}

// (g, m) = (sqrt(a·b), (a + b)/2) at q words; g and m hold the new numbers.
template <typename W>
void agm_iteration(const InvsqrtFloat_SwapFloatO<W>& invsqrt, const SwapContext& resources, StatusNode* node,
                   const SwapFloat<W>& a, const SwapFloat<W>& b, SwapFloatO<W>& g, SwapFloatO<W>& m, uint64_t q) {
    {
        // The four operations overwrite g and m while a and b are still needed for the sum in 4A,
        // so g and m must not be the same numbers as a and b. For a = 1 and b = 4: g = 4, m = 1/2,
        // g = 4 · 1/2 = 2, then m = 5 and, halved, 2.5.
        const SwapNewtonStep step(node, ColorString{'T', " 1M "});
        g = SwapFloatO<W>::set_mul(resources, node, a, b, q);
    }
    {
        const SwapNewtonStep step(node, ColorString{'T', " 2Q "});
        m = invsqrt.run(resources, node, g, q);
    }
    {
        const SwapNewtonStep step(node, ColorString{'T', " 3M "});
        g = agm_times_invsqrt(resources, node, g, m, q, false);
    }
    {
        const SwapNewtonStep step(node, ColorString{'T', " 4A "});
        // m is free for the sum here because the inverse root it held was consumed by the step
        // before.
        m = SwapFloatO<W>::add(resources, node, a, b, q);
    }
    {
        const SwapNewtonStep step(node, ColorString{'T', " 5S "});
        agm_halve(resources, node, m);
    }
}

// The inputs of a mean are a formula's, which may be exact: its numbers
// carry no figure.
template <typename W>
SwapFloatO<W>& agm_kept(StackFrame& frame, const SwapContext& resources, const char* name, uint64_t index,
                    SwapFloatO<W>& x) {
    // The reference is to the frame's object, so it may be used only while the frame is open.
    return static_cast<SwapFloatO<W>&>(
        frame.process_object(*resources.far_allocator, name, index, x, ObjectFigure::none()));
}

// ln(|D| / min(|a|, |b|)) from the numbers' top words.
template <typename W>
DoubleDouble agm_estimate(const SwapFloat<W>& a, const SwapFloat<W>& b, const SwapFloat<W>& d) {
    int64_t ta = 0, tb = 0, td = 0;
    const double ma = swap_top_to_double(a, ta), mb = swap_top_to_double(b, tb), md = swap_top_to_double(d, td);
    // Ties take b.
    const bool a_smaller = quick_top_log<W>(ma, ta) < quick_top_log<W>(mb, tb);
    const DoubleDouble smaller = a_smaller ? precise_top_log<W>(ma, ta) : precise_top_log<W>(mb, tb);
    // The difference of logs is that of the relative gap: means that differ by one part in 10^10
    // give about -23.03.
    return dd_sub(precise_top_log<W>(md, td), smaller);
}

// The header of an iteration: the last estimate, "?" before there is one.
std::string agm_estimate_text(const DoubleDouble& estimate) {
    return std::isnan(estimate.hi) ? std::string("?") : format_digits_from_log(estimate);
}

template <typename W>
bool agm_any_zero(const SwapFloat<W>& a, const SwapFloat<W>& b) {
    return a.L == 0 || b.L == 0;
}

template <typename W>
void agm_check_signs(const SwapFloat<W>& a, const SwapFloat<W>& b) {
    if (a.sign == 0 || b.sign == 0) throw_invalid_parameters("AGM2_SwapFloatO::run()", "One of the inputs is negative.");
}

}  // namespace

namespace Functions {

template <typename W>
AGM2_SwapFloatO<W>::AGM2_SwapFloatO(const SwapContext& context, uint64_t p) : invsqrt(context, p + 2) {}

template <typename W>
SwapFloatO<W> AGM2_SwapFloatO<W>::run(const SwapContext& resources, CheckpointManager& checkpoints, StatusNode* node,
                                      const SwapFloat<W>& a, const SwapFloat<W>& b, uint64_t p) const {
    // This test runs on a resume too, so the caller has to pass the real a and b again, not empty
    // numbers.
    if (agm_any_zero(a, b)) return SwapFloatO<W>();
    agm_check_signs(a, b);
    const AgmFrameHandle frame = checkpoints.function_begin("Functions::AGM2_SwapFloatO::run(c,c)", agm_copy_last_step);
    SwapFloatO<W> g, m;
    if (frame->get_step() == 0) {
        const SwapNewtonStep header(node, ColorString{'P', "( ? )"});
        agm_iteration(invsqrt, resources, node, a, b, g, m, p);
    }
    frame->begin_step(1);
    frame->update_checkpoint();
    // When step 1 is resumed, g and m are still empty here; the in-place form takes its numbers
    // from its own frame. The result lands in g.
    run(resources, checkpoints, node, g, m, p);
    return g;
}

template <typename W>
void AGM2_SwapFloatO<W>::run(const SwapContext& resources, CheckpointManager& checkpoints, StatusNode* node,
                             SwapFloatO<W>& a, SwapFloatO<W>& b, uint64_t p) const {
    const AgmFrameHandle frame = checkpoints.function_begin("AGM2_SwapFloatO::run(m,m)", agm_in_place_last_step);
    const uint64_t w = p + 2;
    const auto signed_p = static_cast<int64_t>(p);
    // The estimate is not among the objects given to the frame, so a resumed run starts without
    // one.
    DoubleDouble estimate{0.0, std::numeric_limits<double>::quiet_NaN()};
    const uint64_t step = frame->get_step();
    // Zero and sign are tested on a fresh start only: on a resume a and b can be empty until the
    // frame reloads them, and would pass for zeros.
    if (step == 0) {
        if (agm_any_zero(a, b)) {
            a = SwapFloatO<W>();
            b = SwapFloatO<W>();
            return;
        }
        agm_check_signs(a, b);
    }
    // A run resumed in step 2 goes straight to the closing mean, as does p = 0.
    bool iterate = step != 2 && p > 0;
    while (iterate) {
        frame->begin_step(1);
        SwapFloatO<W>& A = agm_kept(*frame, resources, "A", 0, a);
        SwapFloatO<W>& B = agm_kept(*frame, resources, "B", 1, b);
        // The commit has to precede the iteration, which writes its results over a and b; an
        // interrupted iteration is then redone from A and B.
        frame->commit_checkpoint();

        const std::string header = "( " + agm_estimate_text(estimate) + " )";
        {
            const SwapNewtonStep iteration(node, ColorString{'P', header});
            log_println_str(resources.event_log, "AGM: " + agm_estimate_text(estimate));
            agm_iteration(invsqrt, resources, node, A, B, a, b, w);
        }
        const SwapNewtonStep test(node, ColorString{'P', header});
        const SwapNewtonStep label(node, ColorString{'T', " 0A "});
        // a now holds the geometric and b the arithmetic mean. If they are equal, a is already the
        // answer.
        const SwapFloatO<W> d = SwapFloatO<W>::sub(resources, node, b, a, w);
        if (d.L == 0) return;
        const int64_t k = d.mag() - std::min(a.mag(), b.mag());
        estimate = agm_estimate<W>(a, b, d);
        if (k < -signed_p) return;
        // The gap between the means shrinks quadratically, so once it is below half the precision
        // one arithmetic mean is enough and another root is spared. For p = 100, k = -49 iterates
        // again, k = -50 goes on to the closing mean, and k = -101 has already returned with a as
        // the result.
        iterate = 2 * k > -signed_p;
    }

    frame->begin_step(2);
    SwapFloatO<W>& A = agm_kept(*frame, resources, "A", 0, a);
    SwapFloatO<W>& B = agm_kept(*frame, resources, "B", 1, b);
    frame->commit_checkpoint();
    const SwapNewtonStep final_header(node, ColorString{'P', "( Final )"});
    log_println(resources.event_log, "AGM: Final");
    {
        const SwapNewtonStep label(node, ColorString{'T', " 0A "});
        a = SwapFloatO<W>::add(resources, node, A, B, w);
    }
    const SwapNewtonStep label(node, ColorString{'T', " 1S "});
    agm_halve(resources, node, a);
}

template class AGM2_SwapFloatO<uint32_t>;
template class AGM2_SwapFloatO<uint64_t>;

}  // namespace Functions

template <typename W>
AGM1_SwapFloatO<W>::AGM1_SwapFloatO(const SwapContext& context, uint64_t p)
    : invsqrt(context, p + 2), agm(context, p) {}

template <typename W>
void AGM1_SwapFloatO<W>::run(const SwapContext& resources, CheckpointManager& checkpoints, StatusNode* node,
                             SwapFloatO<W>& x, uint64_t p) const {
    const AgmFrameHandle frame = checkpoints.function_begin("Functions::AGM2_SwapFloatO::run(m)", agm1_last_step);
    const uint64_t step = frame->get_step();
    // On a resume x may be empty, so it is judged only before anything was saved.
    if (step == 0) {
        if (x.L == 0) return;
        if (x.sign == 0) throw_invalid_parameters("AGM1_SwapFloatO::run()", "AGM of negative number.");
    }
    SwapFloatO<W> m;
    // A stored step 1 repeats the whole first iteration from T; a stored step 2 skips it.
    if (step <= 1) {
        frame->begin_step(1);
        SwapFloatO<W>& t = agm_kept(*frame, resources, "T", 0, x);
        frame->commit_checkpoint();

        const uint64_t q = p + 2;
        const SwapNewtonStep header(node, ColorString{'P', "(start)"});
        {
            const SwapNewtonStep label(node, ColorString{'T', " 0Q "});
            // With 1 as the other input the product x · 1 is spared, so the root is taken of t
            // itself. For x = 4: m = 1/2, then m = 4 · 1/2 = 2, and x = (4 + 1)/2 = 2.5.
            m = invsqrt.run(resources, node, t, q);
        }
        {
            const SwapNewtonStep label(node, ColorString{'T', " 1M "});
            // t is kept because the sum below reads it again.
            m = agm_times_invsqrt(resources, node, t, m, q, true);
        }
        {
            const SwapNewtonStep label(node, ColorString{'T', " 2A "});
            const SwapFloatO<W> one(*resources.far_allocator, W(1));
            x = SwapFloatO<W>::add(resources, node, t, one, q);
        }
        const SwapNewtonStep label(node, ColorString{'T', " 3S "});
        agm_halve(resources, node, x);
    }
    frame->begin_step(2);
    frame->update_checkpoint();
    // The mean is symmetric, so the order of x and m matters only for where the result goes, which
    // is x. On a resume at step 2, m is still empty and the inner frame supplies both numbers.
    agm.run(resources, checkpoints, node, x, m, p);
}

template class AGM1_SwapFloatO<uint32_t>;
template class AGM1_SwapFloatO<uint64_t>;

}  // namespace kvp
