// The arithmetic-geometric mean of in-memory floats: AGM2_BigFloatR replaces
// A by AGM(A, B), AGM1_BigFloatR replaces X by AGM(1, X). Each iteration
// takes the arithmetic mean (a + b)/2 and the geometric mean sqrt(a·b) at
// p + 2 words, until the two agree to half the precision; a last arithmetic
// mean then agrees with the limit to p words. The root of x = a·b takes y =
// x^(-1/2) at half that precision only and finishes with s + y·(x - s²)/2,
// s = x·y.
//
// The objects are sized before the computation for a largest precision and
// task count (plan_agm_memory, plan_agm1_memory, below); a run works only in its
// operands' buffers (each of operand_words words) and the workspace block
// (workspace_bytes), which it cuts into its temporaries and the scratch of
// its products.
#pragma once

#include <cstdint>
#include <string>

#include "functions/newton/division.h"
#include "functions/newton/invsqrt.h"
#include "functions/newton/newton_layout.h"
#include "numbers/compute_context.h"
#include "numbers/double_double.h"
#include "numbers/number_views.h"

namespace kvp {

class StatusNode;
struct AlignedBufferC;

// ---- layouts ----

// AGM(a, b).
template <typename W>
struct AgmLayout {
    uint64_t p = 0;
    InvsqrtLayout<W> invsqrt;    // float inverse square root at n + 2
    uint64_t result_words = 0;   // max(n + 5, its result words)
    uint64_t scratch_bytes = 0;  // includes W * tail_words
    uint64_t tail_words = 0;     // n + 4, whole lines

    // scratch_bytes + two result buffers in whole lines
    uint64_t total() const {
        using U = LayoutUnits<W>;
        return scratch_bytes + 2 * U::word_bytes * U::round_words(result_words);
    }
};

// AGM(1, x). The first record is carried for the run only.
template <typename W>
struct Agm1Layout {
    InvsqrtLayout<W> invsqrt;  // at n + 2
    AgmLayout<W> agm;          // at n
    uint64_t result_lines = 0;  // agm result words, whole lines
    uint64_t bytes = 0;         // agm scratch_bytes + W * result_lines
};

template <typename W>
void plan_agm_memory(AgmLayout<W>& record, uint64_t n, uint64_t tds);
template <typename W>
void plan_agm1_memory(Agm1Layout<W>& record, uint64_t n, uint64_t tds);

// The logarithm by the AGM, AGM(1, x) and a division (64-bit words only).
struct LogAgmLayout {
    InvsqrtLayout<uint64_t> invsqrt;  // at n + 2
    AgmLayout<uint64_t> agm;          // at n
    uint64_t agm1_bytes = 0;          // agm scratch_bytes + 8 * agm1_lines
    uint64_t agm1_lines = 0;          // agm result words, whole lines
    DivisionLayout<uint64_t> division;  // at n
    uint64_t result_words = 0;
    uint64_t scratch_bytes = 0;
    uint64_t c_words = 0;
    uint64_t u_words = 0;
};

void plan_log_agm_memory(LogAgmLayout& record, uint64_t n, uint64_t tds);

// Far memory: the plans of the far AGM (swap/swap_agm.h) and of the far
// logarithm by the AGM (constants/log/log_agm_swap.h). AGM(a, b); a_words
// and b_words are the result words of the arguments.
template <typename W>
struct SwapAgmLayout {
    uint64_t p = 0;
    SwapContext context;
    SwapInvsqrtLayout<W> invsqrt;  // at n + 2
    uint64_t ram = 0;
    uint64_t far = 0;
    uint64_t number_far = 0;  // two (n + 4)-word numbers
    uint64_t words = 0;       // max(n + 6, a_words, b_words)
};

template <typename W>
struct SwapAgm1Layout {
    SwapInvsqrtLayout<W> invsqrt;  // at n + 2
    SwapAgmLayout<W> agm;          // (a_words, n + 3, n)
};

// The logarithm by the AGM in far memory (64-bit words only).
struct SwapLogAgmLayout {
    uint64_t p = 0;
    SwapInvsqrtLayout<uint64_t> invsqrt;    // at n + 2
    SwapAgmLayout<uint64_t> agm;            // (a_words, n + 3, n)
    SwapDivisionLayout<uint64_t> division;  // at n
    uint64_t ram = 0;
    uint64_t far = 0;
    uint64_t number_far = 0;  // far bytes the numbers hold, without product scratch
    uint64_t m = 0;           // max(a_words, n + 2)
};

template <typename W>
void plan_swap_agm_memory(SwapAgmLayout<W>& record, const SwapContext& context, uint64_t a_words, uint64_t b_words,
                          uint64_t n);
template <typename W>
void plan_swap_agm1_memory(SwapAgm1Layout<W>& record, const SwapContext& context, uint64_t a_words, uint64_t n);
void plan_swap_log_agm_memory(SwapLogAgmLayout& record, const SwapContext& context, uint64_t a_words, uint64_t n);

// ---- the functions ----

// A natural logarithm as decimal digits: the nearest integer to
// log·log10(e) (the nearest integers of its two parts added) with thousands
// separators; "< -2^63" and ">= 2^63" outside the 64-bit range.
std::string format_digits_from_log(const DoubleDouble& log);

// ln|x| of a number whose top words read as the fraction m at top position
// t: a quick double, and in double-double (t split exactly, times w·ln 2).
template <typename W>
double quick_top_log(double m, int64_t t);
template <typename W>
DoubleDouble precise_top_log(double m, int64_t t);

template <typename W>
class AGM2_BigFloatR {
public:
    uint64_t p_max;
    InvsqrtFloat_BigFloatR<W> invsqrt;  // at p_max + 2
    uint64_t invsqrt_words;              // the block of each inverse square root
    uint64_t t_words;                    // the temporary A ± B
    uint64_t operand_words;              // asked of the caller for A and B
    uint64_t workspace_bytes;

    AGM2_BigFloatR(uint64_t p_max, uint64_t tds);

    // A = AGM(A, B) to about p words; B is destroyed. Either operand zero
    // gives zero in both. Progress goes to the status node and one line per
    // iteration ("AGM: <digits>", then "AGM: Final") to the context's event
    // log, each of them may be null. A run that has not converged within a
    // bound that any correct run stays far below raises AlgorithmFailedException
    // ("Convergence Failure:\n    Iterations = <bound>").
    void run(const ComputeContext& context, StatusNode* status, BigFloat<W>& A, BigFloat<W>& B, uint64_t p,
             const AlignedBufferC& workspace) const;
};

template <typename W>
class AGM1_BigFloatR {
public:
    InvsqrtFloat_BigFloatR<W> invsqrt;  // at p_max + 2
    uint64_t invsqrt_words;
    AGM2_BigFloatR<W> agm;  // at p_max
    uint64_t b1_words;      // the second operand of the AGM
    uint64_t operand_words; // asked of the caller for X
    uint64_t workspace_bytes;

    AGM1_BigFloatR(uint64_t p_max, uint64_t tds);

    // X = AGM(1, X); zero stays zero.
    void run(const ComputeContext& context, StatusNode* status, BigFloat<W>& X, uint64_t p,
             const AlignedBufferC& workspace) const;
};

extern template class AGM2_BigFloatR<uint32_t>;
extern template class AGM2_BigFloatR<uint64_t>;
extern template class AGM1_BigFloatR<uint32_t>;
extern template class AGM1_BigFloatR<uint64_t>;

}  // namespace kvp
