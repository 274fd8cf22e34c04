// Integer powers of a machine word or of a float by left-to-right binary
// powering, every step kept to a fixed number of top words.
//
// The objects are planned before the computation for a largest precision
// and task count (the layouts below) and may then run any number of times
// for a precision and task count within the plan. A run works only in its
// destination and in the context's scratch area, which is its workspace.
// Word exponents of results stay within +-(2^61 - 1); a power past them
// raises ExponentOverflowException.
#pragma once

#include <cstdint>

#include "functions/newton/newton_layout.h"
#include "functions/newton/reciprocal.h"
#include "numbers/number_views.h"

namespace kvp {

class StatusNode;
struct AlignedBufferC;

// ---- layouts ----

// Power of a machine word with a non-negative exponent: n + 4 result words,
// no temporaries.
template <typename W>
struct WordPowerLayout : NewtonLayout<W> {
    static constexpr uint64_t result_words_for(uint64_t n) { return n + 4; }
};

// A word power and a reciprocal at the same precision (the signed power,
// plan_newton_memory_pair).
template <typename W>
struct PowerPairLayout : NewtonLayout<W> {
    WordPowerLayout<W> power;
    ReciprocalLayout<W> reciprocal;
};

// Powers of a float argument by repeated squaring: n + 4 result words, no
// temporaries.
template <typename W>
struct SquarePowerLayout : NewtonLayout<W> {
    uint64_t spectrum_bytes = 0;
    uint64_t work_bytes = 0;
};

// The scratch of the float power's squares at n words (2n + 10 words
// each): one spectrum area, the product work, and two spectrum areas with
// the work in whole lines.
struct SquareScratch {
    uint64_t square_bytes = 0;
    uint64_t spectrum_bytes = 0;
    uint64_t work_bytes = 0;
};

template <typename W>
SquareScratch plan_square_scratch(uint64_t n, uint64_t tds);
template <typename W>
void plan_word_power_memory(WordPowerLayout<W>& record, uint64_t n, uint64_t tds);
template <typename W>
void plan_newton_memory_pair(PowerPairLayout<W>& record, uint64_t n, uint64_t tds);
template <typename W>
void plan_square_power_memory(SquarePowerLayout<W>& record, uint64_t n, uint64_t tds);

// Status forms, referenced nowhere in the program; each returns 0.
template <typename W>
int plan_newton_memory_pair_query(uint64_t* result_words, uint64_t* temp_words, uint64_t* scratch_bytes, uint64_t n,
                                  uint64_t tds);
// n + 4 and the rounded scratch of the word power.
template <typename W>
int plan_word_power_memory_query(uint64_t* result_words, uint64_t* scratch_bytes, uint64_t n, uint64_t tds);

// The far squares of the far powers (swap/swap_power.h,
// swap/swap_word_power.h) at n words, as the formula nodes size them:
// plan_swap_square_memory with one far spectrum, plan_swap_square2_memory
// with two (a kept spectrum beside the square's).
template <typename W>
struct SwapSquareLayout {
    uint64_t p = 0;
    SwapContext context;
    uint64_t words = 0;  // n + 3
    uint64_t ram = 0;
    uint64_t far = 0;
};

template <typename W>
void plan_swap_square_memory(SwapSquareLayout<W>& record, const SwapContext& context, uint64_t n);
template <typename W>
void plan_swap_square2_memory(SwapSquareLayout<W>& record, const SwapContext& context, uint64_t n);

// ---- the functions ----

// Word exponents of floats stay within +-(2^61 - 1).
inline constexpr int64_t kWordExponentLimit = (int64_t(1) << 61) - 1;
// ExponentOverflowException (name, exponent, the limit it passed).
void check_word_exponent(const char* name, int64_t exponent);
// Both ends of a non-zero x, so that sums of its positions cannot overflow.
template <typename W>
void check_float_range(const char* name, const BigFloat<W>& x) {
    if (x.length == 0) return;
    check_word_exponent(name, x.exponent);
    check_word_exponent(name, x.magnitude());
}

// Word to a non-negative power: D = x^e to p words. D needs p + 4 words.
template <typename W>
class Power_uW_uL_BigFloatR {
public:
    WordPowerLayout<W> layout;

    Power_uW_uL_BigFloatR(uint64_t p_max, uint64_t tds);

    // node may be null.
    void run(const ComputeContext& context, StatusNode* node, BigFloat<W>& D, W x, uint64_t e, uint64_t p) const;
    // The same with the context's scratch area given apart.
    void run(const ComputeContext& head, const AlignedBufferC& scratch, StatusNode* node, BigFloat<W>& D, W x,
             uint64_t e, uint64_t p) const;
};

// Float to a non-negative power: D = X^e to p words; D (at least p + 4
// words) and X are distinct. The scratch area is [spectrum 1 | spectrum 2 |
// product work]: while X's forward transform is kept it stays in the first.
template <typename W>
class Power_BF_uL_BigFloatR {
public:
    SquarePowerLayout<W> layout;  // spectrum_bytes: one spectrum area

    Power_BF_uL_BigFloatR(uint64_t p_max, uint64_t tds);

    void run(const ComputeContext& context, StatusNode* node, BigFloat<W>& D, const BigFloat<W>& X, uint64_t e,
             uint64_t p) const;
    void run(const ComputeContext& head, const AlignedBufferC& scratch, StatusNode* node, BigFloat<W>& D,
             const BigFloat<W>& X, uint64_t e, uint64_t p) const;
};

// Word to a signed power: T = b^e to p words. A negative e raises b to -e
// in a temporary at the workspace's bottom and takes the reciprocal with
// the workspace above it; e >= 0 leaves the workspace untouched. e =
// INT64_MIN has no negation and raises ExponentOverflowException.
template <typename W>
class Power_uW_sL_BigFloatR {
public:
    PowerPairLayout<W> layout;  // result_words for T, temp_words of workspace
    Power_uW_uL_BigFloatR<W> power;
    Reciprocal_BigFloatR<W> reciprocal;
    uint64_t temporary_words;  // p_max + 4

    Power_uW_sL_BigFloatR(uint64_t p_max, uint64_t tds);

    void run(const ComputeContext& context, StatusNode* node, BigFloat<W>& T, W b, int64_t e, uint64_t p,
             W* workspace_begin, W* workspace_end) const;
};

// Library entry: builds the object for (p, the context's tasks) and runs it
// with no status node; returns 0.
template <typename W>
int power_uW_sL_BigFloat(const ComputeContext& context, BigFloat<W>& T, W b, int64_t e, uint64_t p, W* workspace,
                         uint64_t workspace_words);

extern template class Power_uW_uL_BigFloatR<uint32_t>;
extern template class Power_uW_uL_BigFloatR<uint64_t>;
extern template class Power_BF_uL_BigFloatR<uint32_t>;
extern template class Power_BF_uL_BigFloatR<uint64_t>;
extern template class Power_uW_sL_BigFloatR<uint32_t>;
extern template class Power_uW_sL_BigFloatR<uint64_t>;

}  // namespace kvp
