// What the far-memory Newton functions share: the status items of their
// steps, the reading of a residual's top word and its size test, a step's
// kept spectrum and last sum, and the solve in memory that ends their recursion as soon as the in-memory plan
// fits the context's I/O buffer.
//
// Status: a recursion level shows one item ({'G', "0"} or {'R', "0"}); a
// product step {'T', " 0M "}, the digits its h words hold as "( d )" in Y
// and "  " in w; a sum step its label alone; each operand or product going
// through a transform "MA-", "MB-" or "MI-" in T. Items leave when the step
// ends, also by an exception. No node: nothing is shown.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "functions/newton/newton_framework.h"
#include "functions/newton/newton_layout.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "numbers/swap_context.h"
#include "swap/swap_float_o.h"

namespace kvp {

class SwapNewtonStep {
public:
    // A single item.
    SwapNewtonStep(StatusNode* node, ColorString item);
    // A product step of `digits` digits' precision; its closing blank in
    // `blank` colour.
    SwapNewtonStep(StatusNode* node, const char* label, int64_t digits, char blank = 'w');

private:
    StatusScope scope_;
};

// Below this many words a far Newton step cannot run.
inline constexpr uint64_t far_newton_minimum = 10;

// A step over products of `words` words' precision.
template <typename W>
int64_t swap_step_digits(uint64_t words);

// The residual x·y - 1 of a Newton step, formed below position te: its word
// at te - 1 is 0 for an over-estimate and all ones for an under-estimate
// (two's complement). Any other word raises AlgorithmFailedException (name,
// "Convergence Failure:\n    top = <word>").
template <typename W>
NewtonEstimate far_residual_estimate(const char* name, const SwapFloat<W>& r, int64_t te);

// The residual after the top-word test (and for an under-estimate its
// normalization): one with words whose top lies above 2 - h raises the
// "Over-Estimate" / "Under-Estimate" convergence failure.
template <typename W>
void check_far_residual(const char* name, NewtonEstimate estimate, const SwapFloat<W>& r, uint64_t h);

// The residual of an under-estimate made its magnitude: normalized, then
// its two's complement, shown as `label`.
template <typename W>
void far_residual_magnitude(const SwapContext& resources, StatusNode* node, SwapFloatO<W>& r, const char* label);

// What an in-memory solve needs of the buffer: `regions` operand regions
// of `operand_words` each (whole 64-byte lines), `scratch_words` and the
// products' `fixed_bytes`.
struct InMemoryNewtonPlan {
    uint64_t operand_words = 0;
    uint64_t regions = 0;
    uint64_t scratch_words = 0;
    uint64_t fixed_bytes = 0;

    template <typename W>
    uint64_t bytes() const {
        return fixed_bytes + sizeof(W) * (scratch_words + regions * operand_words);
    }
};

// The plan of the in-memory `Object` (built for p words and the context's
// tasks, with result_words, workspace_words, scratch_bytes) with `regions`
// operand regions of its result words; false when it exceeds the buffer.
// The planner is not asked when `regions` regions of `least_words` already
// do: lengths far beyond the buffer may lie beyond the in-memory tables.
template <typename W>
bool regions_may_fit(const SwapContext& resources, uint64_t regions, uint64_t least_words) {
    return regions * sizeof(W) * LayoutUnits<W>::round_words(least_words) <= resources.memory_bytes;
}

template <typename W, typename Object>
bool in_memory_plan_fits(const SwapContext& resources, uint64_t p, uint64_t regions, uint64_t least_words,
                         InMemoryNewtonPlan& plan) {
    if (!regions_may_fit<W>(resources, regions, least_words)) return false;
    const Object object(p, resources.task_count());
    plan = InMemoryNewtonPlan{LayoutUnits<W>::round_words(object.result_words), regions, object.workspace_words,
                              object.scratch_bytes};
    return plan.bytes<W>() <= resources.memory_bytes;
}

// The in-memory body: the context whose scratch is the buffer's rest, the
// result region, the loaded inputs, the scratch words.
template <typename W>
using InMemoryNewtonRun = std::function<void(const ComputeContext& context, BigFloat<W>& result,
                                             const BigFloat<W>* inputs, W* scratch, uint64_t scratch_words)>;

// Cuts the buffer from its bottom: the result region, one region per input,
// the scratch words; the rest goes to the products. Under " Loading..."
// (none without inputs) loads each input's top min(L, p + 2) words, runs the body under ":", and
// under " Storing..." makes the result a far float on the context's
// allocator. A buffer off a 64-byte boundary raises
// InvalidParametersException "AlignedBufferC::AlignedBufferC()"; a cut that
// does not fit BufferTooSmallException "AlignedBufferC::spawn_words()".
template <typename W>
SwapFloatO<W> solve_newton_in_memory(const SwapContext& resources, StatusNode* node, const InMemoryNewtonPlan& plan,
                                     std::initializer_list<const SwapFloat<W>*> inputs, uint64_t p,
                                     const InMemoryNewtonRun<W>& run);

// The forward transform of x's top words at precision p, shown as `label`.
template <typename W>
FarSpectrum<W> labelled_spectrum(const FarFloatTransform<W>& t, const char* label, const SwapFloat<W>& x,
                                 uint64_t p);

// The spectrum ("MA-") of a temporary's top h + 2 words; its storage goes
// with it.
template <typename W>
FarSpectrum<W> consumed_spectrum(const FarFloatTransform<W>& t, SwapFloatO<W>& r, uint64_t h);

// The top h words of a·y from two spectra, shown as "MI-" (`labelled`); a's
// spectrum is consumed, y's kept when asked.
template <typename W>
SwapFloatO<W> top_product(StatusNode* node, FarSpectrum<W>& a, FarSpectrum<W>& y, bool keep, uint64_t h,
                          bool labelled = true);

// A result longer than p words gets one unit added to its lowest word,
// carried through its far words; a carry out of the top raises
// AlgorithmFailedException (name, "Impossible Carry-out").
template <typename W>
void perturb_long_result(const SwapContext& resources, StatusNode* node, const char* name, SwapFloatO<W>& y,
                         uint64_t p);

// A far step's transform and the spectrum it keeps for a later product of
// the same step (the estimate's), released before it.
template <typename W>
struct FarKeptProduct {
    FarFloatTransform<W> M;
    FarSpectrum<W> kept;
};

// The labels of a step's last sum, and whether its perturbation reports to
// the node.
struct FarCombineLabels {
    const char* under;
    const char* over;
    bool perturbation_shown;
};

// y0 + d after an under-estimate, y0 - d after an over-estimate, shown under
// the label; d released, then perturb_long_result.
template <typename W>
SwapFloatO<W> far_newton_combine(const SwapContext& resources, StatusNode* node, const char* name,
                                 const SwapFloatO<W>& y0, SwapFloatO<W>& d, uint64_t p, NewtonEstimate e,
                                 FarCombineLabels labels);

}  // namespace kvp
