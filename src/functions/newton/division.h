// The quotient A/B of two floats at a fixed precision: the reciprocal of B
// to half the precision only, then one step that merges the last Newton
// correction with the multiplication by A (Q = A·R, E = A - B·Q, T = Q + E·R),
// so that R's forward transform serves the first and the last product. A long
// division runs as a titled "Large Division" step.
//
// The object is sized for its precision and task count
// (plan_newton_memory_full, below) and runs only at that precision, with exactly
// that task count. The step is one body with the far quotient's
// (division_step.h); its plan is that step run over a planning storage.
#pragma once

#include <cstdint>

#include "functions/newton/reciprocal.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"

namespace kvp {

class StatusNode;
class ConsoleStatus;
struct AlignedBufferC;

// ---- layouts ----

// A reciprocal at m = floor(n/2) + 1, then full-precision products that
// share one operand's spectrum. Its scratch_bytes is not rounded.
template <typename W>
struct DivisionLayout : NewtonLayout<W> {
    uint64_t m = 0;
    ReciprocalLayout<W> reciprocal;  // at m
    uint64_t spectrum_bytes = 0;     // of the table's multiplier for n + 9 words
    uint64_t work_bytes = 0;         // of the same multiplier
    uint64_t a_words = 0;
    uint64_t b1_words = 0;
    uint64_t b2_words = 0;
};

template <typename W>
void plan_newton_memory_full(DivisionLayout<W>& record, uint64_t n, uint64_t tds);
// Status form, referenced nowhere in the program; returns 0.
template <typename W>
int plan_newton_memory_full_query(uint64_t* result_words, uint64_t* temp_words, uint64_t* scratch_bytes, uint64_t n,
                                  uint64_t tds);

// Far memory (swap/swap_division.h).
template <typename W>
struct SwapDivisionLayout : SwapNewtonLayout<W> {
    uint64_t m = 0;
    SwapReciprocalLayout<W> reciprocal;  // at m
    uint64_t a_words = 0;
    uint64_t b1_words = 0;  // m + 2
    uint64_t b2_words = 0;  // m + 5
};

template <typename W>
void plan_swap_newton_memory(SwapDivisionLayout<W>& record, const SwapContext& context, uint64_t n);

// ---- the function ----

template <typename W>
class Division_BigFloatR {
public:
    uint64_t p_max;
    uint64_t h;  // floor(p_max/2) + 1, the reciprocal's precision
    uint64_t tds;
    Reciprocal_BigFloatR<W> reciprocal;
    uint64_t spectrum_bytes;  // L of the multiplier for p_max + 9 words
    uint64_t work_bytes;      // S of that multiplier
    uint64_t reciprocal_words;
    uint64_t estimate_words;
    uint64_t remainder_words;
    uint64_t result_words;     // p_max + 2, asked of the caller for T
    uint64_t workspace_words;  // whole lines
    uint64_t scratch_bytes;

    Division_BigFloatR(uint64_t p_max, uint64_t tds);

    // T = A/B to precision p_max. The context's tasks must equal tds. A = 0
    // gives 0 without looking at B; B = 0 otherwise raises the reciprocal's
    // "Divide by zero.".
    void run(const ComputeContext& context, StatusNode* status, BigFloat<W>& T, const BigFloat<W>& A,
             const BigFloat<W>& B, W* workspace, uint64_t workspace_words) const;
    // run as a "Large Division" step: a line in the context's event log
    // (when it has one), a section on the sink (when given) with
    // "Iterating: " and its time.
    void large(const ComputeContext& context, ConsoleStatus* sink, BigFloat<W>& T, const BigFloat<W>& A,
               const BigFloat<W>& B, W* workspace, uint64_t workspace_words) const;
    // large, the workspace the bottom of the block and the rest the scratch.
    void spawn(const ComputeContext& context, ConsoleStatus* sink, BigFloat<W>& T, const BigFloat<W>& A,
               const BigFloat<W>& B, const AlignedBufferC& buffer) const;
};

// Library entry: builds the object for (p, the context's tasks) and runs it
// with no status node; returns 0.
template <typename W>
int division_BigFloat(const ComputeContext& context, BigFloat<W>& T, const BigFloat<W>& A, const BigFloat<W>& B,
                      uint64_t p, W* workspace, uint64_t workspace_words);

extern template class Division_BigFloatR<uint32_t>;
extern template class Division_BigFloatR<uint64_t>;

}  // namespace kvp
