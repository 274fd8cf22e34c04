/*
 * Supplies the common pieces of a Newton step on far floats: status items held for a scope, the
 * sign and size tests of a residual, labelled transforms, and the closing sum. The sign found by
 * far_residual_estimate is carried through to far_newton_combine, where it decides between adding
 * and subtracting the correction. solve_newton_in_memory is the other way to a result, running a
 * whole solve inside the I/O buffer. Temporaries come in by non-const reference so that these
 * functions can empty them once they have been used.
 */
#include "swap/swap_newton.h"

#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/text_format.h"
#include "numbers/swap_carries.h"
#include "numbers/word_digits.h"
#include "platform/memory/aligned_buffer.h"

namespace kvp {

SwapNewtonStep::SwapNewtonStep(StatusNode* node, ColorString item) : scope_(node) { scope_.push_text(std::move(item)); }

SwapNewtonStep::SwapNewtonStep(StatusNode* node, const char* label, int64_t digits, char blank) : scope_(node) {
    scope_.push_text(ColorString{'T', label});
    scope_.push_text(to_string_paren('Y', digits));
    scope_.push_text(ColorString{blank, "  "});
}

template <typename W>
int64_t swap_step_digits(uint64_t words) {
    return digits_in_words<W>(static_cast<int64_t>(words));
}

template <typename W>
NewtonEstimate far_residual_estimate(const char* name, const SwapFloat<W>& r, int64_t te) {
    // For te = -49 this is the word at -50. A small positive residual has 0 there and a small
    // negative one all ones, so any other value means that the estimate is too far off for its
    // sign to be trusted.
    const W top = r.word(te - 1);
    if (top == 0) return NewtonEstimate::over;
    if (top == static_cast<W>(~W(0))) return NewtonEstimate::under;
    throw AlgorithmFailedException(name, "Convergence Failure:\n    top = " + std::to_string(top));
}

template <typename W>
void check_far_residual(const char* name, NewtonEstimate estimate, const SwapFloat<W>& r, uint64_t h) {
    // With h = 51 the top may lie no higher than -49. A residual without words passes whatever its
    // exponent.
    if (r.L == 0 || r.mag() <= 2 - static_cast<int64_t>(h)) return;
    throw_estimate_failure(name, estimate == NewtonEstimate::over ? "Over-Estimate" : "Under-Estimate", h, r.mag());
}

template <typename W>
SwapFloatO<W> solve_newton_in_memory(const SwapContext& resources, StatusNode* node, const InMemoryNewtonPlan& plan,
                                     std::initializer_list<const SwapFloat<W>*> inputs, uint64_t p,
                                     const InMemoryNewtonRun<W>& run) {
    // The cuts must follow the plan's order and sizes, since each one shortens rest and the
    // products get what remains. With 8-byte words, 2 regions of 112 words and 300 scratch words
    // take 8 · (300 + 224) = 4192 bytes before the fixed part.
    AlignedBufferC rest = AlignedBufferC::over(resources.buffer, resources.memory_bytes);
    std::vector<BigFloat<W>> regions;
    for (uint64_t i = 0; i < plan.regions; i++) {
        const AlignedBufferC cut = rest.spawn_words<W>(plan.operand_words);
        BigFloat<W> v{};
        // A region is a view into the caller's buffer and has no storage of its own.
        v.words = v.buffer = cut.words<W>();
        v.capacity = plan.operand_words;
        v.sign = 1;
        regions.push_back(v);
    }
    const AlignedBufferC scratch = rest.spawn_words<W>(plan.scratch_words);

    ComputeContext context;
    context.tasks = resources.task_count();
    // The context may come without a parallelizer, in which case the default one serves; the
    // allocator is taken from the default context in either case.
    context.parallelizer = resources.parallelizer != nullptr ? resources.parallelizer : default_context().parallelizer;
    context.allocator = default_context().allocator;
    context.tables = resources.tables;
    // Set only after the last cut, so that the products' scratch cannot overlap the regions or the
    // scratch words.
    context.scratch = rest.data;
    context.scratch_bytes = rest.bytes;
    context.event_log = resources.event_log;
    if (inputs.size() != 0) {
        SwapNewtonStep step(node, ColorString{'Y', " Loading..."});
        // Region 0 is kept for the result, so the plan needs at least one region more than there
        // are inputs.
        uint64_t i = 1;
        for (const SwapFloat<W>* x : inputs) regions[i++].set_SwapFloat(p, *x);
    }
    {
        SwapNewtonStep step(node, ColorString{'T', ":"});
        run(context, regions[0], regions.data() + 1, scratch.words<W>(), plan.scratch_words);
    }
    SwapNewtonStep step(node, ColorString{'Y', " Storing..."});
    // The result still lies in the I/O buffer, which later work will overwrite, so it is copied to
    // far storage before returning.
    return SwapFloatO<W>(*resources.far_allocator, regions[0]);
}

template <typename W>
FarSpectrum<W> labelled_spectrum(const FarFloatTransform<W>& t, const char* label, const SwapFloat<W>& x,
                                 uint64_t p) {
    // The step is a named local so that its label stays up until the load has returned.
    const SwapNewtonStep step(t.node(), ColorString{'T', label});
    return t.load_operand(x, p);
}

template <typename W>
FarSpectrum<W> consumed_spectrum(const FarFloatTransform<W>& t, SwapFloatO<W>& r, uint64_t h) {
    FarSpectrum<W> s = labelled_spectrum(t, "MA-", static_cast<const SwapFloat<W>&>(r), h);
    // Emptied only after the transform has read it; the caller's r holds no number from here on.
    r = SwapFloatO<W>();
    return s;
}

template <typename W>
SwapFloatO<W> top_product(StatusNode* node, FarSpectrum<W>& a, FarSpectrum<W>& y, bool keep, uint64_t h,
                          bool labelled) {
    // A null node hides just this item, for callers that already show a step around the product.
    const SwapNewtonStep step(labelled ? node : nullptr, ColorString{'T', "MI-"});
    return SwapFloatO<W>(FarFloatTransform<W>::inverse_fmul(a, y, keep, h));
}

template <typename W>
void perturb_long_result(const SwapContext& resources, StatusNode* node, const char* name, SwapFloatO<W>& y,
                         uint64_t p) {
    // For p = 100 a result of 101 words gets the unit and one of 100 is left alone.
    if (y.L <= p) return;
    // A lowest word of all ones turns to 0 and passes the carry on. A carry leaves the top only if
    // all L words were all ones, and there is no word above to take it.
    const W carry = swap_add_word<W>(node, scan_context(resources), W(1), *y.data, y.T, y.L);
    if (carry != 0) throw AlgorithmFailedException(name, "Impossible Carry-out");
}

template <typename W>
void far_residual_magnitude(const SwapContext& resources, StatusNode* node, SwapFloatO<W>& r, const char* label) {
    // Normalized first, so that the complement works on the words that remain.
    r.normalize(resources.buffer, resources.memory_bytes);
    SwapNewtonStep step(node, ColorString{'T', label});
    r.twos_complement(node, resources.buffer, resources.memory_bytes);
}

template <typename W>
SwapFloatO<W> far_newton_combine(const SwapContext& resources, StatusNode* node, const char* name,
                                 const SwapFloatO<W>& y0, SwapFloatO<W>& d, uint64_t p, NewtonEstimate e,
                                 FarCombineLabels labels) {
    SwapFloatO<W> y;
    // An under-estimate lies below the root and needs the correction added; anything else is taken
    // as an over-estimate. In both cases d must already be a magnitude.
    if (e == NewtonEstimate::under) {
        SwapNewtonStep step(node, ColorString{'T', labels.under});
        y = SwapFloatO<W>::add(resources, node, y0, d, p);
    } else {
        SwapNewtonStep step(node, ColorString{'T', labels.over});
        y = SwapFloatO<W>::sub(resources, node, y0, d, p);
    }
    // The correction's far storage is given up before the perturbation, which needs only y.
    d = SwapFloatO<W>();
    perturb_long_result(resources, labels.perturbation_shown ? node : nullptr, name, y, p);
    return y;
}

// The template bodies are visible only in this source, so a template added here for use elsewhere
// needs a line in this list, or its callers will not link.
#define KVP_SWAP_NEWTON(W)                                                                                       \
    template int64_t swap_step_digits<W>(uint64_t);                                                              \
    template NewtonEstimate far_residual_estimate<W>(const char*, const SwapFloat<W>&, int64_t);                 \
    template void check_far_residual<W>(const char*, NewtonEstimate, const SwapFloat<W>&, uint64_t);             \
    template SwapFloatO<W> solve_newton_in_memory<W>(const SwapContext&, StatusNode*, const InMemoryNewtonPlan&, \
                                                     std::initializer_list<const SwapFloat<W>*>, uint64_t,       \
                                                     const InMemoryNewtonRun<W>&);                   \
    template FarSpectrum<W> labelled_spectrum<W>(const FarFloatTransform<W>&, const char*, const SwapFloat<W>&,  \
                                                 uint64_t);                                                      \
    template SwapFloatO<W> top_product<W>(StatusNode*, FarSpectrum<W>&, FarSpectrum<W>&, bool, uint64_t, bool);  \
    template FarSpectrum<W> consumed_spectrum<W>(const FarFloatTransform<W>&, SwapFloatO<W>&, uint64_t);         \
    template void perturb_long_result<W>(const SwapContext&, StatusNode*, const char*, SwapFloatO<W>&, uint64_t); \
    template void far_residual_magnitude<W>(const SwapContext&, StatusNode*, SwapFloatO<W>&, const char*);          \
    template SwapFloatO<W> far_newton_combine<W>(const SwapContext&, StatusNode*, const char*, const SwapFloatO<W>&, \
                                                 SwapFloatO<W>&, uint64_t, NewtonEstimate, FarCombineLabels);

// Both word widths get the full set.
KVP_SWAP_NEWTON(uint32_t)
KVP_SWAP_NEWTON(uint64_t)

#undef KVP_SWAP_NEWTON

}  // namespace kvp
