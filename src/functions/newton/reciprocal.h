// The reciprocal 1/x of a float by the Newton iteration y + y·(1 - x·y)
// with doubling precision: below 10 words the kernel with plain products,
// above it the driver whose residual product keeps the estimate's forward
// transform for the correction product.
//
// Both are sized before the computation for a largest precision and task
// count (plan_newton_memory_b, below); a run checks its call against the object and
// then works only in the destination's buffer, the workspace it is given and
// the context's scratch. The recursion at half precision runs inside the
// destination's buffer, so T must have the object's result_words, not just
// p + 3. The driver's step is one body with the far reciprocal's
// (reciprocal_step.h), and its plan is that step run over a planning
// storage, so the figures are what the run takes; the kernel's are written
// out (plan_kernel_level).
#pragma once

#include <cstdint>

#include "functions/newton/newton_layout.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"

namespace kvp {

class StatusNode;
struct AlignedBufferC;

// ---- layouts ----

// The kernel level at e = min(n, 10) words: result e + 3, temporaries e + 6
// in whole lines, a product of e + 8 words.
template <typename W>
struct ReciprocalKernelLayout : NewtonLayout<W> {};

template <typename W>
struct ReciprocalLayout : NewtonLayout<W> {
    ReciprocalKernelLayout<W> kernel;
};

template <typename W>
void plan_reciprocal_kernel_memory(ReciprocalKernelLayout<W>& record, uint64_t e, uint64_t tds);
template <typename W>
void plan_newton_memory_b(ReciprocalLayout<W>& record, uint64_t n, uint64_t tds);
// Status form, referenced nowhere in the program; returns 0.
template <typename W>
int plan_newton_memory_b_query(uint64_t* result_words, uint64_t* temp_words, uint64_t* scratch_bytes, uint64_t n,
                               uint64_t tds);

// Far memory (swap/swap_division.h): result and temporaries n + 2 words
// each.
template <typename W>
struct SwapReciprocalLayout : SwapNewtonLayout<W> {};

template <typename W>
void plan_swap_reciprocal_memory(SwapReciprocalLayout<W>& record, const SwapContext& context, uint64_t n);
// The in-memory total of the kernel that a swap-mode function runs for its
// first swap_kernel_words words.
template <typename W>
uint64_t reciprocal_kernel_bytes(const SwapContext& context);

// ---- the functions ----

template <typename W>
struct Reciprocal_BigFloatR_E {
    uint64_t p_max = 0;
    uint64_t tds = 0;

    // T = 1/x to precision p, with p + 3 words in T and 2·g + 5 words (g
    // the half precision, at most 15 words for p <= 9) in whole lines of
    // workspace. x = 0 raises ArithmeticException "Divide by zero." where the
    // recursion seeds, after the checks of every level above.
    void run(const ComputeContext& context, BigFloat<W>& T, const BigFloat<W>& x, uint64_t p, W* workspace,
             uint64_t workspace_words) const;
};

template <typename W>
class Reciprocal_BigFloatR {
public:
    uint64_t p_max;
    uint64_t tds;
    Reciprocal_BigFloatR_E<W> kernel;
    uint64_t kernel_result_words;
    uint64_t kernel_workspace_words;
    uint64_t kernel_scratch_bytes;
    uint64_t result_words;     // asked of the caller for T
    uint64_t workspace_words;  // whole lines
    uint64_t scratch_bytes;    // the context's scratch area

    Reciprocal_BigFloatR(uint64_t p_max, uint64_t tds);

    // T = 1/x to precision p <= p_max with at most tds tasks; the status
    // node (or null) shows the steps.
    void run(const ComputeContext& context, StatusNode* status, BigFloat<W>& T, const BigFloat<W>& x, uint64_t p,
             W* workspace, uint64_t workspace_words) const;
    // As run, the workspace the bottom of the block and the rest the scratch.
    void spawn(const ComputeContext& context, StatusNode* status, BigFloat<W>& T, const BigFloat<W>& x, uint64_t p,
               const AlignedBufferC& buffer) const;
};

// Library entry: builds the object for (p, the context's tasks) and runs it
// with no status node; returns 0.
template <typename W>
int reciprocal_BigFloat(const ComputeContext& context, BigFloat<W>& T, const BigFloat<W>& x, uint64_t p,
                        W* workspace, uint64_t workspace_words);

extern template struct Reciprocal_BigFloatR_E<uint32_t>;
extern template struct Reciprocal_BigFloatR_E<uint64_t>;
extern template class Reciprocal_BigFloatR<uint32_t>;
extern template class Reciprocal_BigFloatR<uint64_t>;

}  // namespace kvp
