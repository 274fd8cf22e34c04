// 1/sqrt(b) of a machine word and 1/sqrt(x) of a float by the Newton
// iteration y + y·(1 - b·y²)/2 with doubling precision: below 10 words the
// kernels with plain products, above them the drivers whose residual product
// computes only the words below the known leading 1.
//
// The objects are sized before the computation for a largest precision and
// task count (plan_newton_memory for the word form, plan_newton_memory_ext
// for the float form, below); a run checks its call against the object and then
// works only in the destination's buffer, the workspace it is given and the
// context's scratch. The recursion at half precision runs inside the
// destination's buffer, so T must have the object's result_words, not just
// p + 4. The drivers' step is one body with the far roots'
// (invsqrt_step.h); their plan is that step run over a planning storage.
#pragma once

#include <cstdint>

#include "functions/newton/newton_layout.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"

namespace kvp {

class ConsoleStatus;
class StatusNode;
struct AlignedBufferC;

// ---- layouts ----

// The kernel level at e = min(n, 10) words: result e + 4, temporaries e + 7
// in whole lines, a product of e + 8 words on one task (of the word form;
// the float form's product reaches 2e + 6).
template <typename W>
struct InvsqrtKernelLayout : NewtonLayout<W> {};

// Of a word (plan_newton_memory) or of a float (plan_newton_memory_ext,
// whose full-precision product is longer).
template <typename W>
struct InvsqrtLayout : NewtonLayout<W> {
    InvsqrtKernelLayout<W> kernel;
};

template <typename W>
void plan_invsqrt_kernel_memory(InvsqrtKernelLayout<W>& record, uint64_t e);
template <typename W>
void plan_invsqrt_float_kernel_memory(InvsqrtKernelLayout<W>& record, uint64_t e);
template <typename W>
void plan_newton_memory(InvsqrtLayout<W>& record, uint64_t n, uint64_t tds);
template <typename W>
void plan_newton_memory_ext(InvsqrtLayout<W>& record, uint64_t n, uint64_t tds);
// Status form of plan_newton_memory, referenced nowhere in the program;
// returns 0.
template <typename W>
int plan_newton_memory_query(uint64_t* result_words, uint64_t* temp_words, uint64_t* scratch_bytes, uint64_t n,
                             uint64_t tds);

// Far memory, of a word (plan_swap_memory)
// or of a float (plan_swap_invsqrt_float_memory): result n + 4 words,
// temporaries n + 7.
template <typename W>
struct SwapInvsqrtLayout : SwapNewtonLayout<W> {};

template <typename W>
void plan_swap_memory(SwapInvsqrtLayout<W>& record, const SwapContext& context, uint64_t n);
template <typename W>
void plan_swap_invsqrt_float_memory(SwapInvsqrtLayout<W>& record, const SwapContext& context, uint64_t n);

// ---- the functions ----

// The kernels: T = 1/sqrt(b) (or 1/sqrt(x)) to precision p <= 9, with
// p + 4 words in T and 2·g + 5 words (g the half precision) in whole lines
// of workspace. Domain errors are raised where the recursion seeds:
// ArithmeticException "Divide by zero." for b = 0 or x = 0, "Square root of
// negative number." for x < 0; a float whose top word is zero ends the
// program (BigFloat::check_normalization).
template <typename W>
struct InvsqrtWord_BigFloatR_E {
    uint64_t p_max = 0;  // not read: the drivers check the call

    void run(const ComputeContext& context, BigFloat<W>& T, W b, uint64_t p, W* workspace,
             uint64_t workspace_words) const;
};

template <typename W>
struct InvsqrtFloat_BigFloatR_E {
    uint64_t p_max = 0;  // not read

    void run(const ComputeContext& context, BigFloat<W>& T, const BigFloat<W>& x, uint64_t p, W* workspace,
             uint64_t workspace_words) const;
};

// The figures both objects hold, from their planner.
struct InvsqrtFigures {
    uint64_t p_max = 0;
    uint64_t tds = 0;
    uint64_t kernel_result_words = 0;
    uint64_t kernel_workspace_words = 0;
    uint64_t kernel_scratch_bytes = 0;
    uint64_t result_words = 0;     // asked of the caller for T
    uint64_t workspace_words = 0;  // whole lines
    uint64_t scratch_bytes = 0;    // the context's scratch area
};

template <typename W>
class InvsqrtWord_BigFloatR : public InvsqrtFigures {
public:
    InvsqrtWord_BigFloatR_E<W> kernel;

    InvsqrtWord_BigFloatR(uint64_t p_max, uint64_t tds);

    // T = 1/sqrt(b) to precision p <= p_max with at most tds tasks; the
    // status node (or null) shows the steps.
    void run(const ComputeContext& context, StatusNode* status, BigFloat<W>& T, W b, uint64_t p, W* workspace,
             uint64_t workspace_words) const;
};

template <typename W>
class InvsqrtFloat_BigFloatR : public InvsqrtFigures {
public:
    InvsqrtFloat_BigFloatR_E<W> kernel;

    InvsqrtFloat_BigFloatR(uint64_t p_max, uint64_t tds);

    // T = 1/sqrt(x) to precision p <= p_max with at most tds tasks.
    void run(const ComputeContext& context, StatusNode* status, BigFloat<W>& T, const BigFloat<W>& x, uint64_t p,
             W* workspace, uint64_t workspace_words) const;
    // run as the step "Large Invsqrt..." of the sink (or null) and the
    // context's event log (or null), showing "Iterating: " before the run's
    // own items.
    void large(const ComputeContext& context, ConsoleStatus* sink, BigFloat<W>& T, const BigFloat<W>& x,
               uint64_t p, W* workspace, uint64_t workspace_words) const;
    // large, the workspace the bottom of the block and the rest the scratch.
    void spawn(const ComputeContext& context, ConsoleStatus* sink, BigFloat<W>& T, const BigFloat<W>& x,
               uint64_t p, const AlignedBufferC& buffer) const;
};

// Library entry: builds the word object for (p, the context's tasks) and
// runs it with no status node; returns 0.
template <typename W>
int invsqrt_word_BigFloat(const ComputeContext& context, BigFloat<W>& T, W b, uint64_t p, W* workspace,
                          uint64_t workspace_words);

extern template struct InvsqrtWord_BigFloatR_E<uint32_t>;
extern template struct InvsqrtWord_BigFloatR_E<uint64_t>;
extern template struct InvsqrtFloat_BigFloatR_E<uint32_t>;
extern template struct InvsqrtFloat_BigFloatR_E<uint64_t>;
extern template class InvsqrtWord_BigFloatR<uint32_t>;
extern template class InvsqrtWord_BigFloatR<uint64_t>;
extern template class InvsqrtFloat_BigFloatR<uint32_t>;
extern template class InvsqrtFloat_BigFloatR<uint64_t>;

}  // namespace kvp
