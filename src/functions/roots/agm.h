// The arithmetic-geometric mean of in-memory floats: AGM2_BigFloatR replaces
// A by AGM(A, B), AGM1_BigFloatR replaces X by AGM(1, X). Each iteration
// takes the arithmetic mean (a + b)/2 and the geometric mean sqrt(a·b) =
// (a·b)·(a·b)^(-1/2) at p + 2 words, until the two agree to half the
// precision; a last arithmetic mean then agrees with the limit to p words.
//
// The objects are sized before the computation for a largest precision and
// task count (plan_agm_memory, plan_agm1_memory); a run works only in its
// operands' buffers (each of operand_words words) and the workspace block
// (workspace_bytes), which it cuts into its temporaries and the scratch of
// its products.
#pragma once

#include <cstdint>
#include <string>

#include "functions/newton/invsqrt.h"
#include "numbers/compute_context.h"
#include "numbers/double_double.h"
#include "numbers/number_views.h"

namespace kvp {

class StatusNode;
struct AlignedBufferC;

// A natural logarithm as decimal digits: the nearest integer to
// log·log10(e) (the nearest integers of its two parts added) with thousands
// separators; "< -2^63" and ">= 2^63" outside the 64-bit range.
std::string format_digits_from_log(const DoubleDouble& log);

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
